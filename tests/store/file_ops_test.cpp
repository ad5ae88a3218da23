// The file operations on the data file: compaction, backup, restore and provisioning,
// each on its normal path and when a step fails. Whatever fails, the data file is never
// lost or half replaced, and no temporary file is left behind.
#include "store_fixture.h"

#include "crypto/record_codec.h"
#include "store/file_util.h"

#include <QFileInfo>
#include <algorithm>
#include <iterator>
#include <unistd.h>

namespace talvenor::testing {
namespace {

// Every step of the file operations that a test can make fail.
const char* const kSteps[] = {"remove-leftover", "create", "copy", "verify", "flush", "rename"};

// Names run 项目0, 项目1, ...; each note is noteSize copies of one letter cycling through A to Z, so
// row 27 holds 'B's.
Rows sampleRows(int count, int noteSize)
{
    Rows rows;
    for (int i = 0; i < count; ++i)
        rows.emplace_back(QStringLiteral("项目%1").arg(i),
                          QString(noteSize, QLatin1Char(char('A' + i % 26))));
    return rows;
}

// Files of the program folder other than the data file and its backup: leftovers.
QStringList leftovers(const QString& folder)
{
    // Hidden and system entries are listed too, so dot files, journals and links count as
    // leftovers.
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                               QDir::NoDotAndDotDot);
    // Every other name in the folder is a leftover; the same helper also checks the data folder,
    // where the backup lives.
    names.removeAll(kDataFileName);
    names.removeAll(kBackupFileName);
    return names;
}

class FileOps : public StoreFolders
{
protected:
    // Forty rows of 3000 characters, about 120000 characters, so deleting some of them leaves free
    // pages for compaction to remove.
    void SetUp() override
    {
        StoreFolders::SetUp();
        rows = sampleRows(40, 3000);
        makeNoteDatabase(files.dataFile(), rows);
    }
    // Mirrors the file's rows; each test edits it in step with the database, so readRows can be
    // compared with it.
    Rows rows;
};

// ------------------------------------------------------------------ compaction

TEST_F(FileOps, CompactionShrinksTheFileAndKeepsEveryRow)
{
    struct Case
    {
        const char* what;
        QByteArray leftover; // a Datay.tem from an interrupted exit, or none
        bool hasLeftover;
    };
    // The leftover is 15 bytes repeated 1000 times, 15000 bytes; compaction must replace it just
    // as it replaces an empty file.
    const Case cases[] = {
        {"no leftover", {}, false},
        {"leftover target", QByteArray("half a database").repeated(1000), true},
        {"zero-byte target", QByteArray(), true},
    };
    // The cases share one file: each pass removes ten more rows, so after three passes 10 of the
    // 40 remain, and the last one is changed each time.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            // Ten projects go, leaving free pages behind.
            Connection db;
            // The connection closes at the end of the block, before compaction, because compaction
            // refuses a file that is still open.
            ASSERT_TRUE(db.open(files.dataFile()));
            for (int i = 0; i < 10; ++i)
                ASSERT_TRUE(db.execute(deleteRecordSql(rows[size_t(i)].first)));
            rows.erase(rows.begin(), rows.begin() + 10);
            ASSERT_TRUE(db.execute(updateRecordSql(QStringLiteral("changed"), rows.back().first)));
            rows.back().second = QStringLiteral("changed");
        }
        if (c.hasLeftover)
            writeBytes(files.compactionTarget(), c.leftover);
        // Size before compaction; the rows deleted above must make the file shrink.
        const qint64 before = QFileInfo(files.dataFile()).size();

        ASSERT_TRUE(compactDataFile(files));
        EXPECT_EQ(readRows(files.dataFile()), rows);
        EXPECT_LT(QFileInfo(files.dataFile()).size(), before);
        EXPECT_EQ(fileMode(files.dataFile()), 0600);
        EXPECT_EQ(leftovers(files.programFolder), QStringList());
    }
}

