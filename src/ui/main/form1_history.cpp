// The editor menu's way back: the dated copies of the data file, listed by day, one opened
// read-only in a window of its own, and a note of it brought back as a new project.
#include "ui/main/form1.h"

#include "crypto/wipe.h"
#include "ui/main/history_window.h"
#include "ui/main/notices.h"

#include <QComboBox>

namespace talvenor {

void Form1::openHistoryCopy()
{
    // Logged in only: the copies hold the notes, and the window opens them with this
    // login's key.
    if (!isLoginValid() || isLockedForGood())
        return;
    if (!m_historyWindow) {
        HistoryWindow::Host host;
        host.available = [this] { return isLoginValid() && !isLockedForGood(); };
        host.copies = [this] { return listDatedCopies(m_services.files); };
        host.machineCode = [this] {
            return m_services.machine ? m_services.machine->machineCode() : QString();
        };
        host.loginPasswordCheck = [this] { return m_LoginPasswordCheck; };
        host.loginPassphrase = [this] { return m_codec.txtPassword; };
        host.restore = [this](const QString& projectName, const QString& plainText) {
            return restoreFromHistory(m_historyEpoch, projectName, plainText);
        };
        m_historyWindow = new HistoryWindow(std::move(host), this);
    }
    m_historyEpoch = m_sessionEpoch;
    m_historyWindow->showDays();
}

HistoryWindow* Form1::historyWindow() const
{
    return m_historyWindow;
}

void Form1::closeHistoryWindow()
{
    if (m_historyWindow)
        m_historyWindow->clearAndHide();
}

QString Form1::restoreFromHistory(uint64_t epoch, const QString& projectName,
                                  const QString& plainText)
{
    // A window left from before a lock, or a session that may not write: nothing happens.
    if (!stillAllowed(epoch, SessionAction::ChangeData))
        return QString();
    if (!awaitWritable() || !stillAllowed(epoch, SessionAction::ChangeData))
        return QStringLiteral("现在不能写入数据文件：没有恢复任何内容。");
    std::optional<QString> sealed = sealText(plainText, m_codec.txtPassword);
    if (!sealed)
        return QStringLiteral("项目【%1】的记录无法加密（太长），没有恢复。").arg(projectName);

    // The first free name of "<name>（恢复）", "<name>（恢复）2", "<name>（恢复）3"…: a
    // listed name, or a row the file has already, is taken.
    const QString base = projectName + QStringLiteral("（恢复）");
    QString answer;
    for (int number = 1;; ++number) {
        const QString name = number == 1 ? base : base + QString::number(number);
        if (m_Combo1->findText(name, Qt::MatchFixedString | Qt::MatchCaseSensitive) >= 0)
            continue;
        const AddResult added = noteFile().addProject(name, *sealed);
        if (added.outcome == AddOutcome::AlreadyThere)
            continue;
        if (added.outcome == AddOutcome::Failed) {
            answer = QStringLiteral("项目【%1】未能写入数据文件，没有恢复：%2。\n详细信息：%3")
                         .arg(name, engineFailureInWords(added.status), added.status.error);
            break;
        }
        {
            // Listed at the end, as the file keeps it; the note in the editor stays.
            const QSignalBlocker block(m_Combo1);
            m_Combo1->addItem(name);
        }
        answer = QStringLiteral("已恢复为新项目【%1】，可在项目列表中选择它。").arg(name);
        break;
    }
    wipeText(*sealed);
    return answer;
}

} // namespace talvenor
