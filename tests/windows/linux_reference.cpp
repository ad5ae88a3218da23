// The Linux results that the Windows calls program (windows_calls.cpp, run under Wine) must
// give: the same checks through the Linux build's own functions, in the formats of
// call_report.h. Where a check has no Linux counterpart (a file held open against deletion,
// the system's tick counters), the line Windows must write is written as it stands.
// Usage: linux_reference cp936|gb18030|identity|replace|ticks OUTPUT_FILE
#include "call_report.h"
#include "support/tick_cases.h"

#include "crypto/cp936.h"
#include "machine/machine_code.h"
#include "platform/tick_counter.h"
#include "store/file_util.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cstdio>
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

std::string bytesOf(const QByteArray& bytes)
{
    return std::string(bytes.constData(), size_t(bytes.size()));
}

std::u16string unitsOf(const QString& text)
{
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
}

QString textOf(const std::u16string& units)
{
    // Unit by unit: fromUtf16 would drop a leading U+FEFF or U+FFFE as a byte order mark.
    return QString(reinterpret_cast<const QChar*>(units.data()), qsizetype(units.size()));
}

int codePage936()
{
    forEachCodePage936Character([](const std::string& bytes) {
        line(hexBytes(bytes) + " " +
             hexUnits(unitsOf(fromAnsi(QByteArrayView(bytes.data(), qsizetype(bytes.size()))))));
    });
    for (uint32_t u = 0; u <= 0xFFFF; ++u) {
        const std::u16string unit(1, char16_t(u));
        line("U+" + hexUnits(unit) + " " + hexBytes(bytesOf(toAnsi(textOf(unit)))));
    }
    return 0;
}

int gb18030()
{
    // ICU's GB18030, through Qt: the converter the Linux tables are built from.
    forEachGb18030FourByteSequence([](const std::string& bytes) {
        const QString text = cp936_detail::platformDecodeGb18030(
            QByteArrayView(bytes.data(), qsizetype(bytes.size())));
        line(hexBytes(bytes) + " " + hexUnits(unitsOf(text)));
    });
    for (uint32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const std::u16string text = reference::unitsOf(c);
        line("U+" + hexUnits(text) + " " + hexBytes(bytesOf(toNoteBytes(textOf(text)))));
    }
    return 0;
}

int identity()
{
    for (const uint32_t serial : kSerialSamples) {
        char value[16];
        std::snprintf(value, sizeof value, "%08X", unsigned(serial));
        line(std::string("serial ") + value + " " + formatVolumeSerial(serial).toStdString());
    }
    // Each machine has its own serial: the form is what both builds must give.
    line("drive C serial well-formed");
    line("computer name " + netbiosName(ComputerNameText().toStdString()));
    return 0;
}

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(content) == content.size();
}

std::string contentOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "(none)";
    return bytesOf(file.readAll());
}

int replace()
{
    QTemporaryDir folder;
    if (!folder.isValid())
        return 1;
    const QString target = folder.filePath(QStringLiteral("笔记.dll"));
    const QString temporary = folder.filePath(QStringLiteral("笔记.dll.new"));
    const QString other = folder.filePath(QStringLiteral("other.tmp"));
    const QString fresh = folder.filePath(QStringLiteral("fresh.dll"));
    if (!writeFile(target, "old") || !writeFile(temporary, "new") || !writeFile(other, "other"))
        return 1;
    bool ok = fileutil::replaceFile(temporary, target);
    line(std::string("replace over an existing file: ") + (ok ? "done" : "refused") + "; target " +
         contentOf(target) + "; source " + contentOf(temporary));
    ok = fileutil::renameNoReplace(other, target);
    line(std::string("rename onto an existing file: ") + (ok ? "done" : "refused") + "; target " +
         contentOf(target) + "; source " + contentOf(other));
    ok = fileutil::renameNoReplace(other, fresh);
    line(std::string("rename to a free name: ") + (ok ? "done" : "refused") + "; target " +
         contentOf(fresh) + "; source " + contentOf(other));
    if (!writeFile(temporary, "third"))
        return 1;
    // A file held open cannot refuse a rename on Linux; on Windows the replacement must fail
    // and leave both files whole.
    line("replace over a file held open: refused; target new; source third");
    ok = fileutil::replaceFile(temporary, target);
    line(std::string("replace once it is closed: ") + (ok ? "done" : "refused") + "; target " +
         contentOf(target) + "; source " + contentOf(temporary));
    return 0;
}

int ticks()
{
    for (const TickCase& c : kTickCases) {
        const uint32_t idle = elapsedTicks(c.now, c.last);
        line(std::to_string(c.last) + " -> " + std::to_string(c.now) + ": " + std::to_string(idle) +
             (idle >= 60000u ? " locks" : " stays"));
    }
    // Linux has no such counters; Windows' must agree with each other.
    line("system counters consistent");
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
