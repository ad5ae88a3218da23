// Code page conversions through the system's converters, the reference that the tables of
// cp936.cpp are built from on Windows.
#include "crypto/codepage_win.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <climits>

namespace talvenor::win {

namespace {
constexpr UINT kGb18030 = 54936;
} // namespace

std::u16string decodeCodePage(uint32_t codePage, std::string_view bytes)
{
    if (bytes.empty() || bytes.size() > size_t(INT_MAX))
        return {};
    const int length = int(bytes.size());
    const int units = MultiByteToWideChar(codePage, 0, bytes.data(), length, nullptr, 0);
    if (units <= 0)
        return {};
    std::u16string text(size_t(units), u'\0');
    // wchar_t is 16 bits on Windows: the same units as char16_t.
    const int written = MultiByteToWideChar(codePage, 0, bytes.data(), length,
                                            reinterpret_cast<wchar_t*>(text.data()), units);
    text.resize(written > 0 ? size_t(written) : 0);
    return text;
}

std::string encodeCodePage(uint32_t codePage, std::u16string_view text, bool* usedDefault)
{
    if (usedDefault)
        *usedDefault = false;
    if (text.empty() || text.size() > size_t(INT_MAX))
        return {};
    const int length = int(text.size());
    const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
    // GB18030 maps every character; Windows refuses the flags and the default character
    // for it, as for UTF-8.
    const bool mapsAll = codePage == kGb18030;
    const DWORD flags = mapsAll ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL defaulted = FALSE;
    BOOL* defaultedOut = mapsAll ? nullptr : &defaulted;
    const int size =
        WideCharToMultiByte(codePage, flags, wide, length, nullptr, 0, nullptr, defaultedOut);
    if (size <= 0)
        return {};
    std::string bytes(size_t(size), '\0');
    const int written = WideCharToMultiByte(codePage, flags, wide, length, bytes.data(), size,
                                            nullptr, defaultedOut);
    bytes.resize(written > 0 ? size_t(written) : 0);
    if (usedDefault)
        *usedDefault = defaulted != FALSE;
    return bytes;
}

} // namespace talvenor::win
