// Ending a login (closeLogin: the log-out, the idle lock, the desktop's lock) and what it
// leaves in memory: nothing that opens a note. The record passphrase's copies, the codec's
// buffer, the undo history, the password box and the clipboard the program filled are wiped
// and emptied; the next login derives the keys again from the typed password.
#include "ui/main/form1.h"

#include "crypto/wipe.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>

namespace talvenor {

void Form1::forgetSecrets()
{
    // Pss(1) and txtPassword hold the record passphrase, PS_mima the last note sealed or
    // opened.
    wipeText(m_Pss1);
    wipeText(m_codec.txtPassword);
    wipeText(m_codec.PS_mima);
    m_undo.clear();
    // setText, unlike clear, also drops the box's own undo steps, which keep every
    // character typed.
    m_Pss0->setText(QString());

    // What the user copied from the note stays on the clipboard and in the X11 selection
    // only while the program itself serves them; another program's copy is not ours.
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    if (clipboard->ownsClipboard())
        clipboard->clear(QClipboard::Clipboard);
    if (clipboard->supportsSelection() && clipboard->ownsSelection())
        clipboard->clear(QClipboard::Selection);
}

void Form1::closeLogin(const QString& notice)
{
    closeEverythingOpen();
    m_LoginPasswordCheck.clear();
    setSession(SessionState::LoggedOut, m_protected);
    forgetOpenNote();
    forgetSecrets();
    // forgetSecrets emptied the password box of the login's 24 asterisks: a password typed
    // after them would be refused as wrong (and counted), so the user meets an empty box.
    setEditorText(notice);
    m_Pss0->setFocus();
}

} // namespace talvenor
