// The line formats shared by the Windows calls program (run under Wine) and the Linux
// reference program, in standard types only, so the two outputs compare line by line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace talvenor::reference {

// Bytes as upper-case hex pairs without separators ("A1B2"); "-" for none.
inline std::string hexBytes(std::string_view bytes)
{
    if (bytes.empty())
        return "-";
    std::string text;
    char pair[3];
    for (const char b : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", unsigned(static_cast<unsigned char>(b)));
        text += pair;
    }
    return text;
}

// UTF-16 units as 4-digit hex separated by spaces ("4E2D 6587"); "-" for none.
inline std::string hexUnits(std::u16string_view units)
{
    if (units.empty())
        return "-";
    std::string text;
    char unit[6];
    for (const char16_t u : units) {
        std::snprintf(unit, sizeof unit, "%04X", unsigned(u));
        if (!text.empty())
            text += ' ';
        text += unit;
    }
    return text;
}

// The UTF-16 text of one code point.
inline std::u16string unitsOf(uint32_t codePoint)
{
    if (codePoint < 0x10000)
        return std::u16string(1, char16_t(codePoint));
    const uint32_t v = codePoint - 0x10000;
    return {char16_t(0xD800 + (v >> 10)), char16_t(0xDC00 + (v & 0x3FF))};
}

// The bytes of code page 936 that form one whole character each, in order: the single bytes
// (0x00-0x80, 0xFF), then every lead byte with every trail byte.
template <typename Visit> void forEachCodePage936Character(Visit visit)
{
    for (int b = 0; b <= 0xFF; ++b)
        if (b <= 0x80 || b == 0xFF)
            visit(std::string(1, char(b)));
    for (int lead = 0x81; lead <= 0xFE; ++lead)
        for (int trail = 0x40; trail <= 0xFE; ++trail)
            if (trail != 0x7F)
                visit(std::string{char(lead), char(trail)});
}

// Every GB18030 four-byte sequence of the BMP (81308130-8431A439) and of the planes above
// it (90308130-E3329A35), in order.
template <typename Visit> void forEachGb18030FourByteSequence(Visit visit)
{
    auto range = [&](uint32_t last, int firstLead) {
        for (uint32_t n = 0; n <= last; ++n) {
            const uint32_t b4 = n % 10, b3 = n / 10 % 126, b2 = n / 1260 % 10;
            const uint32_t b1 = n / 12600;
            visit(std::string{char(firstLead + int(b1)), char(0x30 + b2), char(0x81 + b3),
                              char(0x30 + b4)});
        }
    };
    range(39419, 0x81);   // 81308130 .. 8431A439
    range(1048575, 0x90); // 90308130 .. E3329A35
}

// The serials whose text both builds must give alike.
inline constexpr uint32_t kSerialSamples[] = {0u,          1u,          0x00A1B2C3u,
                                              0x1234ABCDu, 0x80000000u, 0xFFFFFFFFu};

// True when text has the form of a volume serial's text ("00A1-B2C3").
inline bool isSerialText(std::string_view text)
{
    if (text.size() != 9 || text[4] != '-')
        return false;
    for (size_t i = 0; i < 9; ++i)
        if (i != 4 && !((text[i] >= '0' && text[i] <= '9') || (text[i] >= 'A' && text[i] <= 'F')))
            return false;
    return true;
}

// A computer name as Windows reports it: upper case, at most 15 characters (ASCII names;
// other characters are kept).
inline std::string netbiosName(std::string name)
{
    if (name.size() > 15)
        name.resize(15);
    for (char& c : name)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return name;
}

} // namespace talvenor::reference
