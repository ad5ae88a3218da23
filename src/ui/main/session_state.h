// The main window's session as one value: whether somebody is logged in, whether the window
// may only be ended, whether it is protected (read only, or bound to another computer), and
// whether the login is still valid. Every command and handler asks it what it may do; the
// window changes it in one place and checks its invariants after every change.
#pragma once

#include <cstdint>

namespace talvenor {

// Exactly one of these holds at any time. Each shows itself on the login button only:
//   LoggedOut     "登 陆", enabled: at start, after the log-out command and the idle lock
//   LoggedIn      "已认证", disabled: after a correct password
//   LockedForGood "已锁定", disabled: the login found the data bound to another computer, or
//                 the password was changed; nothing is stored any more, the window may
//                 only be ended
enum class SessionState { LoggedOut, LoggedIn, LockedForGood };

// What a command or handler of the window wants to do.
enum class SessionAction {
    Login,          // the password box and 登 陆
    StoreNote,      // write the editor's text into the current project's row
    OpenNotes,      // show note text: switching, undo and redo, finding in the note
    ChangeData,     // add or delete a project, edit the title, restore the start state
    LogOut,         // the menu's 退  出 (ends the program while protected)
    ChangePassword, // F1 and F2
    SearchNotes,    // the search of every note
};

// A snapshot of the session. The window builds it from its fields (Form1::session()); the
// rules of what may happen in which session are here and nowhere else.
struct Session
{
    SessionState state = SessionState::LoggedOut;
    // Dark red editor: read only after the restore, or bound to another computer. Nothing
    // leaves it while the program runs.
    bool protectedState = false;
    // A password change has run: the window may only be ended (state is LockedForGood).
    bool passwordChanged = false;
    // The check of the last successful login equals the stored one.
    bool loginValid = false;
    // Changes whenever state changes. A command that asked the user something compares it
    // with the value from before the question: a prompt answered after a lock never acts.
    uint64_t epoch = 0;

    bool allows(SessionAction action) const
    {
        switch (action) {
        case SessionAction::Login:
            return state == SessionState::LoggedOut;
        case SessionAction::StoreNote:
        case SessionAction::SearchNotes:
            return state == SessionState::LoggedIn && loginValid && !protectedState;
        case SessionAction::OpenNotes:
            // Bound elsewhere the window is locked for good, but its notices may still be
            // stepped through; after a password change it holds a message, never a note.
            return state != SessionState::LoggedOut && loginValid && !passwordChanged;
        case SessionAction::ChangeData:
            return state == SessionState::LoggedIn && loginValid && !protectedState;
        case SessionAction::LogOut:
            return state != SessionState::LoggedOut;
        case SessionAction::ChangePassword:
            // F2 is how data bound to another computer is brought here, so a window locked
            // for good by the binding still opens it; one whose password changed does not.
            return state != SessionState::LoggedOut && loginValid && !passwordChanged;
        }
        return false;
    }

    // The combinations that can never hold: a logged-out window with a valid login (every
    // ending of a login forgets its check), a password change outside the locked-for-good
    // state. (A logged-in window whose login is no longer valid can hold: the data file's
    // stored check changed under it, and its notes stay closed.)
    bool invariantsHold() const
    {
        if (state == SessionState::LoggedOut && loginValid)
            return false;
        if (passwordChanged && state != SessionState::LockedForGood)
            return false;
        return true;
    }
};

} // namespace talvenor
