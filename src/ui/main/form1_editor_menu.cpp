// The editor's right-click menu (YODK) and its commands: add a project, delete the current
// one, edit the window title, restore the start-of-run data file into read-only mode, and
// log out.
#include "ui/main/form1.h"

#include "ui/main/form1_internal.h"
#include "ui/main/notices.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>

namespace talvenor {

void Form1::buildEditorMenu()
{
    static const char* const kCaptions[] = {
        "新增一个项目类别", "删除当前项目", "-", "编辑主程序窗口信息", "-",
        "还原上一次记录",   "退  出",
    };
    m_YODK = new QMenu(QStringLiteral("右键窗口菜单"), this);
    m_YODK->setObjectName(QStringLiteral("YODK"));
    for (int i = 0; i < 7; ++i) {
        const QString caption = QString::fromUtf8(kCaptions[i]);
        // A "-" item is a separator line; its text would be drawn beside the line.
        const bool separator = caption == QLatin1String("-");
        auto* action = new QAction(separator ? QString() : caption, m_YODK);
        action->setObjectName(QStringLiteral("YODKp_%1").arg(i));
        if (separator)
            action->setSeparator(true);
        else
            connect(action, &QAction::triggered, this, [this, i] { YODKp_Click(i); });
        m_YODK->addAction(action);
    }
    addNoteExchangeItems();
}

void Form1::addNoteExchangeItems()
{
    // Ahead of "退  出": the way out (export), the way in (import) and the way back (the
    // dated copies), each for a logged-in user only.
    QAction* exitItem = m_YODK->actions().constLast();
    const auto add = [&](const char* caption, const char* name, void (Form1::*slot)()) {
        auto* action = new QAction(QString::fromUtf8(caption), m_YODK);
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, slot);
        m_YODK->insertAction(exitItem, action);
        return action;
    };
    add("导出全部记录…", "YODK_export", &Form1::exportAllNotes)
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    add("导入文本文件…", "YODK_import", &Form1::importTextFiles);
    add("打开历史备份…", "YODK_history", &Form1::openHistoryCopy);
    auto* line = new QAction(m_YODK);
    line->setSeparator(true);
    m_YODK->insertAction(exitItem, line);
}

void Form1::YODKp_Click(int Index)
{
    if (!allows(SessionAction::LogOut))
        return; // logged out
    if (editorShowsWelcomeNotice())
        setEditorText(QString());

    switch (Index) {
    case 0:
        if (allows(SessionAction::ChangeData))
            addProject();
        break;
    case 1:
        if (allows(SessionAction::ChangeData))
            deleteProject();
        break;
    case 3:
        if (allows(SessionAction::ChangeData))
            editTitle();
        break;
    case 5:
        if (allows(SessionAction::ChangeData))
            restoreStartState();
        break;
    case 6:
        logOut();
        break;
    default:
        break;
    }
}

