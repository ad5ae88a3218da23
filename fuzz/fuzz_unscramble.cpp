// Fuzz target for UnscrambleText (and through it the code page decoding of arbitrary
// bytes): any text, read as UTF-16 code units, unscrambles to the empty text or to a text
// that scrambles and unscrambles to itself; scrambling any text is well formed.
#include "crypto/cp936.h"
#include "crypto/scrambler.h"

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace talvenor;
    using talvenor::fuzz::require;
    const QString text(reinterpret_cast<const QChar*>(data), qsizetype(size / 2));

    const QString plain = UnscrambleText(text);
    if (text.size() % 2 != 0)
        require(plain.isEmpty());
    require(plain.size() <= text.size() / 2);
    if (!plain.isEmpty())
        require(UnscrambleText(ScrambleText(plain)) == plain);

    // Scrambling keeps the code-page bytes of any text, whatever it holds.
    const QByteArray bytes = toAnsi(text);
    const QString scrambled = ScrambleText(text);
    require(scrambled.size() == 2 * bytes.size());
    require(UnscrambleText(scrambled) == fromAnsi(bytes));
    return 0;
}
