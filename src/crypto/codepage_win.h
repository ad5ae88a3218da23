// The system's own code page converters (MultiByteToWideChar, WideCharToMultiByte) over
// standard types only: the Windows build and the checks that run these calls under Wine
// compile this same file. Windows only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace talvenor::win {

// The UTF-16 text of bytes in codePage (936 for code page 936, 54936 for GB18030), as
// MultiByteToWideChar gives it without flags. Empty when bytes is empty, longer than an int
// can count, or the system has no converter for the code page.
std::u16string decodeCodePage(uint32_t codePage, std::string_view bytes);

// The bytes of text in codePage as WideCharToMultiByte gives them: a character the code page
// cannot hold becomes '?' and sets *usedDefault (when given), never a look-alike ("best
// fit"). GB18030 (54936) holds every character and takes no such flags. Empty when text is
// empty or the system has no converter.
std::string encodeCodePage(uint32_t codePage, std::u16string_view text,
                           bool* usedDefault = nullptr);

} // namespace talvenor::win
