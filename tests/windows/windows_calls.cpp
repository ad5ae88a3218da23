// The Windows code's own system calls, built with mingw-w64 and run under Wine: each check
// writes its results in the formats of call_report.h, which the Linux reference program
// writes from the Linux build; the two files must be equal.
// Usage: windows_calls.exe cp936|gb18030|identity|replace|ticks OUTPUT_FILE
// Exits 77 when the system lacks what a check needs (Wine 8 has no GB18030 converter).
#include "call_report.h"
#include "support/tick_cases.h"

#include "crypto/codepage_win.h"
#include "machine/serial_text.h"
#include "machine/system_identity_win.h"
#include "platform/idle_ticks_win.h"
#include "platform/tick_counter.h"
#include "store/file_replace_win.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

using namespace talvenor;
using namespace talvenor::reference;

namespace {

std::FILE* out = nullptr;

void line(const std::string& text)
{
    std::fputs(text.c_str(), out);
    std::fputc('\n', out);
}

int codePage936()
{
    forEachCodePage936Character([](const std::string& bytes) {
        line(hexBytes(bytes) + " " + hexUnits(win::decodeCodePage(936, bytes)));
    });
    // Every UTF-16 unit alone, lone surrogates included; a character the code page lacks
    // becomes '?', never a look-alike.
    for (uint32_t u = 0; u <= 0xFFFF; ++u) {
        const std::u16string unit(1, char16_t(u));
        line("U+" + hexUnits(unit) + " " + hexBytes(win::encodeCodePage(936, unit)));
    }
    return 0;
}

int gb18030()
{
    if (win::decodeCodePage(54936, "\x81\x30\x81\x30").empty()) {
        std::fprintf(stderr, "this system has no converter for code page 54936 (GB18030)\n");
        return 77;
    }
    forEachGb18030FourByteSequence([](const std::string& bytes) {
        line(hexBytes(bytes) + " " + hexUnits(win::decodeCodePage(54936, bytes)));
    });
    // A note's bytes: code page 936's own for the characters it holds, GB18030's four bytes
    // for every other character.
    for (uint32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const std::u16string text = unitsOf(c);
        bool outside = false;
        std::string bytes = win::encodeCodePage(936, text, &outside);
        if (outside)
            bytes = win::encodeCodePage(54936, text);
        line("U+" + hexUnits(text) + " " + hexBytes(bytes));
    }
    return 0;
}

int identity()
{
    for (const uint32_t serial : kSerialSamples) {
        char value[16];
        std::snprintf(value, sizeof value, "%08X", unsigned(serial));
        line(std::string("serial ") + value + " " + volumeSerialDigits(serial));
    }
    const std::string serial = volumeSerialDigits(win::volumeSerialOf("C:\\"));
    line(std::string("drive C serial ") +
         (isSerialText(serial) ? "well-formed" : "malformed: " + serial));
    const std::u16string name = win::decodeCodePage(936, win::computerNameAnsi());
    std::string ascii;
    for (const char16_t u : name)
        ascii += u < 0x80 ? char(u) : '?';
    line("computer name " + netbiosName(ascii));
    return 0;
}

bool writeFile(const std::wstring& path, const std::string& content)
{
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool ok = WriteFile(h, content.data(), DWORD(content.size()), &written, nullptr) &&
                    written == content.size();
    CloseHandle(h);
    return ok;
}

// The file's content, or "(none)" when it cannot be read.
std::string contentOf(const std::wstring& path)
{
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return "(none)";
    char buffer[256];
    DWORD read = 0;
    const bool ok = ReadFile(h, buffer, sizeof buffer, &read, nullptr);
    CloseHandle(h);
    return ok ? std::string(buffer, read) : "(none)";
}

int replace()
{
    // A data file's name in Chinese, as the user's folder may hold.
    const std::wstring target = L"\u7b14\u8bb0.dll";
    const std::wstring temporary = L"\u7b14\u8bb0.dll.new";
    const std::wstring other = L"other.tmp";
    const std::wstring fresh = L"fresh.dll";
    DeleteFileW(fresh.c_str());
    if (!writeFile(target, "old") || !writeFile(temporary, "new") || !writeFile(other, "other"))
        return 1;
    bool ok = win::replaceFile(temporary, target);
    line(std::string("replace over an existing file: ") + (ok ? "done" : "refused") + "; target " +
         contentOf(target) + "; source " + contentOf(temporary));
    ok = win::renameNoReplace(other, target);
    line(std::string("rename onto an existing file: ") + (ok ? "done" : "refused") + "; target " +
         contentOf(target) + "; source " + contentOf(other));
    ok = win::renameNoReplace(other, fresh);
    line(std::string("rename to a free name: ") + (ok ? "done" : "refused") + "; target " +
         contentOf(fresh) + "; source " + contentOf(other));

    // Another program reads the data file and did not allow it to be deleted or renamed.
    if (!writeFile(temporary, "third"))
        return 1;
    HANDLE held = CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE)
        return 1;
    ok = win::replaceFile(temporary, target);
    const DWORD error = ok ? 0 : GetLastError();
    const bool sharing = error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED;
    line(std::string("replace over a file held open: ") + (ok ? "done" : "refused") +
         (ok || sharing ? "" : " with an unexpected error") + "; target " + contentOf(target) +
         "; source " + contentOf(temporary));
    CloseHandle(held);
    ok = win::replaceFile(temporary, target);
    line(std::string("replace once it is closed: ") + (ok ? "done" : "refused") + "; target " +
         contentOf(target) + "; source " + contentOf(temporary));
    DeleteFileW(target.c_str());
    DeleteFileW(fresh.c_str());
    return 0;
}

int ticks()
{
    for (const TickCase& c : kTickCases) {
        const uint32_t idle = elapsedTicks(c.now, c.last);
        line(std::to_string(c.last) + " -> " + std::to_string(c.now) + ": " + std::to_string(idle) +
             (idle >= 60000u ? " locks" : " stays"));
    }
    // The system's own counters: the last input is never after now, so their difference is
    // far below 2^31.
    const std::optional<uint32_t> last = win::lastInputTick();
    const uint32_t now = win::tickCount();
    line(std::string("system counters ") + (!last ? "unknown"
                                            : elapsedTicks(now, *last) < kTwoTo31
                                                ? "consistent"
                                                : "inconsistent"));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    out = std::fopen(argv[2], "wb");
    if (!out)
        return 2;
    const std::string check = argv[1];
    int result = 2;
    if (check == "cp936")
        result = codePage936();
    else if (check == "gb18030")
        result = gb18030();
    else if (check == "identity")
        result = identity();
    else if (check == "replace")
        result = replace();
    else if (check == "ticks")
        result = ticks();
    return std::fclose(out) == 0 ? result : 1;
}
