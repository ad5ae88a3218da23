// Replacing and renaming files through the wide-character file API, over standard types
// only: the Windows build and the checks that run these calls under Wine compile this same
// file. Windows only.
#pragma once

#include <string>

namespace talvenor::win {

// Moves the file from over to in one step, replacing an existing file to, and writes the
// move through to the disk before returning (MoveFileExW with MOVEFILE_REPLACE_EXISTING and
// MOVEFILE_WRITE_THROUGH). On failure (to held open without FILE_SHARE_DELETE, a folder, no
// rights) returns false and both files stay as they were; GetLastError tells why.
bool replaceFile(const std::wstring& from, const std::wstring& to);

// Moves the file from to to only when nothing is named to; never replaces anything. On
// failure returns false and from stays where it was.
bool renameNoReplace(const std::wstring& from, const std::wstring& to);

} // namespace talvenor::win
