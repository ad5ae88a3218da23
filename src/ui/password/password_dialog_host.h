// What the password dialog needs of the main window, and no more: the stored password
// check, the passphrase in use, and the window steps around a password change. The
// dialog never touches the main window's connection or codec.
#pragma once

#include <QString>

namespace talvenor {

class PasswordDialogHost
{
public:
    virtual ~PasswordDialogHost() = default;

    // The PasswordCheck the data file carried at login (Pss(3)); the current password is
    // verified against it.
    virtual QString storedPasswordCheck() const = 0;
    // The main window keeps the passphrase in use as its copy (Pss(1) := txtPassword) and
    // returns it: the passphrase the notes are sealed under now.
    virtual QString takeRecordPassphrase() = 0;

    // A password change is about to re-key the data file under newPassphrase. The main
    // window stores a pending edit first (under the passphrase in use), shows notice and
    // from now on writes nothing to the data file and switches no project; it keeps no copy
    // of newPassphrase (the dialog holds it, and finishPasswordChange hands over the
    // passphrase in use once the change has ended). Returns
    // false when a pending edit could not be stored: nothing else has changed then, and
    // the change must not go on (it would drop that edit).
    virtual bool beginPasswordChange(const QString& newPassphrase, const QString& notice) = 0;
    // The project whose note is being converted, shown in the list without a switch.
    virtual void showProjectBeingConverted(const QString& projectName) = 0;
    // The change has ended, done or refused: the note area shows message, the codec keeps
    // passphraseInUse (the one the notes are sealed under now), and the window stays
    // locked for good until the program ends.
    virtual void finishPasswordChange(const QString& message, const QString& passphraseInUse) = 0;

    // The dialog closed in the change or migration mode: the redo button is enabled again.
    virtual void passwordDialogClosed() = 0;

    // The first-password dialog is being left without a password: the main window hides
    // and gives its connection to the data file up, so the file may be deleted.
    virtual void leaveForInitialExit() = 0;
};

} // namespace talvenor
