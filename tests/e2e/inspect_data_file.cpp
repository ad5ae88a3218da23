// Reads a data file through the store layer for the end-to-end scripts, which drive the
// real program and then ask what the file holds:
//   inspect_data_file FILE show PASSWORD    soundness, password, binding, every project
//   inspect_data_file FILE bind-elsewhere    binds the file to another (made-up) computer
// "show" prints one fact a line ("sound yes", "password yes", "bound-here no",
// "project<TAB>name<TAB>opens<TAB>first line of the note"), exit 0 when the file opens.
#include "crypto/record_codec.h"
#include "machine/machine_code.h"
#include "store/database.h"
#include "store/statements.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTextStream>

using namespace talvenor;

namespace {

// A note opens when it is sealed (hex groups only) and comes back as readable text.
bool opensAs(const QString& stored, const QString& passphrase, QString* plain)
{
    if (stored.isEmpty()) {
        plain->clear();
        return true;
    }
    for (QChar c : stored) {
        if (!(c.isDigit() || (c >= QLatin1Char('A') && c <= QLatin1Char('F')) ||
              c == QLatin1Char(' ')))
            return false;
    }
    const std::optional<QString> opened = openText(stored, passphrase);
    if (!opened)
        return false;
    *plain = *opened;
    for (QChar c : *plain) {
        if (c == QChar::ReplacementCharacter ||
            (c.unicode() < 0x20 && c != QLatin1Char('\r') && c != QLatin1Char('\n')))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    QTextStream out(stdout);
    if (args.size() < 3) {
        out << "usage: inspect_data_file FILE show PASSWORD | FILE bind-elsewhere\n";
        return 2;
    }
    Connection db;
    OpenOptions options;
    options.withLockFile = false;
    if (DbResult r = db.open(args[1], options); !r) {
        out << "opens no\n" << r.error << "\n";
        return 1;
    }
    if (args[2] == QStringLiteral("bind-elsewhere")) {
        Recordset config;
        if (!config.open(selectConfigSql(), db) || config.isEOF())
            return 1;
        const QString check = config.field(2).value_or(QString());
        config.close();
        const QString elsewhere =
            machineCodeOf(QStringLiteral("ELSEWHERE"), QStringLiteral("0000-0001"));
        return db.execute(updateBindingSql(elsewhere, check)) ? 0 : 1;
    }
    if (args[2] != QStringLiteral("show") || args.size() < 4)
        return 2;
    const QString password = args[3];
    out << "sound " << (db.checkIntegrity() ? "yes" : "no") << "\n";
    Recordset config;
    if (config.open(selectConfigSql(), db) && !config.isEOF()) {
        out << "password " << (config.field(2) == PasswordCheck(password) ? "yes" : "no") << "\n";
        out << "bound-here " << (config.field(3) == MachineCode() ? "yes" : "no") << "\n";
        out << "title " << config.field(4).value_or(QString()) << "\n";
    }
    Recordset rs;
    if (!rs.open(selectAllRecordsSql(), db))
        return 1;
    const QString passphrase = RecordPassphrase(password);
    for (; !rs.isEOF(); rs.moveNext()) {
        QString plain;
        const bool opens = opensAs(rs.field(1).value_or(QString()), passphrase, &plain);
        const QString firstLine = plain.section(QRegularExpression(QStringLiteral("[\r\n]+")), 0, 0,
                                                QString::SectionSkipEmpty);
        out << "project\t" << rs.field(0).value_or(QString()) << "\t"
            << (opens ? "opens" : "closed") << "\t" << (opens ? firstLine : QString()) << "\n";
    }
    return 0;
}
