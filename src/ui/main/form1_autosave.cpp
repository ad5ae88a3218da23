// The autosave: a pending edit is stored by itself a moment after typing pauses and at
// least every half minute while it goes on, so a crash or a power cut loses little. The
// text is sealed on the user-interface thread and written on a thread of its own.
#include "ui/main/form1.h"

#include "ui/main/form1_internal.h"

#include <QTimer>

#include <chrono>
#include <utility>

namespace talvenor {

void Form1::armAutosave()
{
    if (!m_autosavePause) {
        m_autosavePause = new QTimer(this);
        m_autosavePause->setObjectName(QStringLiteral("AutosavePause"));
        m_autosavePause->setSingleShot(true);
        // Precise: a coarse timer may fire 5 % late, and the pause is a promise too.
        m_autosavePause->setTimerType(Qt::PreciseTimer);
        m_autosavePause->setInterval(kAutosavePauseMs);
        connect(m_autosavePause, &QTimer::timeout, this, &Form1::autosaveNow);
        m_autosaveLongest = new QTimer(this);
        m_autosaveLongest->setObjectName(QStringLiteral("AutosaveLongest"));
        m_autosaveLongest->setSingleShot(true);
        m_autosaveLongest->setTimerType(Qt::PreciseTimer);
        m_autosaveLongest->setInterval(kAutosaveLongestMs);
        connect(m_autosaveLongest, &QTimer::timeout, this, &Form1::autosaveNow);
    }
    ++m_editRevision;
    // Every keystroke moves the pause on; the longest wait runs from the first unsaved one.
    m_autosavePause->start();
    if (!m_autosaveLongest->isActive())
        m_autosaveLongest->start();
}

void Form1::autosaveNow()
{
    if (m_autosavePause) {
        m_autosavePause->stop();
        m_autosaveLongest->stop();
    }
    if (!m_TextDirty || !allows(SessionAction::StoreNote))
        return;
    // One write at a time, and typing never waits for one: while the last is still on the
    // disk, this one comes as soon as that write ends, not a whole pause later.
    if (m_autosaveJob.valid() &&
        m_autosaveJob.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        m_autosaveAfterWrite = true;
        return;
    }
    settleAutosave(false); // its outcome may clear the edit
    // A file found damaged is never written; the user was told when it was found.
    if (!m_TextDirty || writesRefused())
        return;
    const std::optional<QString> sealed = sealText(editorText(), m_codec.txtPassword);
    if (!sealed)
        return; // too long to seal: the switch and the close say so, the edit stays here
    const FileSet files = m_services.files;
    const QString project = m_CoboTXT;
    const uint64_t revision = m_editRevision;
    const uint64_t epoch = m_sessionEpoch;
    const QString stored = *sealed; // cipher text only crosses to the thread
    // The thread waits for this start's check and backup when they still run.
    const std::shared_future<StartBackupOutcome> startWork = m_startBackupJob;
    m_autosaveJob = writeInOrder<AutosaveOutcome>(
        m_lastBackgroundWrite, [this, files, project, revision, epoch, stored, startWork] {
            AutosaveOutcome outcome;
            outcome.revision = revision;
            outcome.epoch = epoch;
            outcome.project = project;
            SealedEdit edit;
            edit.project = project;
            edit.sealed = QStringList{stored};
            outcome.result = storeSealedEdit(files, edit, &outcome.noRow, startWork);
            // The window's destructor waits for this thread, so the window is still there.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    settleAutosave();
                    if (std::exchange(m_autosaveAfterWrite, false))
                        autosaveNow();
                },
                Qt::QueuedConnection);
            return outcome;
        });
}

void Form1::settleAutosave(bool tellFailure)
{
    if (!m_autosaveJob.valid())
        return;
    const AutosaveOutcome outcome = m_autosaveJob.get();
    // Written while the same login is open, of the project still shown, and nothing typed
    // since: the edit is in the file.
    const bool current = outcome.epoch == m_sessionEpoch && outcome.project == m_CoboTXT;
    if (outcome.result.ok) {
        m_autosaveFailureTold = false;
        if (current && outcome.revision == m_editRevision)
            m_TextDirty = false;
        return;
    }
    // The edit stays pending; the next pause tries again. Told once per failing stretch,
    // not at every pause, and never after the login it was typed in has ended.
    // A file found damaged was told of when it was found.
    if (!tellFailure || !current || m_autosaveFailureTold || !m_TextDirty || writesRefused())
        return;
    m_autosaveFailureTold = true;
    m_services.prompts->showMessage(this, QStringLiteral(" 保存失败！"),
                                    unsavedMessage(SaveOutcome::Failed, outcome.result) +
                                        QStringLiteral("\r\n\r\n（自动保存）"));
}

} // namespace talvenor
