// The table of damaged and foreign inputs that hostile.sh starts the real program on, and
// what the main window must show for each. The script drives the real program under Xvfb;
// this program makes each case's files and, since the editor cannot be read from outside,
// builds a real Form1 offscreen on the same files to check the text it shows.
//   hostile_input list                               one case a line: name, guard, password
//   hostile_input make NAME PROGRAM_DIR DATA_DIR     writes the case's data file and backup
//   hostile_input records FILE                       a digest of every project row, or "none"
//   hostile_input check NAME PROGRAM_DIR DATA_DIR    the offscreen window's text and login
// Exit 0 when all is as expected; 1 with a line that says what was not.
#include "support/data_files.h"
#include "support/fakes.h"

#include "crypto/record_codec.h"
#include "crypto/scrambler.h"
#include "machine/machine_code.h"
#include "store/database.h"
#include "store/file_ops.h"
#include "store/statements.h"
#include "ui/main/form1.h"
#include "ui/main/notices.h"

#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QTextStream>
#include <functional>

using namespace talvenor;
using namespace talvenor::fakes;

namespace {

const QString kPassword = QStringLiteral("secret77");
const QString kFirstNote = QStringLiteral("第一条记录 first note");

// What the window must show.
enum class Expect {
    Problem,     // the notice that names the file and what is wrong; login refused, not counted
    Opens,       // the right password opens the first project's note
    OpensToRead, // the same, but a save cannot reach the file: the user is told, the edit stays
    Mismatch,    // bound elsewhere: the mismatch notice, before and after the login
    NeverOpens,  // the stored check is unusable: the right password is refused like a wrong one
};

struct Case
{
    const char* name;
    // "immutable": the script makes the data file unchangeable even for root;
    // "ro-folder": the script makes the program folder read-only.
    const char* guard;
    std::function<bool(const FileSet&)> make;
    Expect expect;
    DataFileState state = DataFileState::Sound;
    QString firstNote = kFirstNote;
    bool openLastProject = false; // then choose the last project of the list
    // The data file was made readable by others: the program takes their rights, and its
    // first notice says so once.
    bool openToOthers = false;
};

QTextStream& out()
{
    static QTextStream s(stdout);
    return s;
}

bool fail(const QString& what)
{
    out() << "FAIL: " << what << "\n";
    out().flush();
    return false;
}

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QList<StoredProject> ordinaryProjects()
{
    QList<StoredProject> p;
    p.append({QStringLiteral("甲"), kFirstNote});
    for (int i = 0; i < 20; ++i)
        p.append({QStringLiteral("项目%1").arg(i), QString(2000, QLatin1Char(char('a' + i % 26)))});
    return p;
}

// A sound data file bound to this computer, with extra rows after the ordinary ones.
bool soundFile(const FileSet& f, const QList<StoredProject>& extra = {},
               const QList<StoredProject>& first = ordinaryProjects())
{
    DataFileSpec spec;
    spec.password = kPassword;
    spec.machineCode = MachineCode();
    spec.projects = first + extra;
    return bool(writeDataFile(f.dataFile(), spec));
}

// A sound file, a backup of it, then the data file damaged by change.
bool damagedFile(const FileSet& f, const std::function<bool(const QString&)>& change)
{
    return soundFile(f) && QFile::copy(f.dataFile(), f.backupFile()) && change(f.dataFile());
}

bool setConfig(const FileSet& f, const QString& column, const std::optional<QString>& value)
{
    const QString v = value ? QLatin1Char('\'') + quoteSqlValue(*value) + QLatin1Char('\'')
                            : QStringLiteral("NULL");
    return bool(executeOn(
        f.dataFile(),
        QStringLiteral("update [配置文件] set [%1]=%2 where 序列号='10086'").arg(column, v)));
}

QString controlCharacters()
{
    QString s = QStringLiteral("名\x01字\t有\x1b控制\x7f符");
    s.append(QChar(0x202E)); // right-to-left override
    s.append(QStringLiteral("号"));
    return s;
}

QString garbageHex()
{
    return QStringLiteral("ZZ9Q  GARBAGE 0x00 ;-- ' \" 这不是密文");
}

// A record of about 60 MB, below the length limit: hexadecimal groups that never open (the
// byte count is odd).
QString hugeRecord()
{
    const QString group = QStringLiteral("0123456789ABCDEF0123456789ABCDEF  ");
    QString s;
    s.reserve(60 * 1024 * 1024 + 1);
    while (s.size() < 60 * 1024 * 1024)
        s += group;
    s += QLatin1Char('A');
    return s;
}

// A sound file, a backup of it, then statement run on the data file.
bool alteredFile(const FileSet& f, const QString& statement)
{
    return damagedFile(f, [&](const QString& p) { return bool(executeOn(p, statement)); });
}

const QList<Case>& cases()
{
    static const QList<Case> table = {
        {"truncated", "",
         [](const FileSet& f) {
             return damagedFile(f, [](const QString& p) {
                 return writeBytes(p, bytesOf(p).left(bytesOf(p).size() / 3));
             });
         },
         Expect::Problem, DataFileState::Damaged},
        {"zero_bytes", "",
         [](const FileSet& f) {
             return damagedFile(f, [](const QString& p) { return writeBytes(p, {}); });
         },
         Expect::Problem, DataFileState::NotADatabase},
        {"random_bytes", "",
         [](const FileSet& f) {
             return damagedFile(f, [](const QString& p) {
                 QByteArray b(65536, Qt::Uninitialized);
                 quint32 x = 2463534242u;
                 for (char& c : b) {
                     x ^= x << 13;
                     x ^= x >> 17;
                     x ^= x << 5; // xorshift
                     c = char(x);
                 }
                 return writeBytes(p, b);
             });
         },
         Expect::Problem, DataFileState::NotADatabase},
        {"foreign_sqlite", "",
         [](const FileSet& f) {
             return damagedFile(f, [](const QString& p) {
                 QFile::remove(p);
                 Connection other;
                 return other.create(p) &&
                        other.execute(
                            QStringLiteral("CREATE TABLE accounts (id, owner, balance)")) &&
                        other.execute(QStringLiteral("INSERT INTO accounts VALUES (1, 'x', 2)"));
             });
         },
         Expect::Problem, DataFileState::ForeignTables},
        {"a_directory", "",
         [](const FileSet& f) {
             return damagedFile(f, [](const QString& p) {
                 return QFile::remove(p) && QDir().mkpath(p + QStringLiteral("/inside"));
             });
         },
         Expect::Problem, DataFileState::NotAFile},
        {"read_only_file", "immutable", [](const FileSet& f) { return soundFile(f); },
         Expect::OpensToRead},
        {"missing_in_read_only_folder", "ro-folder",
         [](const FileSet& f) {
             return soundFile(f) && QFile::copy(f.dataFile(), f.backupFile()) &&
                    QFile::remove(f.dataFile());
         },
         Expect::Problem, DataFileState::Missing},
        {"sound_in_read_only_folder", "ro-folder", [](const FileSet& f) { return soundFile(f); },
         Expect::OpensToRead},
        {"password_check_null", "",
         [](const FileSet& f) {
             return soundFile(f) && setConfig(f, QStringLiteral("用户密码"), std::nullopt);
         },
         Expect::NeverOpens},
        {"password_check_garbage", "",
         [](const FileSet& f) {
             return soundFile(f) && setConfig(f, QStringLiteral("用户密码"),
                                              QStringLiteral("'; drop table x;--\x01"));
         },
         Expect::NeverOpens},
        {"machine_code_garbage", "",
         [](const FileSet& f) {
             return soundFile(f) && setConfig(f, QStringLiteral("硬件机器码"),
                                              QStringLiteral("\x02\xff垃圾' or '1'='1"));
         },
         Expect::Mismatch},
        {"machine_code_null", "",
         [](const FileSet& f) {
             return soundFile(f) && setConfig(f, QStringLiteral("硬件机器码"), std::nullopt);
         },
         Expect::Opens},
        {"geometry_garbage", "",
         [](const FileSet& f) {
             return soundFile(f) &&
                    setConfig(f, QStringLiteral("用户ID"), QStringLiteral("\x03●abc●'\"●●●"));
         },
         Expect::Opens},
        {"geometry_huge", "",
         [](const FileSet& f) {
             return soundFile(f) &&
                    setConfig(f, QStringLiteral("用户ID"),
                              ScrambleText(QStringLiteral("1e308●99999999999999999999●PC")));
         },
         Expect::Opens},
        {"geometry_null", "",
         [](const FileSet& f) {
             return soundFile(f) && setConfig(f, QStringLiteral("用户ID"), std::nullopt);
         },
         Expect::Opens},
        {"title_quotes_control", "",
         [](const FileSet& f) {
             return soundFile(f) &&
                    setConfig(f, QStringLiteral("用户说明"),
                              QStringLiteral("it's \"标题\"\x01\x1b[31m\r\n第二行"));
         },
         Expect::Opens},
        {"title_null", "",
         [](const FileSet& f) {
             return soundFile(f) && setConfig(f, QStringLiteral("用户说明"), std::nullopt);
         },
         Expect::Opens},
        {"record_garbage_hex", "",
         [](const FileSet& f) {
             return soundFile(f, {}, {{QStringLiteral("甲"), garbageHex(), true}});
         },
         Expect::Opens, DataFileState::Sound, garbageHex()},
        {"record_odd_digits", "",
         [](const FileSet& f) {
             return soundFile(
                 f, {},
                 {{QStringLiteral("甲"), QStringLiteral("0123456789ABCDEF0123456789ABCDE"), true}});
         },
         Expect::Opens, DataFileState::Sound, QStringLiteral("0123456789ABCDEF0123456789ABCDE")},
        {"record_60_mb", "",
         [](const FileSet& f) {
             return soundFile(f, {{QStringLiteral("巨大"), hugeRecord(), true}});
         },
         Expect::Opens, DataFileState::Sound, kFirstNote, true},
        // One byte past the longest value any connection takes: the stand-in for a value of
        // a gigabyte, which the same limit refuses before it reaches the memory.
        {"record_past_length_limit", "",
         [](const FileSet& f) {
             return damagedFile(f, [](const QString& p) {
                 return insertOversizedNote(p, QStringLiteral("巨大"), kMaxValueBytes + 1);
             });
         },
         Expect::Problem, DataFileState::ForeignTables},
        {"trigger_ignores_updates", "",
         [](const FileSet& f) {
             return alteredFile(f, QStringLiteral("CREATE TRIGGER t BEFORE UPDATE ON [中心数据库] "
                                                  "BEGIN SELECT RAISE(IGNORE); END"));
         },
         Expect::Problem, DataFileState::ForeignTables},
        {"trigger_on_config", "",
         [](const FileSet& f) {
             return alteredFile(f, QStringLiteral("CREATE TRIGGER t AFTER UPDATE ON [配置文件] "
                                                  "BEGIN DELETE FROM [中心数据库]; END"));
         },
         Expect::Problem, DataFileState::ForeignTables},
        {"a_view", "",
         [](const FileSet& f) {
             return alteredFile(f, QStringLiteral("CREATE VIEW v AS SELECT * FROM [中心数据库]"));
         },
         Expect::Problem, DataFileState::ForeignTables},
        {"virtual_table", "",
         [](const FileSet& f) {
             return alteredFile(f, QStringLiteral("CREATE VIRTUAL TABLE r USING rtree(id, a, b)"));
         },
         Expect::Problem, DataFileState::ForeignTables},
        {"readable_by_others", "",
         [](const FileSet& f) {
             return soundFile(f) &&
                    QFile::setPermissions(f.dataFile(), QFile::ReadOwner | QFile::WriteOwner |
                                                            QFile::ReadGroup | QFile::ReadOther);
         },
         Expect::Opens, DataFileState::Sound, kFirstNote, false, true},
        {"symbolic_link", "",
         [](const FileSet& f) {
             // The link points at a sound data file outside the program folder.
             const QString target =
                 QDir(f.programFolder).filePath(QStringLiteral("../elsewhere.dll"));
             return soundFile(f) && QFile::copy(f.dataFile(), f.backupFile()) &&
                    QFile::rename(f.dataFile(), target) && QFile::link(target, f.dataFile());
         },
         Expect::Problem, DataFileState::Link},
        {"names_quotes_control_long", "",
         [](const FileSet& f) {
             return soundFile(f,
                              {{QStringLiteral("O'Brien \"引号\" '); delete from [中心数据库];--"),
                                QStringLiteral("q")},
                               {controlCharacters(), QStringLiteral("c")},
                               {QString(10000, QChar(0x540D)), QStringLiteral("long")}});
         },
         Expect::Opens},
    };
    return table;
}

const Case* findCase(const QString& name)
{
    for (const Case& c : cases())
        if (QLatin1String(c.name) == name)
            return &c;
    return nullptr;
}

// Every project row, names and stored notes, as one digest: equal digests, same rows.
// "none" for anything but a sound note data file, which the script then compares byte for
// byte.
QString recordsDigest(const QString& file)
{
    if (!inspectDataFile(file, true).sound())
        return QStringLiteral("none");
    Connection db;
    OpenOptions options;
    options.readOnly = true;
    options.withLockFile = false;
    if (!db.open(file, options))
        return QStringLiteral("none");
    Recordset rs;
    if (!rs.open(selectAllRecordsSql(), db))
        return QStringLiteral("none");
    QCryptographicHash h(QCryptographicHash::Sha256);
    int rows = 0;
    for (; !rs.isEOF(); rs.moveNext(), ++rows) {
        for (int i = 0; i < 2; ++i) {
            const auto v = rs.field(i);
            h.addData(v ? v->toUtf8() : QByteArray("\0NULL", 5));
            h.addData(QByteArray("\x1f", 1));
        }
    }
    return QStringLiteral("%1 rows %2").arg(rows).arg(QString::fromLatin1(h.result().toHex()));
}

// The offscreen window on the same files, with the real machine identity.
bool check(const Case& c, const FileSet& files)
{
    FakeClock clock;
    FakeIdle idle;
    ScriptedPrompts prompts;
    RecordingEnder ender;
    SystemMachineIdentity machine;
    MemorySettings settings;
    Form1Services s;
    s.files = files;
    s.clock = &clock;
    s.idle = &idle;
    s.prompts = &prompts;
    s.ender = &ender;
    s.machine = &machine;
    s.settings = &settings;

    // The real program has already taken the rights of others: the file is the owner's
    // alone. Opened to others again, the window must take them and say so.
    const QFileDevice::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                            QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    if (c.openToOthers) {
        if (QFile::permissions(files.dataFile()) & others)
            return fail(QStringLiteral("the program left the data file open to others"));
        QFile::setPermissions(files.dataFile(), QFile::permissions(files.dataFile()) |
                                                    QFile::ReadGroup | QFile::ReadOther);
    }

    Form1 form(s);
    form.show();
    if (c.openToOthers) {
        if (QFile::permissions(files.dataFile()) & others)
            return fail(QStringLiteral("the window left the data file open to others"));
        if (form.editorText() != loginNotice(false, clock.time) + dataFileMadePrivateRemark())
            return fail(QStringLiteral("no word of the rights taken: ") +
                        form.editorText().left(300));
    }
    if (!QTest::qWaitFor([&] { return form.startWorkDone(); }, 60000))
        return fail(QStringLiteral("the start-time work did not end"));
    auto* box = form.findChild<QLineEdit*>(QStringLiteral("Pss_0"));
    auto logIn = [&] {
        box->setText(kPassword);
        QTest::keyClick(box, Qt::Key_Return);
    };
    const QString backup = QFileInfo::exists(files.backupFile()) ? files.backupFile() : QString();
    switch (c.expect) {
    case Expect::Problem: {
        if (form.dataFileCheck().state != c.state)
            return fail(QStringLiteral("the look at the file found state %1")
                            .arg(int(form.dataFileCheck().state)));
        const QString notice = dataFileProblemNotice(c.state, files.dataFile(), backup, clock.time);
        if (form.editorText() != notice)
            return fail(QStringLiteral("the window shows: ") + form.editorText().left(300));
        for (int i = 0; i < 4; ++i) {
            logIn();
            if (!form.isLoggedOut() || form.editorText() != notice)
                return fail(QStringLiteral("a login changed the window"));
        }
        if (form.failedLogins() != 0 || ender.ends != 0)
            return fail(QStringLiteral("the refused logins were counted"));
        break;
    }
    case Expect::Opens:
        if (!form.dataFileCheck().sound())
            return fail(QStringLiteral("a sound file was taken for a damaged one"));
        logIn();
        if (form.isLoggedOut())
            return fail(QStringLiteral("the right password did not log in: ") +
                        form.editorText().left(300));
        if (form.editorText() != c.firstNote)
            return fail(QStringLiteral("the first note shows as: ") + form.editorText().left(300));
        break;
    case Expect::OpensToRead: {
        logIn();
        if (form.isLoggedOut() || form.editorText() != c.firstNote)
            return fail(QStringLiteral("the right password did not open the note: ") +
                        form.editorText().left(300));
        const QString edited = c.firstNote + QStringLiteral(" 改动");
        form.setEditorText(edited);
        if (form.selectProject(1))
            return fail(QStringLiteral("a save into a read-only file was taken as done"));
        if (prompts.count(QStringLiteral("message")) != 1 || !form.textDirty() ||
            form.editorText() != edited)
            return fail(QStringLiteral("the failed save was not told, or the edit was lost"));
        break;
    }
    case Expect::Mismatch:
        if (form.editorText() != machineMismatchNotice(clock.time) || !form.isProtected())
            return fail(QStringLiteral("no mismatch notice: ") + form.editorText().left(300));
        logIn();
        if (form.isLoggedOut() || !form.isProtected() ||
            form.editorText() != machineMismatchNotice(clock.time))
            return fail(
                QStringLiteral("the login on a file bound elsewhere (session %1) showed: %2")
                    .arg(int(form.sessionState()))
                    .arg(form.editorText().left(300)));
        break;
    case Expect::NeverOpens:
        logIn();
        if (!form.isLoggedOut() || form.failedLogins() != 1)
            return fail(QStringLiteral("the unusable check let the password in"));
        if (form.editorText() != loginNotice(false, clock.time))
            return fail(QStringLiteral("the window shows: ") + form.editorText().left(300));
        break;
    }
    if (c.openLastProject) {
        auto* list = form.findChild<QComboBox*>(QStringLiteral("Combo1"));
        QElapsedTimer t;
        t.start();
        (void)form.selectProject(list->count() - 1);
        out() << "opened " << list->currentText().left(20) << " in " << t.elapsed() << " ms, "
              << form.editorText().size() << " characters shown: " << form.editorText().left(60)
              << "\n";
        if (form.currentProject() != list->currentText())
            return fail(QStringLiteral("the last project did not open"));
    }
    // Leaving: logged in, the ordinary close (save, compaction); else the window just ends.
    (void)form.Form_QueryUnload(true);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const QString command = args.value(1);
    if (command == QStringLiteral("list")) {
        for (const Case& c : cases())
            out() << c.name << "\t" << (*c.guard ? c.guard : "-") << "\t" << kPassword << "\n";
        return 0;
    }
    if (command == QStringLiteral("records") && args.size() == 3) {
        out() << recordsDigest(args[2]) << "\n";
        return 0;
    }
    if ((command == QStringLiteral("make") || command == QStringLiteral("check")) &&
        args.size() == 5) {
        const Case* c = findCase(args[2]);
        if (!c)
            return fail(QStringLiteral("no case ") + args[2]), 2;
        const FileSet files{args[3], args[4]};
        if (command == QStringLiteral("make"))
            return c->make(files) ? 0 : (fail(QStringLiteral("could not make ") + args[2]), 1);
        return check(*c, files) ? 0 : 1;
    }
    out() << "usage: hostile_input list | records FILE | make|check NAME PROGRAM_DIR DATA_DIR\n";
    return 2;
}