TEST_F(FileOps, FailedCompactionLeavesTheDataFileUntouched)
{
    struct Case
    {
        QString what;
        std::function<void()> prepare;
        QStringList remains; // what may stay in the program folder besides the data file
    };
    std::vector<Case> cases;
    for (const char* step : kSteps)
        cases.push_back({QString::fromLatin1(step),
                         [step] { setFailingFileStepForTests(QString::fromLatin1(step)); },
                         {}});
    // A folder with something inside cannot be removed as a leftover, so compaction fails and the
    // folder is all that may remain.
    cases.push_back(
        {QStringLiteral("folder named like the target"),
         [&] { ASSERT_TRUE(QDir().mkpath(files.compactionTarget() + QStringLiteral("/inside"))); },
         {kCompactionFileName}});
    // Declared outside the case so the connection opened in prepare stays open during compaction;
    // each pass closes it afterwards.
    Connection open;
    cases.push_back({QStringLiteral("data file still open"),
                     [&] { ASSERT_TRUE(open.open(files.dataFile())); },
                     {}});
    cases.push_back({QStringLiteral("damaged data file"),
                     [&] {
                         QByteArray bytes = fileBytes(files.dataFile());
                         // Overwrite the pages after the first: the schema reads, the rows do not.
                         for (qsizetype i = 4096; i < bytes.size(); ++i)
                             bytes[i] = char(0x5A);
                         writeBytes(files.dataFile(), bytes);
                     },
                     {}});

    // Each case prepares its failure, records the file's bytes and expects compaction to fail; the
    // injected step and the connection are cleared before the checks so that reading the rows
    // works.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what.toStdString());
        c.prepare();
        const QByteArray before = fileBytes(files.dataFile());
        EXPECT_FALSE(compactDataFile(files));
        setFailingFileStepForTests(QString());
        open.close();
        EXPECT_EQ(fileBytes(files.dataFile()), before);
        EXPECT_EQ(leftovers(files.programFolder), c.remains);
        // Removes the folder from the target-folder case so the cases after it start with no
        // target.
        QDir(files.compactionTarget()).removeRecursively();
        // The damaged file stays damaged because compaction left it as it was, so its rows cannot
        // be read.
        if (c.what != QStringLiteral("damaged data file")) {
            EXPECT_EQ(readRows(files.dataFile()), rows);
        }
    }
}

TEST_F(FileOps, CompactionInAReadOnlyFolderChangesNothing)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "folder rights do not bind root; the injected failures cover this path";
    const QByteArray before = fileBytes(files.dataFile());
    // Read and search rights only: no file can be created in the folder, so the compaction target
    // cannot be written.
    ASSERT_TRUE(QFile::setPermissions(files.programFolder, QFile::ReadOwner | QFile::ExeOwner));
    EXPECT_FALSE(compactDataFile(files));
    // Gives back write rights so the folder can be changed and removed after the test.
    QFile::setPermissions(files.programFolder,
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(fileBytes(files.dataFile()), before);
    EXPECT_EQ(leftovers(files.programFolder), QStringList());
}

// ------------------------------------------------------------------ backup and restore

TEST_F(FileOps, BackupThenRestoreBringsBackTheStateAtLoad)
{
    // The old backup must be replaced completely by the new one.
    writeBytes(files.backupFile(), "an older backup");
    ASSERT_TRUE(backupDataFile(files));
    EXPECT_EQ(readRows(files.backupFile()), rows);
    EXPECT_EQ(fileMode(files.backupFile()), 0600);
    // The backup is written in the data folder, so that is where temporary files would be left.
    EXPECT_EQ(leftovers(files.dataFolder), QStringList());

    {
        Connection db;
        ASSERT_TRUE(db.open(files.dataFile()));
        ASSERT_TRUE(db.execute(deleteRecordSql(rows[0].first)));
        ASSERT_TRUE(db.execute(updateRecordSql(QStringLiteral("changed"), rows[1].first)));
        // Restoring under an open connection would pull the file from under it.
        EXPECT_FALSE(restoreDataFile(files));
    }
    // With the connection closed, restore brings back the rows as they were when the backup was
    // taken.
    ASSERT_TRUE(restoreDataFile(files));
    EXPECT_EQ(readRows(files.dataFile()), rows);
    EXPECT_EQ(fileMode(files.dataFile()), 0600);
    EXPECT_EQ(leftovers(files.programFolder), QStringList());
}

