// The way back: the window's starts keep a copy a day by its clock, and the history window
// opens an earlier day's copy read-only under that day's password, brings a note back as
// "…（恢复）" sealed under the current key, refuses damaged and foreign copies with a
// message, forgets everything at the lock, and never changes a copy.
#include "form1_test_util.h"
#include "support/form1_fixture.h"

#include "ui/main/history_window.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <gtest/gtest.h>

namespace talvenor::fakes {
namespace {

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const QDate kEarlier(2026, 3, 1);
const QDate kToday(2026, 3, 7);

class Form1History : public Form1Fixture
{
protected:
    // A start of the program on day: the window's start work takes that day's copy.
    void startOn(const QDate& day)
    {
        clock.time = QDateTime(day, QTime(8, 30));
        Form1 form(services());
        form.awaitStartBackup();
    }
    // The data file as it was on kEarlier (under oldpass12), kept by that day's start, and
    // today's data file under secret77.
    void writeEarlierAndToday()
    {
        DataFileSpec earlier;
        earlier.password = QStringLiteral("oldpass12");
        earlier.projects = {{QStringLiteral("日记"), QStringLiteral("旧的文字\r\n第二行 😀")},
                            {QStringLiteral("工作"), QStringLiteral("旧的工作")}};
        writeBoundDataFile(earlier);
        startOn(kEarlier);
        ASSERT_TRUE(QFile::remove(files.dataFile()));
        writeBoundDataFile(
            QList<StoredProject>{{QStringLiteral("工作"), QStringLiteral("新的工作")}});
        clock.time = QDateTime(kToday, QTime(9, 0));
    }
    static HistoryWindow* openHistory(Form1& form)
    {
        QAction* item = form.YODK()->findChild<QAction*>(QStringLiteral("YODK_history"));
        if (!item)
            return nullptr;
        item->trigger();
        return form.historyWindow();
    }
    struct Stamp
    {
        QByteArray bytes;
        QDateTime modified;
        bool operator==(const Stamp&) const = default;
    };
    static Stamp stampOf(const QString& path)
    {
        return {fileBytes(path), QFileInfo(path).lastModified()};
    }
    QStringList dataFolderEntries() const
    {
        return QDir(files.dataFolder)
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
};

TEST_F(Form1History, EachDaysFirstStartKeepsItsCopyByTheWindowsClock)
{
    writeBoundDataFile(QList<StoredProject>{{QStringLiteral("甲"), QStringLiteral("一")}});
    startOn(kEarlier);
    const QByteArray first = fileBytes(files.datedCopyFile(kEarlier));
    ASSERT_FALSE(first.isEmpty());
    // Changed, then started again the same day: the day's copy is the first start's.
    ASSERT_TRUE(executeOn(files.dataFile(), QStringLiteral("DELETE FROM [中心数据库]")).ok);
    startOn(kEarlier);
    EXPECT_EQ(fileBytes(files.datedCopyFile(kEarlier)), first);
    // Fourteen days on, that copy goes and the new day's comes.
    startOn(kEarlier.addDays(kDatedCopyDays));
    EXPECT_FALSE(QFile::exists(files.datedCopyFile(kEarlier)));
    EXPECT_TRUE(QFile::exists(files.datedCopyFile(kEarlier.addDays(kDatedCopyDays))));
    // A damaged data file gives no copy, and the start goes on to its notice.
    QFile damaged(files.dataFile());
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    damaged.write(QByteArray(8192, '\x5a'));
    damaged.close();
    clock.time = QDateTime(kEarlier.addDays(kDatedCopyDays + 1), QTime(8, 0));
    Form1 form(services());
    form.awaitStartBackup();
    EXPECT_FALSE(form.dataFileCheck().sound());
    EXPECT_FALSE(QFile::exists(files.datedCopyFile(kEarlier.addDays(kDatedCopyDays + 1))));
    EXPECT_EQ(
        dataFolderEntries(),
        (QStringList{QFileInfo(files.datedCopyFile(kEarlier.addDays(kDatedCopyDays))).fileName(),
                     kBackupFileName}));
}

TEST_F(Form1History, AnEarlierDayOpensUnderItsPasswordAndANoteComesBack)
{
    writeEarlierAndToday();
    Form1 form(services());
    form.show();
    logIn(form);
    ASSERT_TRUE(form.isLoginValid());
    HistoryWindow* window = openHistory(form);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->isVisible());
    // Today's copy (this start's) and the earlier day's, newest first.
    ASSERT_EQ(window->dayCount(), 2);
    const QString copy = files.datedCopyFile(kEarlier);
    const Stamp before = stampOf(copy);

    // Today's copy carries the current password: it opens at once.
    ASSERT_TRUE(window->openDay(0));
    EXPECT_FALSE(window->asksForPassword());
    EXPECT_EQ(window->noteText(), QStringLiteral("新的工作"));

