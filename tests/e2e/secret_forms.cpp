// What a password turns into in the program's memory, for the core-image check: its record
// passphrase and pieces of the AES round keys expanded from it, each a line the script
// greps a core image for.
//   secret_forms PASSWORD    prints "passphrase <32 hex digits>", "enc-keys <hex bytes>",
//                            "dec-keys <hex bytes>"
#include "crypto/record_codec.h"
#include "crypto/rijndael.h"

#include <QCoreApplication>
#include <QTextStream>

using namespace talvenor;

namespace {

// Round-key words [first, first + count) as the bytes memory holds them (little-endian),
// in lower-case hex. The first eight encryption words are the key itself, which the
// passphrase check already covers; the words after it exist only as round keys.
QString wordBytes(const std::array<uint32_t, 60>& words, int first, int count)
{
    QString out;
    for (int i = first; i < first + count; ++i)
        for (int b = 0; b < 4; ++b)
            out += QStringLiteral("%1").arg((words[size_t(i)] >> (8 * b)) & 0xFF, 2, 16,
                                            QLatin1Char('0'));
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    QTextStream out(stdout);
    if (args.size() != 2) {
        out << "usage: secret_forms PASSWORD\n";
        return 2;
    }
    const QString passphrase = RecordPassphrase(args[1]);
    RecordCodecState state;
    state.txtPassword = passphrase;
    const QByteArray key = PassphraseKeyBytes(state);
    cRijndael cipher;
    cipher.SetCipherKey(reinterpret_cast<const uint8_t*>(key.constData()), 256);
    out << "passphrase " << passphrase << "\n";
    out << "enc-keys " << wordBytes(cipher.encryptionRoundKeys(), 8, 8) << "\n";
    // The inner decryption keys went through InvMixColumns: a form of their own.
    out << "dec-keys " << wordBytes(cipher.decryptionRoundKeys(), 4, 8) << "\n";
    return 0;
}
