// The dated copies of the data file: the first start of a day keeps one, later starts that
// day leave it, copies past their days go while look-alike names stay, and a copy that
// cannot be taken leaves nothing behind.
#include "store_fixture.h"

#include <QFileInfo>
#include <unistd.h>

namespace talvenor::testing {
namespace {

const QDate kDay1(2026, 3, 1);

class DatedCopies : public StoreFolders
{
protected:
    void SetUp() override
    {
        StoreFolders::SetUp();
        makeNoteDatabase(files.dataFile(), rowsOn(0));
    }
    static Rows rowsOn(int day)
    {
        return {{QStringLiteral("日记"), QStringLiteral("第%1天").arg(day)}};
    }
    // What a start does on day: the backup, the day's copy from it, the old copies removed.
    void startOn(const QDate& day)
    {
        ASSERT_TRUE(backupDataFile(files));
        bool written = false;
        const DbResult r = keepDatedCopy(files, day, &written);
        ASSERT_TRUE(r) << r.error.toStdString();
        removeOldDatedCopies(files, day);
    }
    QList<QDate> days() const
    {
        QList<QDate> listed;
        for (const DatedCopy& copy : listDatedCopies(files))
            listed.append(copy.day);
        return listed;
    }
    // Entries of the data folder other than the backup and the dated copies.
    QStringList others() const
    {
        QStringList names =
            QDir(files.dataFolder)
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        names.removeAll(kBackupFileName);
        names.removeIf([](const QString& n) { return datedCopyDay(n).has_value(); });
        return names;
    }
};

TEST(DatedCopyName, OnlyTheExactNameOfARealDayIsACopy)
{
    const struct
    {
        const char* name;
        QDate day; // invalid: no copy
    } cases[] = {
        {"Datay-2026-12-12.dll", QDate(2026, 12, 12)},
        {"Datay-2024-02-29.dll", QDate(2024, 2, 29)},
        {"Datay-2026-02-29.dll", {}}, // no such day
        {"Datay-2026-13-01.dll", {}},
        {"Datay-2026-1-05.dll", {}},
        {"Datay-2026-01-05.dll.new", {}},
        {"Datay-2026-01-05.DLL", {}},
        {"datay-2026-01-05.dll", {}},
        {"Datay-2026_01_05.dll", {}},
        {"Datay-+026-01-05.dll", {}},
        {"Datay-2026-01-0５.dll", {}}, // a full-width digit
        {"Datay.dll", {}},
        {"xDatay-2026-01-05.dll", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QDate> day = datedCopyDay(QString::fromUtf8(c.name));
        EXPECT_EQ(day.value_or(QDate()), c.day);
        if (c.day.isValid()) {
            FileSet files;
            files.dataFolder = QStringLiteral("/d");
            EXPECT_EQ(files.datedCopyFile(c.day),
                      QStringLiteral("/d/") + QString::fromUtf8(c.name));
        }
    }
}

TEST_F(DatedCopies, TheFirstStartOfEachDayKeepsTheLastFourteenDays)
{
    // Day 1: the copy holds the file as that start found it, the owner's alone.
    startOn(kDay1);
    EXPECT_EQ(days(), QList<QDate>{kDay1});
    EXPECT_EQ(readRows(files.datedCopyFile(kDay1)), rowsOn(0));
    EXPECT_EQ(fileMode(files.datedCopyFile(kDay1)), 0600);

    // A later start the same day, after a change: the first start's copy stays.
    QFile::remove(files.dataFile());
    makeNoteDatabase(files.dataFile(), rowsOn(1));
    startOn(kDay1);
    EXPECT_EQ(readRows(files.datedCopyFile(kDay1)), rowsOn(0));
    EXPECT_EQ(readRows(files.backupFile()), rowsOn(1));

    // Days 2 to 14 each add theirs; day 15 removes day 1's, and a start after days without
    // one removes every copy that fell out meanwhile.
    for (int d = 1; d < kDatedCopyDays; ++d)
        startOn(kDay1.addDays(d));
    EXPECT_EQ(days().size(), kDatedCopyDays);
    EXPECT_EQ(days().constLast(), kDay1);
    startOn(kDay1.addDays(kDatedCopyDays));
    EXPECT_EQ(days().size(), kDatedCopyDays);
    EXPECT_EQ(days().constFirst(), kDay1.addDays(kDatedCopyDays));
    EXPECT_EQ(days().constLast(), kDay1.addDays(1));
    startOn(kDay1.addDays(20));
    EXPECT_EQ(days(), (QList<QDate>{kDay1.addDays(20), kDay1.addDays(14), kDay1.addDays(13),
                                    kDay1.addDays(12), kDay1.addDays(11), kDay1.addDays(10),
                                    kDay1.addDays(9), kDay1.addDays(8), kDay1.addDays(7)}));
    EXPECT_EQ(others(), QStringList());
}

TEST_F(DatedCopies, NamesThatOnlyLookLikeACopyAndLaterDaysStay)
{
    const QStringList lookAlikes = {
        QStringLiteral("Datay-2020-02-30.dll"),  QStringLiteral("Datay-2020-01-01.dll.bak"),
        QStringLiteral("Datay-2020-1-1.dll"),    QStringLiteral("datay-2020-01-01.dll"),
        QStringLiteral("Datay-2020-01-01.DLL"),  QStringLiteral("notes-2020-01-01.dll"),
        QStringLiteral("Datay-2020-01-01 .dll"), QStringLiteral("Datay-2020-01-01.dll.new"),
    };
    for (const QString& name : lookAlikes)
        writeBytes(QDir(files.dataFolder).filePath(name), QByteArray("not a copy"));
    // A folder and a link with a copy's name are no copies either.
    ASSERT_TRUE(QDir(files.dataFolder).mkdir(QStringLiteral("Datay-2020-01-02.dll")));
    ASSERT_TRUE(QFile::link(
        files.dataFile(), QDir(files.dataFolder).filePath(QStringLiteral("Datay-2020-01-03.dll"))));
    const QDate old(2020, 1, 1);
    const QDate later = kDay1.addDays(3); // the clock was set back since
    writeBytes(files.datedCopyFile(old), QByteArray("an old copy"));
    writeBytes(files.datedCopyFile(later), QByteArray("a later copy"));

    startOn(kDay1);
    EXPECT_EQ(days(), (QList<QDate>{later, kDay1}));
    for (const QString& name : lookAlikes)
        EXPECT_EQ(fileBytes(QDir(files.dataFolder).filePath(name)), QByteArray("not a copy"))
            << name.toStdString();
    EXPECT_TRUE(
        QFileInfo(QDir(files.dataFolder).filePath(QStringLiteral("Datay-2020-01-02.dll"))).isDir());
    EXPECT_TRUE(QFileInfo(QDir(files.dataFolder).filePath(QStringLiteral("Datay-2020-01-03.dll")))
                    .isSymLink());
    EXPECT_EQ(readRows(files.dataFile()), rowsOn(0));
}

TEST_F(DatedCopies, ACopyThatCannotBeTakenLeavesNothingBehind)
{
    const QByteArray previous = fileBytes(files.dataFile());
    ASSERT_TRUE(backupDataFile(files));
    const QStringList othersBefore = others();
    // The disk refusing each step in turn (a full disk, an unwritable folder).
    for (const char* step : {"remove-leftover", "create", "copy", "verify", "flush", "rename"}) {
        SCOPED_TRACE(step);
        setFailingFileStepForTests(QString::fromLatin1(step));
        EXPECT_FALSE(keepDatedCopy(files, kDay1));
        EXPECT_EQ(days(), QList<QDate>());
        EXPECT_EQ(others(), othersBefore);
    }
    setFailingFileStepForTests(QString());
    // Only a note data file becomes a day's copy: not a damaged or foreign backup.
    for (const QByteArray& bad : {QByteArray("random bytes, no database"), previous.left(3000)}) {
        writeBytes(files.backupFile(), bad);
        EXPECT_FALSE(keepDatedCopy(files, kDay1));
        EXPECT_EQ(days(), QList<QDate>());
        EXPECT_EQ(others(), othersBefore);
    }
    // A folder the user cannot write into (root may write anywhere).
    ASSERT_TRUE(backupDataFile(files));
    if (::geteuid() != 0) {
        ASSERT_TRUE(QFile::setPermissions(files.dataFolder, QFile::ReadOwner | QFile::ExeOwner));
        EXPECT_FALSE(keepDatedCopy(files, kDay1));
        ASSERT_TRUE(QFile::setPermissions(files.dataFolder,
                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        EXPECT_EQ(days(), QList<QDate>());
        EXPECT_EQ(others(), othersBefore);
    }
    // A folder others may write into gets no copy of the notes.
    ASSERT_TRUE(QFile::setPermissions(files.dataFolder, QFile::ReadOwner | QFile::WriteOwner |
                                                            QFile::ExeOwner | QFile::WriteOther));
    EXPECT_FALSE(keepDatedCopy(files, kDay1));
    ASSERT_TRUE(QFile::setPermissions(files.dataFolder,
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    EXPECT_EQ(days(), QList<QDate>());
    // And the data file was never touched.
    EXPECT_EQ(fileBytes(files.dataFile()), previous);
    EXPECT_TRUE(keepDatedCopy(files, kDay1));
    EXPECT_EQ(days(), QList<QDate>{kDay1});
}

} // namespace
} // namespace talvenor::testing