void Form1::addProject()
{
    const uint64_t epoch = m_sessionEpoch;
    const QString name =
        m_services.prompts->askText(this, QStringLiteral("请在下面输入一个项目类别名称："),
                                    QStringLiteral("新增项目"), QStringLiteral("默认值"));
    // A name answered after a lock adds nothing: the key that would seal its note is gone.
    if (name.isEmpty() || !stillAllowed(epoch, SessionAction::ChangeData))
        return;

    // A name already listed is opened (saving the note left) and stays shown: nothing is
    // added. The list is searched, not walked entry by entry through the switch, which
    // would open every note of 100,000 projects in turn.
    if (const int listed = m_Combo1->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
        listed >= 0) {
        (void)selectProject(listed); // a note left unsaved stays in the editor, as it is
        return;
    }

    {
        const QSignalBlocker block(m_Combo1);
        m_Combo1->addItem(name);
    }
    const int added = m_Combo1->count() - 1;
    if (!selectProject(added) || !stillAllowed(epoch, SessionAction::ChangeData)) {
        const QSignalBlocker block(m_Combo1);
        m_Combo1->removeItem(added);
        return;
    }

    // The new project's first record is its welcome notice, sealed. The notice reaches the
    // editor only by loading the new row: shown earlier, it would stand in the editor under
    // the name of the project shown before, and a failure here would leave it to be saved
    // over that project's note.
    const QString plain = welcomeNotice(name);
    m_codec.PS_mima = plain;
    const bool sealed = EncryptRecordText(m_codec);

    bool hasRow = false;
    DbResult error = DbResult::success();
    if (sealed && !awaitWritable())
        error = givenUpFailure();
    else if (sealed) { // only ever insert a sealed note
        // A row of that name already there (written by another program meanwhile) is the
        // project's row: nothing is added, and it is loaded as it is.
        const AddResult stored = noteFile().addProject(name, m_codec.PS_mima);
        hasRow = stored.outcome != AddOutcome::Failed;
        error = stored.status;
    }
    m_codec.PS_mima.clear();
    if (!hasRow) {
        // Without a row nothing typed under this name could ever be stored: take it off the
        // list; the project shown before stays shown, as it was.
        m_services.prompts->showMessage(
            this, QStringLiteral(" 新增项目失败！"),
            QStringLiteral("项目【%1】未能写入数据文件，没有新增：%2。")
                    .arg(name,
                         error.ok ? QStringLiteral("记录无法加密") : engineFailureInWords(error)) +
                (error.ok ? QString() : QStringLiteral("\r\n\r\n详细信息：") + error.error));
        {
            const QSignalBlocker block(m_Combo1);
            m_Combo1->removeItem(added);
        }
        restoreListSelection();
        return;
    }
    JHrwP1();
    if (m_CoboTXT != name && m_session == SessionState::LoggedIn) {
        // The row is there but could not be opened: the editor still holds the project shown
        // before, under its own name; the list shows that one again.
        restoreListSelection();
        m_services.prompts->showMessage(
            this, QStringLiteral(" 新增项目提示！"),
            QStringLiteral("项目【%1】已写入数据文件，但未能打开。\r\n"
                           "编辑窗口仍显示项目【%2】；请稍后在项目列表中选择新项目。")
                .arg(name, m_CoboTXT));
    }
}

void Form1::deleteProject()
{
    const QString name = m_Combo1->currentText();
    const uint64_t epoch = m_sessionEpoch;
    const bool confirmed = m_services.prompts->askYesNo(
        this, QStringLiteral(" 删除项目提示！"),
        QStringLiteral("确定删除") + QStringLiteral(" 【") + name + QStringLiteral("】 ") +
            QStringLiteral(
                "该项目吗？如需重新建项目请先备份资料信息！按 “是” 确认删除、否则请选 “否”！"));
    // An answer given after a lock never deletes: the window is no longer the user's.
    if (!stillAllowed(epoch, SessionAction::ChangeData))
        return;
    if (confirmed) {
        // Only a delete that happened changes the list and the editor: when the file refuses
        // it, the project, its note and any unsaved edit stay exactly as they are.
        // A project without a row (gone already) leaves the list as a deleted one does.
        const DbResult outcome =
            awaitWritable() ? noteFile().deleteProject(name).status : givenUpFailure();
        if (!outcome) {
            m_services.prompts->showMessage(
                this, QStringLiteral(" 删除项目失败！"),
                QStringLiteral("项目【%1】未能删除：%2。\r\n项目和编辑窗口中的内容都保持不变。")
                        .arg(name, engineFailureInWords(outcome)) +
                    QStringLiteral("\r\n\r\n详细信息：") + outcome.error);
            return;
        }
        const int position = m_Combo1->currentIndex();
        m_Text2 = QString::number(position);
        {
            const QSignalBlocker block(m_Combo1);
            m_Combo1->removeItem(position);
            m_Combo1->setCurrentIndex(-1);
        }
        // The switch still names the deleted project as the one left: its save finds no
        // row and stores nothing. Past the end there is nothing to select.
        selectProject(static_cast<int>(leadingNumber(m_Text2)));
    }
    if (m_Combo1->currentText().isEmpty()) {
        selectProject(0);
        // Only an empty list gets the notice; a switch that failed leaves the note shown.
        if (m_Combo1->count() == 0) {
            setEditorText(emptyListNotice());
            m_TextDirty = false; // a notice, never a note
            m_Command2->setEnabled(false);
        }
    }
}

