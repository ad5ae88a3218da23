// Saving the current note (SaveCurrentRecord) and the project switch that runs whenever an
// entry of the project list is selected, by the user or by the program.
#include "ui/main/form1.h"

#include "ui/main/form1_internal.h"
#include "ui/main/notices.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>

namespace talvenor {

Form1::SaveOutcome Form1::writeCurrentRecord(DbResult* error)
{
    // An autosave still writing goes first, so this newer text is the one that stays.
    settleAutosave(false);
    // Nothing is written before this start's backup, nor ever to a file found damaged.
    if (!awaitWritable()) {
        *error = givenUpFailure();
        return SaveOutcome::Failed;
    }
    m_codec.PS_mima = editorText();
    // The codec leaves its buffer as it was when it cannot seal (a note too long for the
    // stored form, or no passphrase): plain note text never goes into the data file.
    if (!EncryptRecordText(m_codec)) {
        m_codec.PS_mima.clear();
        return SaveOutcome::NotSealed;
    }
    if (!m_db || !m_db->stillOnItsFile()) {
        // The connection may have been given up (for the password dialog), or the file it
        // opened replaced under its name by another program: the edit is stored in the file
        // the name holds now, through a connection of its own, never into the file that
        // was replaced (nobody would ever read it again).
        auto connection = std::make_unique<Connection>();
        if (const DbResult opened = connection->open(m_services.files.dataFile()); !opened) {
            *error = opened;
            return SaveOutcome::Failed;
        }
        m_db = std::move(connection);
    }
    // A save never creates a row, so a deleted project stays deleted; of several rows of
    // the name only the first, the one the load read, is written.
    const WriteResult saved = noteFile().saveNote(m_CoboTXT, m_codec.PS_mima);
    switch (saved.outcome) {
    case WriteOutcome::Written:
        return SaveOutcome::Written;
    case WriteOutcome::NoRow:
        return SaveOutcome::NoRow;
    case WriteOutcome::Failed:
        break;
    }
    *error = saved.status;
    return SaveOutcome::Failed;
}

QString Form1::unsavedMessage(SaveOutcome outcome, const DbResult& error) const
{
    if (outcome == SaveOutcome::NotSealed) {
        return QStringLiteral("项目【%1】的记录过长，无法加密保存，未写入数据文件。\r\n"
                              "修改仍保留在编辑窗口中，请删减内容后再切换项目或退出。")
            .arg(m_CoboTXT);
    }
    // What failed in plain words first; the engine's own text follows as the detail.
    QString text = QStringLiteral("项目【%1】的修改未能写入数据文件：%2。\r\n"
                                  "修改仍保留在编辑窗口中，请稍后再切换项目或退出。")
                       .arg(m_CoboTXT, engineFailureInWords(error));
    if (!error.error.isEmpty())
        text += QStringLiteral("\r\n\r\n详细信息：") + error.error;
    return text;
}

bool Form1::settlePendingEdit(Settle how)
{
    if (!m_TextDirty || !allows(SessionAction::StoreNote))
        return true;
    if (how == Settle::Ask)
        return SaveCurrentRecord();
    DbResult error = DbResult::success();
    const SaveOutcome outcome = writeCurrentRecord(&error);
    if (outcome != SaveOutcome::Written && outcome != SaveOutcome::NoRow)
        return false;
    m_TextDirty = false;
    return true;
}

bool Form1::SaveCurrentRecord()
{
    DbResult error = DbResult::success();
    const SaveOutcome outcome = writeCurrentRecord(&error);
    if (outcome == SaveOutcome::Written || outcome == SaveOutcome::NoRow) {
        m_TextDirty = false;
        return true;
    }
    // Nothing reached the disk: the edit stays in the editor and stays marked unsaved.
    m_services.prompts->showMessage(this, QStringLiteral(" 保存失败！"),
                                    unsavedMessage(outcome, error));
    return false;
}

void Form1::restoreListSelection()
{
    const QSignalBlocker block(m_Combo1);
    m_Combo1->setCurrentIndex(
        m_Combo1->findText(m_CoboTXT, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

bool Form1::Combo1_Click()
{
    // CoboTXT still names the project being left, so its text is stored under its own name.
    if (!settlePendingEdit(Settle::Ask)) {
        // Loading the new project would replace the unsaved text: stay on this one.
        restoreListSelection();
        return false;
    }
    if (isLoggedOut())
        m_Pss0->setFocus();
    if (isLoginValid()) {
        JHrwP1ThenCaretToEnd();
        m_unTXT->setFocus();
        const QString placeholder = QStringLiteral("未初始化");
        if (m_unTXT->document()->characterCount() - 1 == placeholder.size() &&
            m_unTXT->toPlainText() == placeholder) {
            setEditorText(QString());
            m_unTXT->setFocus();
        }
    }
    m_TextDirty = false;
    return true;
}

bool Form1::selectProject(int index)
{
    if (index < 0 || index >= m_Combo1->count())
        return false;
    {
        const QSignalBlocker block(m_Combo1);
        m_Combo1->setCurrentIndex(index);
    }
    return Combo1_Click();
}

} // namespace talvenor
