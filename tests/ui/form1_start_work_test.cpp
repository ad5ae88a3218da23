// The start-time check and backup run beside the login: a login reads its note at once,
// every write (the switch's save, the autosave, the lock's store) waits for the backup, and
// a file the check finds damaged after the login is given up without a write, the user's
// unsaved edit kept in the editor and the user told.
#include "form1_test_util.h"
#include "support/form1_fixture.h"

#include "store/file_set.h"
#include "store/file_util.h"

#include <QComboBox>
#include <QFile>
#include <QPaintEvent>
#include <QTest>
#include <chrono>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace talvenor::fakes {
namespace {

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The window's first paint, as the window system would send it: the start-time work is
// asked for and begins with the next turn of the event loop, which these tests never give
// it before the login. So the login always comes first, however fast the machine.
void firstPaint(Form1& form)
{
    QPaintEvent paint(form.rect());
    QCoreApplication::sendEvent(&form, &paint);
}

class Form1StartWork : public Form1Fixture
{
protected:
    void SetUp() override
    {
        writeBoundDataFile(
            QList<StoredProject>{{QStringLiteral("甲"), QStringLiteral("甲的记录")},
                                 {QStringLiteral("乙"), QStringLiteral("乙的记录")}});
    }
    void TearDown() override { fileutil::setFileStepObserverForTests({}); }
};

struct WriteCase
{
    const char* what;
    std::function<void(Form1&)> write; // runs the write and waits for its outcome
};

// A write made while the backup is held half way never reaches the data file before the
// backup is in place: when the backup is renamed into place the data file still holds the
// note as it was at the start, and the backup holds it too.
class Form1WriteWaitsForBackup : public Form1StartWork,
                                 public ::testing::WithParamInterface<WriteCase>
{
};

TEST_P(Form1WriteWaitsForBackup, TheBackupIsTakenBeforeTheWrite)
{
    const QString backupTemp = files.backupFile() + QStringLiteral(".new");
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::mutex seenLock;
    std::optional<QString> noteWhenBackupInPlace;
    fileutil::setFileStepObserverForTests(
        [&](const char* step, const QString& path, const QString& to, bool) {
            // The backup's copy is made; it waits here, before it is renamed into place.
            if (path == backupTemp && QLatin1String(step) == QLatin1String("flush"))
                released.wait_for(std::chrono::seconds(20));
            if (QLatin1String(step) == QLatin1String("rename") && to == files.backupFile()) {
                const std::lock_guard<std::mutex> hold(seenLock);
                noteWhenBackupInPlace = storedNote(QStringLiteral("甲"));
            }
        });

    Form1 form(services());
    firstPaint(form);
    logIn(form);
    // The login read its note without waiting for the check and the backup.
    ASSERT_TRUE(form.isLoginValid());
    EXPECT_EQ(form.editorText(), QStringLiteral("甲的记录"));
    EXPECT_FALSE(form.startWorkDone());
    typeAtEnd(form, QStringLiteral("本次的修改"));

    // Let the backup go on a moment later: a write that did not wait would be in the file
    // by then. (On a slow machine the write may not have begun yet: the test then proves
    // less, but never fails wrongly.)
    std::thread releaser([&release] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        release.set_value();
    });
    GetParam().write(form);
    releaser.join();

    form.awaitStartBackup(); // a write on a thread leaves the outcome to the window's turn
    EXPECT_TRUE(form.startWorkDone());
    EXPECT_TRUE(form.startBackupTaken());
    {
        const std::lock_guard<std::mutex> hold(seenLock);
        EXPECT_EQ(noteWhenBackupInPlace, QStringLiteral("甲的记录"));
    }
    EXPECT_EQ(openNote(storedRecord(files.backupFile(), QStringLiteral("甲")).value_or(QString()),
                       QStringLiteral("secret77")),
              QStringLiteral("甲的记录"));
    EXPECT_EQ(storedNote(QStringLiteral("甲")), QStringLiteral("甲的记录本次的修改"));
}