void Form1::editTitle()
{
    const uint64_t epoch = m_sessionEpoch;
    const QString answer =
        m_services.prompts->askText(this, QStringLiteral("请在下面输入一个新窗口名称："),
                                    QStringLiteral("修改窗口信息"), windowTitle());
    if (answer.isEmpty() || !stillAllowed(epoch, SessionAction::ChangeData))
        return;
    // The caption changes also when the title could not be stored.
    if (awaitWritable())
        (void)noteFile().storeTitle(answer);
    setWindowTitle(answer);
}

void Form1::restoreStartState()
{
    // The restore goes back to the state at this start only. Without this start's backup
    // the one on disk is older: going back to it would drop this run and more.
    awaitStartBackup();
    const uint64_t epoch = m_sessionEpoch;
    if (!m_startBackupTaken) {
        const FolderSafety safety = folderSafety(m_services.files.dataFolder);
        const QString why =
            safety == FolderSafety::OtherOwner || safety == FolderSafety::OthersWrite
                ? QStringLiteral("（备份文件夹属于其他用户或其他人可以写入）")
                : QString();
        m_services.prompts->showMessage(
            this, QStringLiteral(" 无法还原！"),
            QStringLiteral("本次启动时没能备份数据文件%1，没有本次软件开启前的备份可以还原。\r\n"
                           "数据文件没有被改动。")
                .arg(why));
        return;
    }
    // The password dialog keeps a connection of its own to the data file, which may not be
    // replaced under it: nothing changes while it is open.
    if (m_form2) {
        m_services.prompts->showMessage(
            this, QStringLiteral(" 无法还原！"),
            QStringLiteral("密码窗口正在使用数据文件，现在不能还原。\r\n"
                           "请先关闭密码窗口再还原。数据文件和备份都没有被改动。"));
        return;
    }
    if (!m_services.prompts->askYesNo(
            this, QStringLiteral(" 警告提示！"),
            QStringLiteral(
                "你将还原至本次软件开启前状态，如果你误删除项目请点“是”、否则请选 “否”！")) ||
        !stillAllowed(epoch, SessionAction::ChangeData) || m_form2)
        return;
    if (m_db)
        m_db->close();
    if (const DbResult restored = restoreDataFile(m_services.files); !restored) {
        // Nothing was replaced: the window goes on as it was, with its connection again, and
        // the backup stays the state of this start for a later try.
        auto connection = std::make_unique<Connection>();
        (void)connection->open(m_services.files.dataFile());
        m_db = std::move(connection);
        m_services.prompts->showMessage(
            this, QStringLiteral(" 无法还原！"),
            QStringLiteral("数据文件未能还原至本次软件开启前的状态：%1。\r\n"
                           "数据文件和备份都没有被改动，编辑窗口中的内容保持不变。"
                           "\r\n\r\n详细信息：%2")
                .arg(engineFailureInWords(restored), restored.error));
        return;
    }
    {
        const QSignalBlocker block(m_Combo1);
        m_Combo1->clear();
    }
    // The login stays as it was; the load only re-reads the (restored) file.
    Form_Load();
    m_codec.txtPassword = m_Pss1;
    setSession(m_session, true);
    setEditorText(QString());
    // Nothing the reload put into the editor is the note of a project.
    startFreshUndoHistory();
    setEditorText(safeModeNotice(now()));
    setWindowTitle(windowTitle() + QStringLiteral("（只读模式）"));
}

void Form1::logOut()
{
    if (isProtected()) {
        // Read-only or bound elsewhere: nothing may be written, not even by the close.
        m_services.ender->endNow();
        return;
    }
    if (isLoggedOut())
        return;
    const uint64_t epoch = m_sessionEpoch;
    if (!settlePendingEdit(Settle::Ask) || m_sessionEpoch != epoch)
        return; // the note could not be stored: stay logged in with it
    closeLogin(logoutNotice(now()));
}

} // namespace talvenor
