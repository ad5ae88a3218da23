// Writes a data file for the start-time benchmarks: the config row of a changed password,
// bound to this computer, and a number of projects whose notes of a given size are sealed
// as the program seals them. Usage: make_data_file PATH PROJECTS NOTE_BYTES
#include "crypto/record_codec.h"
#include "machine/machine_code.h"
#include "store/database.h"
#include "store/statements.h"

#include <QCoreApplication>
#include <QString>
#include <cstdio>
#include <optional>

using namespace talvenor;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_data_file PATH PROJECTS NOTE_BYTES\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const int projects = QString::fromLatin1(argv[2]).toInt();
    const int noteBytes = QString::fromLatin1(argv[3]).toInt();
    const QString password = QStringLiteral("bench-pass-77");

    Connection db;
    if (DbResult r = db.create(path); !r) {
        std::fprintf(stderr, "%s\n", qPrintable(r.error));
        return 1;
    }
    if (DbResult r = db.executeScript(createSchemaSql()); !r) {
        std::fprintf(stderr, "%s\n", qPrintable(r.error));
        return 1;
    }
    TransactionGuard transaction(db);
    const QString config =
        QStringLiteral("INSERT INTO [配置文件] VALUES ('%1',NULL,'%2','%3','基准记事本')")
            .arg(kConfigKey, PasswordCheck(password), quoteSqlValue(MachineCode()));
    if (!db.execute(config))
        return 1;
    // A note of noteBytes code-page-936 bytes: Chinese text (two bytes a character) with a
    // line break now and then, as a long diary would be.
    const QString line =
        QStringLiteral("今天的记录写在这里，明天再看一遍。") + QStringLiteral("\r\n");
    QString plain;
    while (plain.size() * 2 < noteBytes)
        plain += line;
    plain.truncate(noteBytes / 2);
    const QString passphrase = RecordPassphrase(password);
    for (int i = 0; i < projects; ++i) {
        const std::optional<QString> note = sealText(plain + QString::number(i), passphrase);
        if (!note) {
            std::fprintf(stderr, "note %d cannot be sealed\n", i);
            return 1;
        }
        if (DbResult r = db.execute(insertRecordSql(QStringLiteral("项目%1").arg(i), *note)); !r) {
            std::fprintf(stderr, "%s\n", qPrintable(r.error));
            return 1;
        }
    }
    if (DbResult r = transaction.commit(); !r) {
        std::fprintf(stderr, "%s\n", qPrintable(r.error));
        return 1;
    }
    return 0;
}