    // The earlier day had another password: asked for in the window, a wrong one refused.
    ASSERT_TRUE(window->openDay(1));
    EXPECT_TRUE(window->asksForPassword());
    EXPECT_EQ(window->projectCount(), 0);
    EXPECT_FALSE(window->givePassword(QStringLiteral("secret77")));
    EXPECT_TRUE(window->statusText().contains(QStringLiteral("密码不正确")));
    EXPECT_EQ(window->noteText(), QString());
    // Typed into the window's box and taken with Enter, as the user gives it.
    auto* box = window->findChild<QLineEdit*>(QStringLiteral("historyPassword"));
    ASSERT_NE(box, nullptr);
    QTest::keyClicks(box, QStringLiteral("oldpass12"));
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(box->text(), QString());
    EXPECT_FALSE(window->asksForPassword());
    EXPECT_EQ(window->projectCount(), 2);
    EXPECT_EQ(window->shownProject(), QStringLiteral("日记"));

    EXPECT_EQ(window->noteText(), QStringLiteral("旧的文字\n第二行 😀"));
    ASSERT_TRUE(window->showProject(1));
    EXPECT_EQ(window->noteText(), QStringLiteral("旧的工作"));

    // Brought back twice: sealed under today's key, the second under a numbered name.
    ASSERT_TRUE(window->showProject(0));
    ASSERT_TRUE(window->restoreShown());
    EXPECT_TRUE(window->statusText().contains(QStringLiteral("日记（恢复）")));
    ASSERT_TRUE(window->restoreShown());
    EXPECT_EQ(storedNote(QStringLiteral("日记（恢复）")), QStringLiteral("旧的文字\n第二行 😀"));
    EXPECT_EQ(storedNote(QStringLiteral("日记（恢复）2")), QStringLiteral("旧的文字\n第二行 😀"));
    EXPECT_EQ(storedProjectNames(files.dataFile()),
              (QStringList{QStringLiteral("工作"), QStringLiteral("日记（恢复）"),
                           QStringLiteral("日记（恢复）2")}));
    QComboBox* list = listOf(form);
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->itemText(2), QStringLiteral("日记（恢复）2"));
    // The note in the editor is still the one shown before.
    EXPECT_EQ(form.currentProject(), QStringLiteral("工作"));
    EXPECT_EQ(editorOf(form)->toPlainText(), QStringLiteral("新的工作"));

    // Opening, browsing and restoring wrote nothing to the copy, nor beside it.
    EXPECT_EQ(stampOf(copy), before);
    EXPECT_FALSE(QFile::exists(copy + QStringLiteral("-journal")));
}

TEST_F(Form1History, DamagedAndForeignCopiesAreNamedNotOpened)
{
    writeBoundDataFile(QList<StoredProject>{{QStringLiteral("甲"), QStringLiteral("一")}});
    const QString noDatabase = files.datedCopyFile(kToday.addDays(-1));
    const QString foreign = files.datedCopyFile(kToday.addDays(-2));
    const QString truncated = files.datedCopyFile(kToday.addDays(-3));
    {
        QFile f(noDatabase);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("just some bytes, no database at all"));
    }
    DataFileSpec other;
    other.machineCode = QStringLiteral("ANOTHER-PC-CODE");
    other.projects = {{QStringLiteral("乙"), QStringLiteral("二")}};
    ASSERT_TRUE(writeDataFile(foreign, other).ok);
    ASSERT_TRUE(QFile::copy(files.dataFile(), truncated));
    ASSERT_TRUE(QFile::resize(truncated, 1500));

    clock.time = QDateTime(kToday, QTime(9, 0));
    Form1 form(services());
    form.show();
    logIn(form);
    HistoryWindow* window = openHistory(form);
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window->dayCount(), 4);
    const struct
    {
        int day;
        const char* says;
    } cases[] = {{1, "已损坏，或不是本程序的数据文件"},
                 {2, "属于另一台电脑"},
                 {3, "已损坏，或不是本程序的数据文件"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.day);
        EXPECT_FALSE(window->openDay(c.day));
        EXPECT_TRUE(window->statusText().contains(QString::fromUtf8(c.says)))
            << window->statusText().toStdString();
        EXPECT_EQ(window->projectCount(), 0);
        EXPECT_FALSE(window->asksForPassword());
    }
    // The good day still opens afterwards.
    EXPECT_TRUE(window->openDay(0));
    EXPECT_EQ(window->noteText(), QStringLiteral("一"));
}

TEST_F(Form1History, TheLockClosesTheWindowAndForgetsTheDay)
{
    writeEarlierAndToday();
    Form1 form(services());
    form.show();
    logIn(form);
    HistoryWindow* window = openHistory(form);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->openDay(1));
    ASSERT_TRUE(window->givePassword(QStringLiteral("oldpass12")));
    ASSERT_FALSE(window->noteText().isEmpty());

    form.lockAfterIdle();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->noteText(), QString());
    EXPECT_EQ(window->projectCount(), 0);
    EXPECT_EQ(window->dayCount(), 0);
    // Nothing is left to act on: a restore or a day chosen now does nothing.
    EXPECT_FALSE(window->restoreShown());
    EXPECT_FALSE(window->openDay(1));
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(storedProjectNames(files.dataFile()), QStringList{QStringLiteral("工作")});
    // Logged out, the menu item opens nothing.
    openHistory(form);
    EXPECT_FALSE(window->isVisible());

    // The next login opens it afresh: the earlier day asks for its password again.
    logIn(form);
    ASSERT_EQ(openHistory(form), window);
    EXPECT_TRUE(window->isVisible());
    ASSERT_TRUE(window->openDay(1));
    EXPECT_TRUE(window->asksForPassword());
}

} // namespace
} // namespace talvenor::fakes
