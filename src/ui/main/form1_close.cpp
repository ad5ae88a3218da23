// Closing the main window: a close by the user while logged in stores the current note and
// compacts the data file before the program ends; in every other state it ends at once. A
// close nobody confirmed (session end, a request to stop) stores a pending edit and ends.
#include "ui/main/form1.h"

#include "ui/main/notices.h"

namespace talvenor {

bool Form1::Form_QueryUnload(bool userClose)
{
    if (!userClose) {
        // The desktop session ends or the program is asked to stop: nobody waits for a
        // compaction, but an edit of a valid login is not thrown away.
        savePendingEdit();
        return false;
    }

    // An edit the lock sealed and could not store is tried once more; ending drops it, so
    // the user decides when it still cannot be stored.
    if (!storeSealedEditNow()) {
        const uint64_t epoch = m_sessionEpoch;
        const bool endAnyway = m_services.prompts->askYesNo(
            this, QStringLiteral(" 保存失败！"),
            sealedEditUnstoredQuestion(m_sealedEdit->project, m_sealedEdit->failure));
        if (!endAnyway || m_sessionEpoch != epoch)
            return true;
    }

    // A file found damaged after the login keeps an unsaved edit in the editor only: the
    // user decides whether it may go.
    if (writesRefused() && m_TextDirty && !isLoggedOut()) {
        const uint64_t epoch = m_sessionEpoch;
        const bool endAnyway =
            m_services.prompts->askYesNo(this, QStringLiteral(" 保存失败！"),
                                         unsavedMessage(SaveOutcome::Failed, givenUpFailure()) +
                                             QStringLiteral("\r\n\r\n仍要退出程序吗？"));
        if (!endAnyway || m_sessionEpoch != epoch)
            return true;
    }
    // The window stays; the program ends below instead.
    if (isProtected() || isLockedForGood()) {
        m_services.ender->endNow();
        return true;
    }
    if (isLoginValid()) {
        hide();
        // Written whether or not it changed since the last save.
        DbResult error = DbResult::success();
        const SaveOutcome outcome = writeCurrentRecord(&error);
        if (outcome == SaveOutcome::Failed || outcome == SaveOutcome::NotSealed) {
            // Ending now would lose the edit: the user decides, with the window back.
            show();
            const uint64_t epoch = m_sessionEpoch;
            const bool endAnyway = m_services.prompts->askYesNo(
                this, QStringLiteral(" 保存失败！"),
                unsavedMessage(outcome, error) + QStringLiteral("\r\n\r\n仍要退出程序吗？"));
            // A lock while the question was up sealed the edit and closed the login.
            if (!endAnyway || m_sessionEpoch != epoch)
                return true;
            hide();
        } else {
            m_TextDirty = false;
        }
        if (m_db)
            m_db->close();
        // The data file is replaced only by a complete compacted copy, and never one that
        // was found damaged.
        if (awaitWritable())
            (void)compactDataFile(m_services.files);
    }
    m_services.ender->endNow();
    return true;
}

void Form1::savePendingEdit()
{
    // Nobody is asked: the session or the process is going away.
    (void)settlePendingEdit(Settle::Quiet);
    (void)storeSealedEditNow();
}

void Form1::endOnStopRequest()
{
    savePendingEdit();
    m_services.ender->endNow();
}

} // namespace talvenor
