// Writes a data file for the start-time and large-file benchmarks: the config row of a
// changed password, bound to this computer, and a number of projects whose notes of a given
// size are sealed as the program seals them, in one transaction through one prepared insert.
// Usage: make_data_file PATH PROJECTS NOTE_BYTES
#include "crypto/record_codec.h"
#include "machine/machine_code.h"
#include "store/database.h"
#include "store/statements.h"

#include <QCoreApplication>
#include <QString>
#include <cstdio>
#include <optional>
#include <sqlite3.h>

using namespace talvenor;

namespace {

int fail(const QString& why)
{
    std::fprintf(stderr, "make_data_file: %s\n", qPrintable(why));
    return 1;
}

} // namespace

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
    if (DbResult r = db.create(path); !r)
        return fail(r.error);
    if (DbResult r = db.executeScript(createSchemaSql()); !r)
        return fail(r.error);
    TransactionGuard transaction(db);
    const QString config =
        QStringLiteral("INSERT INTO [配置文件] VALUES ('%1',NULL,'%2','%3','基准记事本')")
            .arg(kConfigKey, PasswordCheck(password), quoteSqlValue(MachineCode()));
    if (DbResult r = db.execute(config); !r)
        return fail(r.error);
    // A note of noteBytes code-page-936 bytes: Chinese text (two bytes a character) with a
    // line break now and then, as a long diary would be.
    const QString line =
        QStringLiteral("今天的记录写在这里，明天再看一遍。") + QStringLiteral("\r\n");
    QString plain;
    while (plain.size() * 2 < noteBytes)
        plain += line;
    plain.truncate(noteBytes / 2);
    const QString passphrase = RecordPassphrase(password);

    // One statement prepared once: a hundred thousand rows are written in seconds.
    sqlite3_stmt* insert = nullptr;
    const QByteArray sql = insertRecordWithValuesSql().toUtf8();
    if (sqlite3_prepare_v2(db.handle(), sql.constData(), int(sql.size()), &insert, nullptr) !=
        SQLITE_OK)
        return fail(QString::fromUtf8(sqlite3_errmsg(db.handle())));
    for (int i = 0; i < projects; ++i) {
        const std::optional<QString> note = sealText(plain + QString::number(i), passphrase);
        if (!note) {
            sqlite3_finalize(insert);
            return fail(QStringLiteral("note %1 cannot be sealed").arg(i));
        }
        const QByteArray name = QStringLiteral("项目%1").arg(i).toUtf8();
        const QByteArray stored = note->toUtf8();
        sqlite3_bind_text(insert, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, stored.constData(), int(stored.size()), SQLITE_TRANSIENT);
        const int rc = sqlite3_step(insert);
        sqlite3_reset(insert);
        if (rc != SQLITE_DONE) {
            const QString why = QString::fromUtf8(sqlite3_errmsg(db.handle()));
            sqlite3_finalize(insert);
            return fail(why);
        }
    }
    sqlite3_finalize(insert);
    if (DbResult r = transaction.commit(); !r)
        return fail(r.error);
    return 0;
}