const WriteCase kWrites[] = {
    {"switch_save", [](Form1& form) { pickProject(form, 1); }},
    {"autosave",
     [](Form1& form) {
         form.autosaveNow();
         form.settleAutosave(false);
     }},
    {"lock_store",
     [](Form1& form) {
         form.lockAfterIdle();
         form.settleLockStore();
     }},
};

INSTANTIATE_TEST_SUITE_P(Writes, Form1WriteWaitsForBackup, ::testing::ValuesIn(kWrites),
                         [](const ::testing::TestParamInfo<WriteCase>& c) {
                             return std::string(c.param.what);
                         });

void damageLastPage(const QString& path)
{
    QByteArray bytes = bytesOf(path);
    const qsizetype page = 16384;
    ASSERT_GE(bytes.size(), 4 * page);
    for (qsizetype i = bytes.size() - page; i < bytes.size(); ++i)
        bytes[i] = char(0xA5 ^ (i * 31));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The file passed the quick look at the load and is damaged where only the full check
// looks; the login comes before that check. The first write finds it: the file is given
// up, nothing is written to it or over the backup, and the user's edit stays in the editor,
// to be copied out, with the list closed so no switch can replace it; the user is told,
// and ending asks before the edit goes.
TEST_F(Form1StartWork, ADamageFoundAfterTheLoginGivesTheFileUpAndKeepsTheEdit)
{
    QList<StoredProject> projects;
    for (int i = 0; i < 30; ++i)
        projects.append({QStringLiteral("项目%1").arg(i), QString(3000, QLatin1Char('x'))});
    projects.prepend({QStringLiteral("甲"), QStringLiteral("甲的记录")});
    ASSERT_TRUE(QFile::remove(files.dataFile()));
    writeBoundDataFile(projects);
    ASSERT_TRUE(QFile::copy(files.dataFile(), files.backupFile()));
    const QByteArray backup = bytesOf(files.backupFile());

    Form1 form(services());
    damageLastPage(files.dataFile());
    const QByteArray data = bytesOf(files.dataFile());
    firstPaint(form);
    logIn(form);
    ASSERT_TRUE(form.isLoginValid());
    ASSERT_EQ(form.editorText(), QStringLiteral("甲的记录"));
    typeAtEnd(form, QStringLiteral("损坏前输入的文字"));

    pickProject(form, 1); // the switch's save waits for the check, which finds the damage
    EXPECT_TRUE(form.startWorkDone());
    EXPECT_EQ(form.dataFileCheck().state, DataFileState::Damaged);
    EXPECT_FALSE(form.startBackupTaken());
    EXPECT_EQ(form.editorText(), QStringLiteral("甲的记录损坏前输入的文字"));
    EXPECT_EQ(form.currentProject(), QStringLiteral("甲"));
    EXPECT_TRUE(form.textDirty());
    EXPECT_TRUE(form.isProtected());
    EXPECT_FALSE(listOf(form)->isEnabled());
    ASSERT_GE(prompts.count(QStringLiteral("message")), 1);
    bool told = false;
    for (const ScriptedPrompts::Shown& shown : prompts.shown)
        told = told || (shown.title == QStringLiteral(" 数据文件无法使用！") &&
                        shown.text.contains(QStringLiteral("项目【甲】尚未保存的修改")));
    EXPECT_TRUE(told);
    EXPECT_TRUE(form.sessionInvariantsHold());

    // Nothing more writes: an autosave, the lock, a close that is refused, then confirmed.
    typeAtEnd(form, QStringLiteral("又一句"));
    form.autosaveNow();
    form.settleAutosave();
    prompts.yesNoAnswers = {false};
    EXPECT_TRUE(form.Form_QueryUnload(true));
    EXPECT_EQ(ender.ends, 0) << "the edit is not dropped unasked";
    EXPECT_EQ(form.editorText(), QStringLiteral("甲的记录损坏前输入的文字又一句"));
    prompts.yesNoAnswers = {true};
    EXPECT_TRUE(form.Form_QueryUnload(true));
    EXPECT_EQ(ender.ends, 1);
    EXPECT_EQ(bytesOf(files.dataFile()), data);
    EXPECT_EQ(bytesOf(files.backupFile()), backup);
}

} // namespace
} // namespace talvenor::fakes