TEST_F(FileOps, FailedBackupKeepsThePreviousBackup)
{
    const QByteArray previous = QByteArray("the previous backup");
    std::vector<std::pair<QString, std::function<void()>>> cases;
    for (const char* step : kSteps)
        cases.emplace_back(QString::fromLatin1(step),
                           [step] { setFailingFileStepForTests(QString::fromLatin1(step)); });
    // Moves the data file aside so the backup has nothing to copy; the loop moves it back
    // afterwards.
    cases.emplace_back(QStringLiteral("no data file"),
                       [&] { ASSERT_TRUE(QFile::rename(files.dataFile(), inProgram("x"))); });
    for (const auto& [what, prepare] : cases) {
        SCOPED_TRACE(what.toStdString());
        // Written fresh each pass, so every case starts from the same previous backup.
        writeBytes(files.backupFile(), previous);
        const QByteArray data = fileBytes(files.dataFile());
        prepare();
        EXPECT_FALSE(backupDataFile(files));
        setFailingFileStepForTests(QString());
        // Only the no-data-file case moved the file; in the other cases there is no "x", so the
        // rename does nothing.
        QFile::rename(inProgram("x"), files.dataFile());
        EXPECT_EQ(fileBytes(files.backupFile()), previous);
        EXPECT_EQ(fileBytes(files.dataFile()), data);
        EXPECT_EQ(leftovers(files.dataFolder), QStringList());
    }
    FileSet noFolder = files;
    noFolder.dataFolder = inProgram(QStringLiteral("missing"));
    // A backup into a missing data folder fails and does not create the folder.
    EXPECT_FALSE(backupDataFile(noFolder));
    EXPECT_FALSE(QFileInfo::exists(noFolder.dataFolder));
}

// Runs one statement on the file at path, from a connection of its own.
void alter(const QString& path, const QString& statement)
{
    Connection db;
    ASSERT_TRUE(db.open(path));
    ASSERT_TRUE(db.execute(statement)) << statement.toStdString();
}

// Turns one page near the end of a database into garbage: the file still opens and lists
// its tables, but the engine's structural check fails.
void damageLastPage(const QString& path)
{
    // The engine page size used here is 16384, and at least four pages are required, so the page
    // being damaged is not the one with the schema.
    QByteArray bytes = fileBytes(path);
    const qsizetype page = 16384;
    ASSERT_GE(bytes.size(), 4 * page);
    for (qsizetype i = bytes.size() - page; i < bytes.size(); ++i)
        bytes[i] = char(0xA5 ^ (i * 31));
    writeBytes(path, bytes);
}

