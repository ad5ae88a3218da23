// The main window's session as one value: whether somebody is logged in, and whether the
// window may only be ended. The protected flag stands beside it because it combines with
// every session and nothing clears it while the program runs.
#pragma once

namespace talvenor {

// Exactly one of these holds at any time. Each shows itself on the login button only:
//   LoggedOut     "登 陆", enabled: at start, after the log-out command and the idle lock
//   LoggedIn      "已认证", disabled: after a correct password
//   LockedForGood "已锁定", disabled: the login found the data bound to another computer, or
//                 the password was changed; nothing is stored any more, the window may
//                 only be ended
enum class SessionState { LoggedOut, LoggedIn, LockedForGood };

} // namespace talvenor