namespace talvenor::fakes {
namespace {

// What a look at the locked window sees: the list, the selection, the editor, the state.
struct LoadedState
{
    QStringList names;
    int current = -1;
    QString editor;
    bool dirty = false;
    bool protectedWindow = false;
    bool operator==(const LoadedState&) const = default;
};

LoadedState stateOf(Form1& form)
{
    LoadedState s;
    for (int i = 0; i < listOf(form)->count(); ++i)
        s.names << listOf(form)->itemText(i);
    s.current = listOf(form)->currentIndex();
    s.editor = form.editorText();
    s.dirty = form.textDirty();
    s.protectedWindow = form.isProtected();
    return s;
}

void PrintTo(const LoadedState& s, std::ostream* os)
{
    *os << "names=" << s.names.join(QLatin1Char(',')).toStdString() << " current=" << s.current
        << " dirty=" << s.dirty << " protected=" << s.protectedWindow << " editor=\""
        << s.editor.left(40).toStdString() << "\"";
}

struct ListAfterPaintCase
{
    const char* what;
    QList<StoredProject> projects;
    bool boundElsewhere;
};

// The program's window shows before its list is read: the names come after the first
// paint, or at a login that comes sooner. Either way the window ends as a load that listed
// the names first leaves it, a repeated name and a file bound elsewhere included.
class Form1ListAfterFirstPaint : public Form1StartWork,
                                 public ::testing::WithParamInterface<ListAfterPaintCase>
{
protected:
    void SetUp() override
    {
        writeBoundDataFile(GetParam().projects,
                           GetParam().boundElsewhere
                               ? std::optional<QString>(QStringLiteral("另一台电脑的机器码"))
                               : std::nullopt);
    }
    Form1Services deferredServices()
    {
        Form1Services s = services();
        s.listAfterFirstPaint = true;
        return s;
    }
};

TEST_P(Form1ListAfterFirstPaint, TheWindowEndsAsAnImmediateLoadLeavesIt)
{
    LoadedState immediate;
    {
        Form1 form(services());
        immediate = stateOf(form);
    }
    Form1 form(deferredServices());
    EXPECT_EQ(listOf(form)->count(), 0); // not listed before the first paint
    firstPaint(form);
    ASSERT_TRUE(QTest::qWaitFor([&] { return listOf(form)->count() > 0; }, 10000));
    EXPECT_EQ(stateOf(form), immediate);
}

TEST_P(Form1ListAfterFirstPaint, ALoginBeforeThePaintListsTheNamesFirst)
{
    LoadedState immediate;
    {
        Form1 form(services());
        logIn(form);
        immediate = stateOf(form);
    }
    Form1 form(deferredServices());
    logIn(form);
    EXPECT_EQ(stateOf(form), immediate);
}

const ListAfterPaintCase kListAfterPaint[] = {
    {"plain",
     {{QStringLiteral("甲"), QStringLiteral("甲的记录")},
      {QStringLiteral("乙"), QStringLiteral("乙的记录")}},
     false},
    {"repeated_name",
     {{QStringLiteral("甲"), QStringLiteral("1")},
      {QStringLiteral("乙"), QStringLiteral("2")},
      {QStringLiteral("甲"), QStringLiteral("3")},
      {QStringLiteral("丙"), QStringLiteral("4")}},
     false},
    {"bound_elsewhere",
     {{QStringLiteral("甲"), QStringLiteral("甲的记录")},
      {QStringLiteral("乙"), QStringLiteral("乙的记录")}},
     true},
};

INSTANTIATE_TEST_SUITE_P(Loads, Form1ListAfterFirstPaint, ::testing::ValuesIn(kListAfterPaint),
                         [](const ::testing::TestParamInfo<ListAfterPaintCase>& c) {
                             return std::string(c.param.what);
                         });

} // namespace
} // namespace talvenor::fakes