TEST_F(FileOps, BackupIsTakenOnlyOfASoundNoteDataFile)
{
    const struct
    {
        const char* what;
        std::function<void(const QString&)> make;
        DataFileState state;
    } cases[] = {
        {"zero bytes", [](const QString& p) { writeBytes(p, {}); }, DataFileState::NotADatabase},
        {"random bytes",
         [](const QString& p) {
             QByteArray bytes(50000, Qt::Uninitialized);
             for (int i = 0; i < bytes.size(); ++i)
                 bytes[i] = char((i * 7919 + 13) >> 3);
             writeBytes(p, bytes);
         },
         DataFileState::NotADatabase},
        {"truncated",
         [](const QString& p) {
             const QByteArray bytes = fileBytes(p);
             // Keeping the first third keeps the header, so the file is seen as damaged and not as
             // a non-database.
             writeBytes(p, bytes.left(bytes.size() / 3));
         },
         DataFileState::Damaged},
        {"a database of something else",
         [](const QString& p) {
             QFile::remove(p);
             Connection other;
             ASSERT_TRUE(other.create(p));
             // Has the record table's name but different columns, and another table too, so it is
             // treated as foreign and not as a note file.
             ASSERT_TRUE(other.execute(QStringLiteral("CREATE TABLE [中心数据库] (a)")));
             ASSERT_TRUE(other.execute(QStringLiteral("CREATE TABLE accounts (id, owner)")));
         },
         DataFileState::ForeignTables},
        {"a folder",
         [](const QString& p) {
             QFile::remove(p);
             // A folder at the data file's path is reported as NotAFile.
             ASSERT_TRUE(QDir().mkpath(p));
         },
         DataFileState::NotAFile},
        {"damaged", [](const QString& p) { damageLastPage(p); }, DataFileState::Damaged},
        {"missing", [](const QString& p) { QFile::remove(p); }, DataFileState::Missing},
        // Anything in the schema beyond the two tables and their index is someone else's.
        {"a trigger that quietly ignores the saves",
         [](const QString& p) {
             alter(p, QStringLiteral("CREATE TRIGGER t BEFORE UPDATE ON [中心数据库] BEGIN "
                                     "SELECT RAISE(IGNORE); END"));
         },
         DataFileState::ForeignTables},
        {"a trigger on the config table",
         [](const QString& p) {
             alter(p, QStringLiteral("CREATE TRIGGER t AFTER UPDATE ON [配置文件] BEGIN "
                                     "DELETE FROM [中心数据库]; END"));
         },
         DataFileState::ForeignTables},
        {"a view",
         [](const QString& p) {
             alter(p, QStringLiteral("CREATE VIEW v AS SELECT * FROM [中心数据库]"));
         },
         DataFileState::ForeignTables},
        {"a virtual table",
         [](const QString& p) {
             alter(p, QStringLiteral("CREATE VIRTUAL TABLE r USING rtree(id, x0, x1)"));
         },
         DataFileState::ForeignTables},
        {"another index",
         [](const QString& p) {
             alter(p, QStringLiteral("CREATE INDEX u ON [中心数据库] ([记录])"));
         },
         DataFileState::ForeignTables},
        {"another table",
         [](const QString& p) { alter(p, QStringLiteral("CREATE TABLE extra (a)")); },
         DataFileState::ForeignTables},
        {"a column that compares names without letter case",
         [](const QString& p) {
             alter(p, QStringLiteral("DROP TABLE [中心数据库]"));
             alter(p, QStringLiteral("CREATE TABLE [中心数据库] ([任务列表] TEXT COLLATE NOCASE, "
                                     "[记录] TEXT)"));
         },
         DataFileState::ForeignTables},
        {"a value just past the length limit",
         [](const QString& p) {
             // One byte over kMaxValueBytes makes the file foreign, where the longest note in the
             // later test still passes.
             ASSERT_TRUE(insertOversizedNote(p, QStringLiteral("巨大"), kMaxValueBytes + 1));
         },
         DataFileState::ForeignTables},
        {"a symbolic link to a sound data file",
         [](const QString& p) {
             // The file it points at lies outside both folders.
             const QString target = QDir::cleanPath(p + QStringLiteral("/../../elsewhere.dll"));
             ASSERT_TRUE(QFile::rename(p, target));
             // The link points to a sound file, but it is still refused as a link and not
             // followed.
             ASSERT_TRUE(QFile::link(target, p));
         },
         DataFileState::Link},
    };
    // A good backup is taken first, so each refused backup can be checked to have left it
    // unchanged.
    ASSERT_TRUE(backupDataFile(files));
    const QByteArray goodBackup = fileBytes(files.backupFile());
    const QByteArray goodData = fileBytes(files.dataFile());
    EXPECT_TRUE(inspectDataFile(files.dataFile(), true).sound());
    // Each case changes the data file; the backup must fail, inspectDataFile must report the same
    // state, and neither file nor folder may change.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.make(files.dataFile());
        const QByteArray data = fileBytes(files.dataFile());
        DataFileCheck seen;
        EXPECT_FALSE(backupDataFile(files, &seen));
        EXPECT_EQ(seen.state, c.state);
        EXPECT_EQ(inspectDataFile(files.dataFile(), true).state, c.state);
        EXPECT_EQ(fileBytes(files.backupFile()), goodBackup) << "the good backup was replaced";
        EXPECT_EQ(fileBytes(files.dataFile()), data) << "looking changed the data file";
        EXPECT_EQ(leftovers(files.dataFolder), QStringList());
        EXPECT_EQ(leftovers(files.programFolder), QStringList());
        // Removes whatever the case left at the data file's path (folder, link or file) and the
        // link's target, then writes back the good bytes for the next case.
        QDir(files.dataFile()).removeRecursively();
        QFile::remove(files.dataFile());
        QFile::remove(QDir::cleanPath(files.dataFile() + QStringLiteral("/../../elsewhere.dll")));
        writeBytes(files.dataFile(), goodData);
    }
}

