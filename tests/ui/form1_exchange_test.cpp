// The export and the import from the main window, on a real data file with the prompts and
// file dialogs answered by the script: the login password asked again, the export's dialog,
// the plain folder's warning, and an exported archive brought back as new projects.
#include "form1_test_util.h"
#include "support/form1_fixture.h"

#include "ui/main/export_dialog.h"
#include "ui/password/password_rules.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace talvenor::fakes {
namespace {

const QString kExportPassword = QStringLiteral("出口-pass-77");

// Each test starts from a bound data file holding the three projects written in SetUp. The prompts
// object answers every password, path, yes/no and open-files prompt from its queues and records
// each prompt shown, which the tests then count and inspect in order.
class Form1Exchange : public Form1Fixture
{
protected:
    void SetUp() override
    {
        // The names cover CJK, an emoji outside the basic plane, and a slash and colon; the third
        // note is empty. The import test depends on this order, because the added names follow it.
        writeBoundDataFile(
            QList<StoredProject>{{QStringLiteral("甲"), QStringLiteral("甲的记录\r\n第二行")},
                                 {QStringLiteral("笑😀"), QStringLiteral("emoji 🙂 记录")},
                                 {QStringLiteral("a/b:c"), QString()}});
    }
    // The editor menu's item of that object name, chosen.
    static void chooseItem(Form1& form, const char* name)
    {
        // ASSERT_NE returns only from this helper, so a missing action records a failure and the
        // calling test goes on without triggering anything.
        auto* item = form.YODK()->findChild<QAction*>(QString::fromLatin1(name));
        ASSERT_NE(item, nullptr);
        item->trigger();
    }
    // Paths under the fixture's temporary folder, so exportedEntries sees whatever an export wrote
    // there.
    QString inTemp(const QString& name) const { return tempDir.filePath(name); }
    QStringList listed(Form1& form)
    {
        // The combo box's texts in list order; the import test compares them before and after to
        // show new projects are only appended.
        QStringList names;
        for (int i = 0; i < listOf(form)->count(); ++i)
            names << listOf(form)->itemText(i);
        return names;
    }
    // Fills the export's dialog once it is up (the form, both password boxes) and clicks OK.
    static void answerExportDialog(Form1& form, bool archive, const QString& first,
                                   const QString& second, std::function<void()> thenRun = {})
    {
        // The timer fires only once control reaches an event loop, which is the one the export's
        // dialog runs while it is open, so it must be queued before the action is triggered.
        // Because &form is the timer's context, the call is dropped if the form is destroyed
        // first.
        QTimer::singleShot(0, &form, [&form, archive, first, second, thenRun] {
            ExportDialog* dialog = form.exportDialog();
            ASSERT_NE(dialog, nullptr);
            dialog
                ->findChild<QRadioButton*>(archive ? QStringLiteral("exportArchive")
                                                   : QStringLiteral("exportFolder"))
                ->setChecked(true);
            dialog->findChild<QLineEdit*>(QStringLiteral("exportPassword_0"))->setText(first);
            dialog->findChild<QLineEdit*>(QStringLiteral("exportPassword_1"))->setText(second);
            // thenRun runs after the boxes are filled and before the final OK, so a test can click
            // OK itself, check the rejection and refill the boxes.
            if (thenRun)
                thenRun();
            dialog->findChild<QPushButton*>(QStringLiteral("exportOk"))->click();
        });
    }
    // What is in the temporary folder besides the data file set.
    QStringList exportedEntries() const
    {
        // Only names an export could leave are matched: the default name's prefix, archives, .part
        // leftovers and anything starting with out, hidden ones included. The data file set
        // matches none of them, so an empty list means nothing was exported.
        QStringList entries =
            QDir(tempDir.path())
                .entryList(QStringList{QStringLiteral("便签*"), QStringLiteral("*.zip"),
                                       QStringLiteral("*.part"), QStringLiteral("out*")},
                           QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        return entries;
    }
};

TEST_F(Form1Exchange, ExportWithoutTheLoginPasswordExportsNothing)
{
    const struct
    {
        const char* name;
        QString answer;
        bool told; // a message says the password was wrong
    } cases[] = {
        {"wrong password", QStringLiteral("secret78"), true},
        {"cancelled", QString(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset per case, so the counts below see only this form's prompts.
        prompts = ScriptedPrompts();
        Form1 form(services());
        logIn(form);
        prompts.passwordAnswers = {c.answer};
        // Queued but never used. The save-file count of 0 shows the export stopped at the password
        // prompt.
        prompts.pathAnswers = {inTemp(QStringLiteral("out.zip"))};
        chooseItem(form, "YODK_export");
        EXPECT_EQ(prompts.count(QStringLiteral("password")), 1);
        EXPECT_EQ(prompts.count(QStringLiteral("savefile")), 0);
        EXPECT_EQ(prompts.count(QStringLiteral("message")), c.told ? 1 : 0);
        if (c.told) {
            EXPECT_TRUE(prompts.shown.last().text.contains(QStringLiteral("登录密码不正确")));
        }
        EXPECT_EQ(form.exportDialog(), nullptr);
        EXPECT_TRUE(exportedEntries().isEmpty()) << exportedEntries().join(u' ').toStdString();
        // A wrong answer here is not counted as a failed login.
        EXPECT_EQ(form.failedLogins(), 0);
    }
}

TEST_F(Form1Exchange, ArchiveExportedWithCtrlEComesBackAsNewProjects)
{
    Form1 form(services());
    form.show();
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QPlainTextEdit* editor = editorOf(form);

    // Logged out, Ctrl+E asks nothing.
    QTest::keyClick(editor, Qt::Key_E, Qt::ControlModifier);
    EXPECT_TRUE(prompts.shown.isEmpty());

    logIn(form);
    ASSERT_EQ(form.currentProject(), QStringLiteral("甲"));
    // An unsaved edit. Export must store it first, as the textDirty check and the imported copy's
    // text ending in it both show.
    typeAtEnd(form, QStringLiteral("，刚输入"));
    ASSERT_TRUE(form.textDirty());
    // Given without an extension; the archive is expected at this path plus .zip.
    const QString archive = inTemp(QStringLiteral("out"));
    prompts.passwordAnswers = {QStringLiteral("secret77")};
    prompts.pathAnswers = {archive};
    // The two boxes differ first: the dialog stays, says so and empties them.
    answerExportDialog(form, true, kExportPassword, kExportPassword + u'x', [&form] {
        ExportDialog* dialog = form.exportDialog();
        dialog->findChild<QPushButton*>(QStringLiteral("exportOk"))->click();
        EXPECT_EQ(dialog->ruleMessage(), kRepetitionDiffersMessage);
        EXPECT_TRUE(
            dialog->findChild<QLineEdit*>(QStringLiteral("exportPassword_0"))->text().isEmpty());
        dialog->findChild<QLineEdit*>(QStringLiteral("exportPassword_0"))->setText(kExportPassword);
        dialog->findChild<QLineEdit*>(QStringLiteral("exportPassword_1"))->setText(kExportPassword);
    });
    QTest::keyClick(editor, Qt::Key_E, Qt::ControlModifier);

    ASSERT_EQ(prompts.count(QStringLiteral("savefile")), 1);
    // shown[0] is the password prompt and shown[1] the save dialog, whose suggested path ends in
    // the default archive name.
    EXPECT_TRUE(prompts.shown[1].defaultText.endsWith(QStringLiteral("/便签导出-2026-03-07.zip")));
    EXPECT_EQ(prompts.shown.last().title, QStringLiteral(" 导出完成！"));
    EXPECT_FALSE(form.textDirty()); // the edit was stored first
    ASSERT_TRUE(QFile::exists(archive + QStringLiteral(".zip")));
    // Only read and write for the file's owner, with no group or other bits.
    EXPECT_EQ(QFile::permissions(archive + QStringLiteral(".zip")),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                  QFileDevice::WriteUser);
    // Exactly one entry, so no .part or other temporary file is left behind.
    EXPECT_EQ(exportedEntries(), QStringList{QStringLiteral("out.zip")});

    // A wrong archive password writes nothing.
    const QStringList before = listed(form);
    // One open-files dialog, answered with a single file.
    prompts.openFilesAnswers = {{archive + QStringLiteral(".zip")}};
    prompts.passwordAnswers = {QStringLiteral("wrong-pass-1")};
    chooseItem(form, "YODK_import");
    EXPECT_EQ(prompts.shown.last().title, QStringLiteral(" 导入失败！"));
    EXPECT_EQ(listed(form), before);
    // The data file still holds only the three original projects.
    EXPECT_EQ(storedProjectNames(files.dataFile()).size(), 3);

    prompts.openFilesAnswers = {{archive + QStringLiteral(".zip")}};
    prompts.passwordAnswers = {kExportPassword};
    chooseItem(form, "YODK_import");
    EXPECT_EQ(prompts.shown.last().title, QStringLiteral(" 导入完成！"));
    // Clashing names get " (2)". The slash and colon become underscores, and that name, clashing
    // with nothing, gets no suffix.
    const QStringList added{QStringLiteral("甲 (2)"), QStringLiteral("笑😀 (2)"),
                            QStringLiteral("a_b_c")};
    EXPECT_EQ(listed(form), before + added);
    EXPECT_EQ(form.currentProject(), QStringLiteral("甲")); // the note shown stays shown
    EXPECT_EQ(listOf(form)->currentText(), QStringLiteral("甲"));
    EXPECT_EQ(storedNote(added[0]), QStringLiteral("甲的记录\r\n第二行，刚输入"));
    EXPECT_EQ(storedNote(added[1]), QStringLiteral("emoji 🙂 记录"));
    EXPECT_EQ(storedNote(added[2]), QString());
    // Index 4 is the second imported project: the originals fill 0–2 and 甲 (2) is 3.
    pickProject(form, 4);
    EXPECT_EQ(form.editorText(), QStringLiteral("emoji 🙂 记录"));
    EXPECT_TRUE(form.sessionInvariantsHold());
}

TEST_F(Form1Exchange, AnExistingFileIsReplacedOnlyAfterYes)
{
    const QString archive = inTemp(QStringLiteral("out.zip"));
    // Each round rewrites the old file first, so both answers start from the same existing
    // archive.
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        QFile old(archive);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
        old.write("an older file");
        old.close();
        prompts = ScriptedPrompts();
        Form1 form(services());
        logIn(form);
        prompts.passwordAnswers = {QStringLiteral("secret77")};
        prompts.pathAnswers = {archive};
        prompts.yesNoAnswers = {yes};
        answerExportDialog(form, true, kExportPassword, kExportPassword);
        chooseItem(form, "YODK_export");
        ASSERT_EQ(prompts.count(QStringLiteral("yesno")), 1);
        // The replace question comes third, after the password prompt and the save dialog, and
        // defaults to No.
        EXPECT_EQ(prompts.shown[2].defaultText, QStringLiteral("否"));
        ASSERT_TRUE(old.open(QIODevice::ReadOnly));
        EXPECT_EQ(old.readAll().startsWith("an older file"), !yes);
        old.close();
        // After No the export ends with a different notice instead of the completion title.
        EXPECT_EQ(prompts.shown.last().title,
                  yes ? QStringLiteral(" 导出完成！") : QStringLiteral(" 导出提示！"));
    }
}

TEST_F(Form1Exchange, PlainFolderOnlyAfterTheWarningIsAnsweredYes)
{
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        prompts = ScriptedPrompts();
        Form1 form(services());
        logIn(form);
        // A separate folder per round, so the No round's folder can be shown never to exist.
        const QString folder = inTemp(yes ? QStringLiteral("out-yes") : QStringLiteral("out-no"));
        prompts.passwordAnswers = {QStringLiteral("secret77")};
        prompts.yesNoAnswers = {yes};
        prompts.pathAnswers = {folder};
        answerExportDialog(form, false, QString(), QString());
        chooseItem(form, "YODK_export");
        ASSERT_EQ(prompts.count(QStringLiteral("yesno")), 1);
        // For the folder form the warning is asked second, right after the password and before any
        // place is chosen.
        EXPECT_EQ(prompts.shown[1].defaultText, QStringLiteral("否")); // No is the default
        EXPECT_TRUE(prompts.shown[1].text.contains(QStringLiteral("没有加密")));
        // The folder dialog appears only after Yes. After No the export stops before asking for a
        // place.
        EXPECT_EQ(prompts.count(QStringLiteral("newfolder")), yes ? 1 : 0);
        EXPECT_EQ(QFile::exists(folder), yes);
        if (!yes)
            continue;
        struct stat st = {};
        ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
        // The mask keeps only permission bits. 0700 leaves the folder to its owner alone.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        // One file per project, named after it; read back as UTF-8, the text keeps its CRLF.
        QFile file(folder + QStringLiteral("/甲.txt"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(file.readAll()), QStringLiteral("甲的记录\r\n第二行"));
        // Three files, so the empty note is written too.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 3);
    }
}

} // namespace
} // namespace talvenor::fakes
