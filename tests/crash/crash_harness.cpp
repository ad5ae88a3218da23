// The crash harness: a worker process runs the real data-file paths (saves, re-keying,
// backup, restore, compaction, provisioning) in a loop and is killed with SIGKILL at a random
// moment, again and again. After every kill the files must be what a user can live with:
// the data file opens and is sound, every record opens under the passphrase of the stored
// check and holds no plain text, every save the worker had finished is there, the backup
// is a sound note file, and nothing left behind can pass for the data file.
//
//   crash_harness [--kills N] [--seconds S]      the harness (CTest runs it)
//   crash_harness --worker FOLDER SEED           one worker (started by the harness)
//
// The worker reports each finished step on standard output, one line each, written with
// one write() after the step returned: what the harness reads is what had returned.
#include "crypto/record_codec.h"
#include "store/database.h"
#include "store/file_ops.h"
#include "store/rekey.h"
#include "store/statements.h"
#include "support/data_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <random>
#include <set>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace talvenor;

namespace {

constexpr int kProjects = 12;
// The data file is re-keyed back and forth between these two passwords.
const QString kPasswords[2] = {QStringLiteral("crash-harness-7"), QStringLiteral("另一个密码-8")};

// Which of the two passwords the config row's check belongs to; -1 for neither.
int passwordIndexOf(const std::optional<QString>& check)
{
    for (int i = 0; i < 2; ++i) {
        if (check == PasswordCheck(kPasswords[i]))
            return i;
    }
    return -1;
}

// The password of the data file open on db, by its stored check; -1 when unknown.
int currentPassword(Connection& db)
{
    Recordset config;
    if (!config.open(selectConfigSql(), db) || config.isEOF())
        return -1;
    return passwordIndexOf(config.field(2));
}

QString projectName(int i)
{
    return QStringLiteral("项目'%1").arg(i);
}

// The note a save writes: which project and which save, padded so a record spans blocks.
QString noteText(int project, int seq)
{
    return QStringLiteral("NOTE %1 SEQ %2 机密笔记 ").arg(project).arg(seq) +
           QString(300, QLatin1Char('x'));
}

FileSet filesIn(const QString& root)
{
    return FileSet{root + QStringLiteral("/program"), root + QStringLiteral("/data")};
}

void report(const std::string& line)
{
    const std::string text = line + "\n";
    if (::write(STDOUT_FILENO, text.data(), text.size()) < 0)
        std::_Exit(3);
}

// ---- The worker ----------------------------------------------------------------------

int runWorker(const QString& root, unsigned seed)
{
    const FileSet files = filesIn(root);
    const QString provisionFolder = root + QStringLiteral("/provision");
    const QByteArray templateBytes = templateDatabaseBytes();
    std::mt19937 rng(seed);
    // Sequence numbers grow across workers: each starts above anything stored before.
    int seq = static_cast<int>(seed % 100000) * 1000;
    for (;;) {
        const int op = static_cast<int>(rng() % 11);
        if (op < 6) { // a save, as the window does it: its own statement, committed
            const int project = static_cast<int>(rng() % kProjects);
            ++seq;
            Connection db;
            if (!db.open(files.dataFile()))
                continue;
            const int password = currentPassword(db);
            if (password < 0)
                continue;
            const QString sealed = fakes::sealNote(noteText(project, seq), kPasswords[password]);
            report("s " + std::to_string(project) + " " + std::to_string(seq));
            if (db.execute(updateRecordSql(sealed, projectName(project))))
                report("S " + std::to_string(project) + " " + std::to_string(seq));
        } else if (op == 10) { // a password change, as the dialog runs it
            Connection db;
            if (!db.open(files.dataFile()))
                continue;
            const int from = currentPassword(db);
            if (from < 0)
                continue;
            const int to = 1 - from;
            RekeyRequest request;
            request.oldPassphrase = RecordPassphrase(kPasswords[from]);
            request.newPassphrase = RecordPassphrase(kPasswords[to]);
            request.newPasswordCheck = PasswordCheck(kPasswords[to]);
            request.expectedPasswordCheck = PasswordCheck(kPasswords[from]);
            request.machineCode = QStringLiteral("CRASHTEST");
            report("K0");
            report(ReencryptAllRecords(db, request).ok() ? "K1" : "Kx");
        } else if (op == 6) {
            report("B0");
            report(backupDataFile(files) ? "B1" : "Bx");
        } else if (op == 7) {
            report("R0");
            report(restoreDataFile(files) ? "R1" : "Rx");
        } else if (op == 8) {
            (void)compactDataFile(files);
            report("C");
        } else {
            QFile::remove(provisionFolder + QStringLiteral("/dovex.dll"));
            (void)provisionDataFile(provisionFolder, templateBytes);
            report("P");
        }
    }
}

// ---- What the files hold -------------------------------------------------------------

using State = std::map<int, int>; // project -> seq of its stored note

// Reads a note data file; the empty optional with a reason when it is not sound.
std::optional<State> readState(const QString& path, QString* why)
{
    static const QRegularExpression stored(QStringLiteral("^[0-9A-F]{32}(  [0-9A-F]{32})*$"));
    static const QRegularExpression plain(QStringLiteral("^NOTE (\\d+) SEQ (\\d+) 机密笔记 x+$"));
    // Read-write, as the next start opens it: a hot journal left by the kill is rolled back.
    Connection db;
    OpenOptions options;
    options.withLockFile = false;
    if (DbResult r = db.open(path, options); !r) {
        *why = QStringLiteral("does not open: ") + r.error;
        return std::nullopt;
    }
    if (DbResult r = db.checkIntegrity(); !r) {
        *why = QStringLiteral("is not sound: ") + r.error;
        return std::nullopt;
    }
    Recordset config;
    const int password = config.open(selectConfigSql(), db) && !config.isEOF()
                             ? passwordIndexOf(config.field(2))
                             : -1;
    if (password < 0) {
        *why = QStringLiteral("has no config row with a known password's check");
        return std::nullopt;
    }
    // Every note must open under the password of the stored check: a check and notes that
    // disagree would lock the user out of the notes for good.
    Recordset rs;
    if (DbResult r = rs.open(selectAllRecordsSql(), db); !r) {
        *why = r.error;
        return std::nullopt;
    }
    State state;
    for (; !rs.isEOF(); rs.moveNext()) {
        const QString name = rs.field(0).value_or(QString());
        const QString record = rs.field(1).value_or(QString());
        if (!stored.match(record).hasMatch()) {
            *why = QStringLiteral("holds a record that is not cipher text: ") + name;
            return std::nullopt;
        }
        const auto m = plain.match(fakes::openNote(record, kPasswords[password]));
        if (!m.hasMatch()) {
            *why = QStringLiteral("holds a record that does not open: ") + name;
            return std::nullopt;
        }
        const int project = m.captured(1).toInt();
        if (name != projectName(project)) {
            *why = QStringLiteral("holds another project's note under ") + name;
            return std::nullopt;
        }
        state[project] = m.captured(2).toInt();
    }
    if (static_cast<int>(state.size()) != kProjects) {
        *why = QStringLiteral("lost a project row");
        return std::nullopt;
    }
    return state;
}

// ---- The harness ---------------------------------------------------------------------

struct Round
{
    std::vector<std::string> lines;
};

Round runAndKill(const QString& root, unsigned seed, int delayMicros)
{
    int fds[2];
    if (::pipe(fds) != 0)
        std::abort();
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    const std::string folder = root.toStdString();
    const std::string seedText = std::to_string(seed);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[0]);
        ::close(fds[1]);
        ::execl(self.c_str(), self.c_str(), "--worker", folder.c_str(), seedText.c_str(),
                static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    ::close(fds[1]);
    ::usleep(static_cast<useconds_t>(delayMicros));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    Round round;
    std::string all;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        all.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    size_t start = 0;
    for (size_t end; (end = all.find('\n', start)) != std::string::npos; start = end + 1)
        round.lines.push_back(all.substr(start, end - start));
    return round;
}

// What the data file may hold after a round that began from `before` with backup `backup`:
// every finished save, the one save in flight or not, and a restore in flight or not.
std::vector<State> acceptableStates(State expected, State backup, const Round& round)
{
    std::vector<State> backupCandidates{backup};
    State pendingBackupSource;
    bool restoreInFlight = false;
    std::optional<std::pair<int, int>> saveInFlight;
    for (const std::string& line : round.lines) {
        char kind = line[0];
        int project = 0, seq = 0;
        if (kind == 's' && std::sscanf(line.c_str(), "s %d %d", &project, &seq) == 2) {
            saveInFlight = {project, seq};
        } else if (kind == 'S' && std::sscanf(line.c_str(), "S %d %d", &project, &seq) == 2) {
            expected[project] = seq;
            saveInFlight.reset();
        } else if (line == "B0") {
            pendingBackupSource = expected;
            backupCandidates.push_back(expected);
        } else if (line == "B1") {
            backupCandidates = {pendingBackupSource};
        } else if (line == "Bx") {
            backupCandidates.pop_back();
        } else if (line == "R0") {
            restoreInFlight = true;
        } else if (line == "R1") {
            restoreInFlight = false;
            expected = backupCandidates.front();
        } else if (line == "Rx") {
            restoreInFlight = false;
        }
    }
    std::vector<State> states{expected};
    if (saveInFlight) {
        State saved = expected;
        saved[saveInFlight->first] = saveInFlight->second;
        states.push_back(saved);
    }
    if (restoreInFlight)
        states.insert(states.end(), backupCandidates.begin(), backupCandidates.end());
    return states;
}

int runHarness(int kills, int seconds)
{
    QTemporaryDir tmp;
    const QString root = tmp.path();
    const FileSet files = filesIn(root);
    QDir().mkpath(files.programFolder);
    QDir().mkpath(files.dataFolder);
    QDir().mkpath(root + QStringLiteral("/provision"));

    fakes::DataFileSpec spec;
    spec.password = kPasswords[0];
    for (int i = 0; i < kProjects; ++i)
        spec.projects.push_back({projectName(i), noteText(i, 0)});
    if (DbResult r = fakes::writeDataFile(files.dataFile(), spec); !r) {
        std::printf("FAIL: cannot write the data file: %s\n", qPrintable(r.error));
        return 1;
    }
    if (!backupDataFile(files)) {
        std::printf("FAIL: no first backup\n");
        return 1;
    }
    const QByteArray templateBytes = templateDatabaseBytes();

    std::mt19937 rng(20261212);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int done = 0;
    std::map<std::string, int> lastStep; // which step each kill interrupted, for the report
    for (; done < kills && std::chrono::steady_clock::now() < deadline; ++done) {
        QString why;
        const std::optional<State> before = readState(files.dataFile(), &why);
        const std::optional<State> backup = readState(files.backupFile(), &why);
        if (!before || !backup) {
            std::printf("FAIL before kill %d: %s\n", done, qPrintable(why));
            return 1;
        }
        // Kill anywhere from the worker's start-up to well into its loop.
        const int delay = 2000 + static_cast<int>(rng() % 60000);
        const Round round = runAndKill(root, static_cast<unsigned>(done + 1), delay);
        // K0, B0, R0 and s mean the kill fell inside a re-keying, backup, restore or save.
        lastStep[round.lines.empty()
                     ? std::string("start")
                     : round.lines.back().substr(0, round.lines.back().find(' '))]++;

        const std::optional<State> after = readState(files.dataFile(), &why);
        if (!after) {
            std::printf("FAIL after kill %d (%zu steps): the data file %s\n", done + 1,
                        round.lines.size(), qPrintable(why));
            return 1;
        }
        const std::vector<State> allowed = acceptableStates(*before, *backup, round);
        if (std::find(allowed.begin(), allowed.end(), *after) == allowed.end()) {
            std::printf("FAIL after kill %d: a finished save is missing or a note went back\n",
                        done + 1);
            return 1;
        }
        if (!readState(files.backupFile(), &why)) {
            std::printf("FAIL after kill %d: the backup %s\n", done + 1, qPrintable(why));
            return 1;
        }
        // Nothing in the program folder but the data file, its journal or lock, and the
        // compaction target can be mistaken for anything; no other entry names the data file.
        const QStringList entries = QDir(files.programFolder).entryList(QDir::Files | QDir::Hidden);
        for (const QString& entry : entries) {
            if (entry.compare(kDataFileName, Qt::CaseInsensitive) == 0 && entry != kDataFileName) {
                std::printf("FAIL after kill %d: stray %s\n", done + 1, qPrintable(entry));
                return 1;
            }
        }
        // A provisioned file is whole or absent.
        QFile provisioned(root + QStringLiteral("/provision/dovex.dll"));
        if (provisioned.exists()) {
            if (!provisioned.open(QIODevice::ReadOnly) || provisioned.readAll() != templateBytes) {
                std::printf("FAIL after kill %d: a partly provisioned data file\n", done + 1);
                return 1;
            }
        }
    }
    std::string where;
    for (const auto& [step, count] : lastStep)
        where += " " + step + ":" + std::to_string(count);
    std::printf("crash harness: %d kills, %d survived; last reported step before the kill:%s\n",
                done, done, where.c_str());
    if (done < kills)
        std::printf("(stopped at the time limit of %d s before %d kills)\n", seconds, kills);
    return done >= std::min(kills, 300) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 4 && args[1] == QStringLiteral("--worker"))
        return runWorker(args[2], args[3].toUInt());
    int kills = 300;
    int seconds = 240;
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QStringLiteral("--kills"))
            kills = args[i + 1].toInt();
        else if (args[i] == QStringLiteral("--seconds"))
            seconds = args[i + 1].toInt();
    }
    return runHarness(kills, seconds);
}