TEST_F(FileOps, AFileOfTheSchemaAloneIsSoundWithOrWithoutItsIndex)
{
    EXPECT_TRUE(inspectDataFile(files.dataFile(), true).sound());
    // Dropping the name index still leaves a sound file, because the index is optional.
    alter(files.dataFile(), QStringLiteral("DROP INDEX [任务列表索引]"));
    EXPECT_TRUE(inspectDataFile(files.dataFile(), true).sound());
    // The longest value a note can take passes the length check.
    ASSERT_TRUE(insertOversizedNote(files.dataFile(), QStringLiteral("巨大"), kMaxBoxTextLength));
    EXPECT_TRUE(inspectDataFile(files.dataFile(), true).sound());
}

TEST_F(FileOps, BackupIntoAFolderOthersControlIsRefused)
{
    const QByteArray previous = QByteArray("the previous backup");
    // Group-writable and world-writable folders are each refused.
    for (const QFile::Permissions extra : {QFile::WriteGroup, QFile::WriteOther}) {
        writeBytes(files.backupFile(), previous);
        ASSERT_TRUE(QFile::setPermissions(files.dataFolder, QFile::ReadOwner | QFile::WriteOwner |
                                                                QFile::ExeOwner | extra));
        EXPECT_EQ(folderSafety(files.dataFolder), FolderSafety::OthersWrite);
        EXPECT_FALSE(backupDataFile(files));
        EXPECT_EQ(fileBytes(files.backupFile()), previous);
        EXPECT_EQ(leftovers(files.dataFolder), QStringList());
    }
    ASSERT_TRUE(QFile::setPermissions(files.dataFolder,
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    EXPECT_EQ(folderSafety(files.dataFolder), FolderSafety::Safe);
    // With the extra write rights removed, the same backup succeeds.
    EXPECT_TRUE(backupDataFile(files));
    // A folder of another user: the root folder is root's.
    if (::geteuid() != 0) {
        // Skipped as root, where the folder's owner would match the running user.
        EXPECT_EQ(folderSafety(QStringLiteral("/")), FolderSafety::OtherOwner);
    }
    EXPECT_EQ(folderSafety(inProgram(QStringLiteral("missing"))), FolderSafety::Missing);
    EXPECT_EQ(folderSafety(files.dataFile()), FolderSafety::NotAFolder);
}

// A replacement must be on the disk before its name is: flushed, then renamed over its
// target, then the folder flushed (a power cut between two of them leaves either the old
// file or the complete new one). A SIGKILL cannot show a missing flush, so the order is
// recorded at the file helpers.
TEST_F(FileOps, EveryReplacementFlushesThenRenamesThenFlushesTheFolder)
{
    // One record per file step: its name, the file, the rename destination (if any) and whether it
    // worked.
    struct Step
    {
        QString step, path, to;
        bool ok;
    };
    std::vector<Step> steps;
    // Every file step of the operations below is recorded in the order it happens.
    fileutil::setFileStepObserverForTests(
        [&steps](const char* step, const QString& path, const QString& to, bool ok) {
            steps.push_back({QString::fromLatin1(step), path, to, ok});
        });
    const struct
    {
        const char* what;
        std::function<bool()> run;
        QString target;
    } cases[] = {
        {"backup", [&] { return backupDataFile(files).ok; }, files.backupFile()},
        {"dated copy", [&] { return keepDatedCopy(files, QDate(2026, 3, 1)).ok; },
         files.datedCopyFile(QDate(2026, 3, 1))},
        {"restore", [&] { return restoreDataFile(files).ok; }, files.dataFile()},
        {"compaction", [&] { return compactDataFile(files).ok; }, files.dataFile()},
        {"provisioning",
         [&] {
             QFile::remove(files.dataFile());
             // Provisioning writes only when no data file exists, which is why it is removed just
             // before; the backup's bytes serve as the template.
             return provisionDataFile(files.programFolder, fileBytes(files.backupFile())) ==
                    ProvisionOutcome::Written;
         },
         files.dataFile()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        steps.clear();
        ASSERT_TRUE(c.run());
        // The first rename whose destination is the target is the replacement step.
        const auto rename = std::find_if(steps.begin(), steps.end(), [&](const Step& s) {
            return s.step == QLatin1String("rename") && s.to == c.target;
        });
        ASSERT_NE(rename, steps.end()) << "no rename onto the target";
        EXPECT_TRUE(rename->ok);
        // The rename's source is the temporary replacement whose earlier steps are checked.
        const QString temp = rename->path;
        // The last thing done to the replacement before its rename is a successful flush.
        const auto lastOnTemp = std::find_if(std::make_reverse_iterator(rename), steps.rend(),
                                             [&](const Step& s) { return s.path == temp; });
        ASSERT_NE(lastOnTemp, steps.rend()) << "the replacement was never flushed";
        EXPECT_EQ(lastOnTemp->step, QStringLiteral("flush"));
        EXPECT_TRUE(lastOnTemp->ok);
        // The folder flush is searched from the rename onward, so a flush before the rename does
        // not count.
        const auto folderFlush = std::find_if(rename, steps.end(), [&](const Step& s) {
            return s.step == QLatin1String("flush-folder") &&
                   QDir(s.path) == QFileInfo(c.target).dir();
        });
        EXPECT_NE(folderFlush, steps.end()) << "the folder was not flushed after the rename";
    }
    fileutil::setFileStepObserverForTests({});
    // After backup, restore, compaction and provisioning from that backup, the data file still
    // holds the original rows.
    EXPECT_EQ(readRows(files.dataFile()), rows);
}

TEST_F(FileOps, RestoreFromAMissingOrBadBackupChangesNothing)
{
    std::vector<std::pair<QString, std::function<void()>>> cases = {
        {QStringLiteral("missing"), [] {}},
        {QStringLiteral("zero bytes"), [&] { writeBytes(files.backupFile(), {}); }},
        {QStringLiteral("not a database"),
         [&] { writeBytes(files.backupFile(), QByteArray("x").repeated(8192)); }},
        {QStringLiteral("truncated"),
         [&] {
             ASSERT_TRUE(backupDataFile(files));
             QByteArray bytes = fileBytes(files.backupFile());
             writeBytes(files.backupFile(), bytes.left(bytes.size() / 2));
         }},
        {QStringLiteral("a database of something else"),
         [&] {
             Connection other;
             ASSERT_TRUE(other.create(files.backupFile()));
             ASSERT_TRUE(other.execute(QStringLiteral("CREATE TABLE t (a)")));
         }},
        {QStringLiteral("a folder"), [&] { ASSERT_TRUE(QDir().mkpath(files.backupFile())); }},
    };
    // Each of these cases takes a good backup, then makes one step of the restore fail.
    for (const char* step : kSteps)
        cases.emplace_back(QString::fromLatin1(step), [&, step] {
            ASSERT_TRUE(backupDataFile(files));
            setFailingFileStepForTests(QString::fromLatin1(step));
        });
    for (const auto& [what, prepare] : cases) {
        SCOPED_TRACE(what.toStdString());
        // Clears the backup whether the last case left a file or a folder.
        QFile::remove(files.backupFile());
        QDir(files.backupFile()).removeRecursively();
        prepare();
        {
            Connection db; // the data file moves on after the backup
            ASSERT_TRUE(db.open(files.dataFile()));
            // Writing the case name as a value makes the data file differ from any backup, so a
            // restore that ran would show.
            ASSERT_TRUE(db.execute(updateRecordSql(what, rows[0].first)));
        }
        const QByteArray before = fileBytes(files.dataFile());
        EXPECT_FALSE(restoreDataFile(files));
        setFailingFileStepForTests(QString());
        EXPECT_EQ(fileBytes(files.dataFile()), before);
        // A failed restore leaves no temporary file beside the data file.
        EXPECT_EQ(leftovers(files.programFolder), QStringList());
    }
}

// ------------------------------------------------------------------ provisioning

TEST_F(StoreFolders, ProvisioningWritesOnlyWhereNoDataFileIsAnyName)
{
    const QByteArray bytes = QByteArray("template bytes ").repeated(1000);
    struct Case
    {
        const char* what;
        std::function<void()> prepare;
        ProvisionOutcome outcome;
    };
    const Case cases[] = {
        {"missing", [] {}, ProvisionOutcome::Written},
        {"leftover temporary file and journal",
         [&] {
             // A temporary file and a journal left with no data file do not count as a data file;
             // provisioning must remove them, since only the data file remains afterwards.
             writeBytes(inProgram(QStringLiteral("dovex.dll.new")), "half");
             writeBytes(inProgram(QStringLiteral("dovex.dll-journal")), "stale journal of no file");
         },
         ProvisionOutcome::Written},
        {"present", [&] { writeBytes(files.dataFile(), "mine"); },
         ProvisionOutcome::AlreadyPresent},
        {"upper case", [&] { writeBytes(inProgram(QStringLiteral("DOVEX.DLL")), "mine"); },
         ProvisionOutcome::AlreadyPresent},
        {"mixed case", [&] { writeBytes(inProgram(QStringLiteral("Dovex.Dll")), "mine"); },
         ProvisionOutcome::AlreadyPresent},
        {"folder", [&] { ASSERT_TRUE(QDir().mkpath(files.dataFile())); },
         ProvisionOutcome::AlreadyPresent},
        {"dangling link",
         [&] { ASSERT_TRUE(QFile::link(inProgram(QStringLiteral("nowhere")), files.dataFile())); },
         ProvisionOutcome::AlreadyPresent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh, empty program folder for every case.
        QDir(files.programFolder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(files.programFolder));
        c.prepare();
        const QStringList before =
            QDir(files.programFolder)
                .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        // The first entry's bytes, or nothing when the folder is empty, to show that a refused
        // provisioning left them unchanged.
        const QByteArray mine = fileBytes(inProgram(before.value(0)));

        EXPECT_EQ(provisionDataFile(files.programFolder, bytes), c.outcome);
        const QStringList after =
            QDir(files.programFolder)
                .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        // A written file must be the only entry, hold exactly the template and be readable only by
        // its owner.
        if (c.outcome == ProvisionOutcome::Written) {
            EXPECT_EQ(after, QStringList{kDataFileName});
            EXPECT_EQ(fileBytes(files.dataFile()), bytes);
            EXPECT_EQ(fileMode(files.dataFile()), 0600);
        } else {
            EXPECT_EQ(after, before);
            EXPECT_EQ(fileBytes(inProgram(before.value(0))), mine);
        }
    }
}

TEST_F(StoreFolders, FailedProvisioningLeavesNoFile)
{
    const QByteArray bytes = QByteArray("template");
    // The three steps that a write from bytes goes through; each failure must leave the folder
    // empty.
    for (const char* step : {"remove-leftover", "create", "rename"}) {
        SCOPED_TRACE(step);
        setFailingFileStepForTests(QString::fromLatin1(step));
        EXPECT_EQ(provisionDataFile(files.programFolder, bytes), ProvisionOutcome::Failed);
        setFailingFileStepForTests(QString());
        EXPECT_EQ(QDir(files.programFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList());
    }
    // An empty template is refused.
    EXPECT_EQ(provisionDataFile(files.programFolder, QByteArray()), ProvisionOutcome::Failed);
    // A missing folder is refused and not created.
    EXPECT_EQ(provisionDataFile(inProgram(QStringLiteral("missing")), bytes),
              ProvisionOutcome::Failed);
    EXPECT_FALSE(QFileInfo::exists(inProgram(QStringLiteral("missing"))));
}

// ------------------------------------------------------------------ small file helpers

TEST_F(StoreFolders, ShellDeleteRemovesOneFileOnly)
{
    writeBytes(inProgram(QStringLiteral("f")), "x");
    ASSERT_TRUE(QDir().mkpath(inProgram(QStringLiteral("d"))));
    // Removes a single file; a second call on the removed file fails, and a folder is refused and
    // left as it is.
    EXPECT_TRUE(ShellDelete(inProgram(QStringLiteral("f")), 1044));
    EXPECT_FALSE(QFileInfo::exists(inProgram(QStringLiteral("f"))));
    EXPECT_FALSE(ShellDelete(inProgram(QStringLiteral("f")), 1044));
    EXPECT_FALSE(ShellDelete(inProgram(QStringLiteral("d")), 1044));
    EXPECT_TRUE(QFileInfo(inProgram(QStringLiteral("d"))).isDir());
}

TEST_F(StoreFolders, ClearingAttributesMakesTheDataFileWritableAndCreatesNothing)
{
    // On a missing file it creates nothing.
    clearFileAttributes(files.dataFile());
    EXPECT_FALSE(QFileInfo::exists(files.dataFile()));
    writeBytes(files.dataFile(), "x");
    // A file made read-only becomes owner read-write after clearing.
    ASSERT_TRUE(QFile::setPermissions(files.dataFile(), QFile::ReadOwner));
    clearFileAttributes(files.dataFile());
    EXPECT_EQ(fileMode(files.dataFile()), 0600);
}

TEST_F(StoreFolders, DataFolderFollowsXdgDataHomeAndIsPrivate)
{
    // Saved so the environment can be put back after the test.
    const QByteArray savedXdg = qgetenv("XDG_DATA_HOME");
    const QByteArray savedHome = qgetenv("HOME");
    // An absolute XDG_DATA_HOME is used as it is; an empty or relative one falls back to
    // HOME/.local/share.
    const std::pair<QString, QString> cases[] = {
        {files.dataFolder, files.dataFolder + QStringLiteral("/Talvenor")},
        {QString(), files.programFolder + QStringLiteral("/.local/share/Talvenor")},
        {QStringLiteral("relative/path"),
         files.programFolder + QStringLiteral("/.local/share/Talvenor")},
    };
    // HOME points into the test folder, so the fallback creates its folder there.
    qputenv("HOME", QFile::encodeName(files.programFolder));
    for (const auto& [xdg, expected] : cases) {
        qputenv("XDG_DATA_HOME", QFile::encodeName(xdg));
        EXPECT_EQ(defaultDataFolder(), expected);
        EXPECT_TRUE(QFileInfo(expected).isDir());
        // The folder is created if missing and is private to its owner.
        EXPECT_EQ(fileMode(expected), 0700);
    }
    // Puts back both variables so later tests see the environment as it was.
    qputenv("XDG_DATA_HOME", savedXdg);
    qputenv("HOME", savedHome);
}

} // namespace
} // namespace talvenor::testing
