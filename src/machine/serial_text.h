// The text form of a volume serial, over standard types only, so that the Windows checks
// run under Wine format the system's serial exactly as the program does.
#pragma once

#include <cstdint>
#include <string>

namespace talvenor {

// The serial as 8 upper-case hex digits with a hyphen after the fourth ("00A1-B2C3"), or
// the empty text for 0. Unsigned: a serial with the top bit set has no minus sign.
inline std::string volumeSerialDigits(uint32_t serial)
{
    if (serial == 0)
        return {};
    constexpr char kHex[] = "0123456789ABCDEF";
    std::string text(9, '-');
    for (int i = 0; i < 8; ++i) {
        const unsigned digit = (serial >> (28 - 4 * i)) & 0xFu;
        text[size_t(i < 4 ? i : i + 1)] = kHex[digit];
    }
    return text;
}

} // namespace talvenor
