// The autosave under SIGKILL: a worker runs the real main window offscreen on its own data
// file, logs in and types a note keystroke by keystroke, with pauses shorter and longer than
// the autosave's, and is killed with SIGKILL. Half the workers are killed at a random moment
// (while starting, typing or writing an autosave); the others once their last keystroke was
// stored by the autosave. After every kill the data file holds the note sealed, a beginning
// of what was typed, and at least every text an autosave had reported stored; after the
// last keystroke's autosave it holds all of it.
//
//   autosave_crash [--kills N] [--parallel P]    the harness (CTest runs it)
//   autosave_crash --worker FOLDER SEED          one worker (started by the harness)
//
// The worker tells the harness what happened on standard output, a line per event, each
// written with one write() once the window has handled it:
//   key TEXT      a keystroke was handled; the editor holds TEXT
//   saved TEXT    an autosave finished: TEXT is in the data file
//   done MS       the last keystroke's autosave finished MS ms after that keystroke
// Whether the kill comes in time depends on nothing but these lines, so a loaded machine
// only makes the run longer.
#include "support/data_files.h"
#include "support/fakes.h"
#include "ui/main/form1.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <poll.h>
#include <random>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace talvenor;

namespace {

const QString kPassword = QStringLiteral("autosave-77");
const QString kProject = QStringLiteral("甲");
const QString kFirstNote = QStringLiteral("开头");
// A random kill comes within this long of the worker's start: about the life of a worker
// that types its most keystrokes with its longest pauses.
constexpr int kRandomKillWithinMs = 12000;
// A worker whose last keystroke is not stored by then has lost it for good: the autosave's
// longest wait is 30 s.
constexpr int kStoredWithinMs = 120000;

FileSet filesIn(const QString& root)
{
    return FileSet{root + QStringLiteral("/program"), root + QStringLiteral("/data")};
}

// ---- The worker ----------------------------------------------------------------------

bool tell(const std::string& what, const std::string& text)
{
    const std::string line = what + ' ' + text + '\n';
    return ::write(STDOUT_FILENO, line.data(), line.size()) == ssize_t(line.size());
}

int runWorker(const QString& root, unsigned seed)
{
    fakes::FakeClock clock;
    fakes::FakeIdle idle;
    fakes::ScriptedPrompts prompts;
    fakes::RecordingEnder ender;
    fakes::FakeMachine machine;
    fakes::MemorySettings settings;
    Form1Services services;
    services.files = filesIn(root);
    services.clock = &clock;
    services.idle = &idle;
    services.prompts = &prompts;
    services.ender = &ender;
    services.machine = &machine;
    services.settings = &settings;
    Form1 form(services);
    form.show();
    form.findChild<QLineEdit*>(QStringLiteral("Pss_0"))->setText(kPassword);
    form.Command1_Click();
    if (!form.isLoginValid())
        return 2;
    auto* editor = form.findChild<QPlainTextEdit*>(QStringLiteral("unTXT"));
    editor->setFocus();
    editor->moveCursor(QTextCursor::End);

    // Waits as the user does, telling each autosave that stored the whole text. Nothing is
    // typed while it waits, so an edit found stored stays stored until the next keystroke.
    bool told = true;
    const auto waitTelling = [&](int ms) {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < ms) {
            QTest::qWait(std::min<int>(10, ms - int(waited.elapsed())));
            if (!told && !form.textDirty()) {
                told = true;
                if (!tell("saved", form.editorText().toStdString()))
                    return false;
            }
        }
        return true;
    };

    // Typing with pauses shorter and longer than the autosave's, so earlier autosaves run
    // while the user goes on.
    std::mt19937 rng(seed);
    const int keystrokes = 5 + static_cast<int>(rng() % 30);
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QElapsedTimer sinceLastKey;
    for (int i = 0; i < keystrokes; ++i) {
        QTest::keyClick(editor, kLetters[rng() % (sizeof kLetters - 1)]);
        sinceLastKey.start();
        told = false;
        if (!tell("key", form.editorText().toStdString()))
            return 3;
        const int pause = static_cast<int>(rng() % 10 == 0 ? 2000 + rng() % 800 : rng() % 150);
        if (i + 1 < keystrokes && !waitTelling(pause))
            return 3;
    }
    while (!told) {
        if (sinceLastKey.elapsed() > kStoredWithinMs)
            return 4; // the harness says why
        if (!waitTelling(10))
            return 3;
    }
    if (!tell("done", std::to_string(sinceLastKey.elapsed())))
        return 3;
    QTest::qWait(600000);
    return 5;
}

// ---- The harness ---------------------------------------------------------------------

struct Worker
{
    QString root;
    pid_t pid = -1;
    int out = -1;
    std::string read;
    std::chrono::steady_clock::time_point started{};
    // Killed at this moment, or once its last keystroke was stored when there is none.
    std::optional<std::chrono::steady_clock::time_point> killAt;
};

// The text of the last whole line that begins with WHAT, if there is one.
std::optional<std::string> lastTold(const std::string& read, const std::string& what)
{
    std::optional<std::string> text;
    const std::string prefix = what + ' ';
    for (size_t at = 0, end; (end = read.find('\n', at)) != std::string::npos; at = end + 1) {
        if (read.compare(at, prefix.size(), prefix) == 0)
            text = read.substr(at + prefix.size(), end - at - prefix.size());
    }
    return text;
}

// Kills every worker still running when the harness ends, so none outlives it.
struct Workers
{
    std::vector<Worker> running;
    ~Workers()
    {
        for (Worker& w : running)
            stop(w);
    }
    static void stop(Worker& w)
    {
        if (w.pid > 0) {
            ::kill(w.pid, SIGKILL);
            ::waitpid(w.pid, nullptr, 0);
            w.pid = -1;
        }
        if (w.out >= 0) {
            // What the worker wrote before it died counts too.
            char buffer[4096];
            for (ssize_t n; (n = ::read(w.out, buffer, sizeof buffer)) > 0;)
                w.read.append(buffer, size_t(n));
            ::close(w.out);
            w.out = -1;
        }
    }
};

bool startWorker(Worker& w, const QString& self, unsigned seed)
{
    QDir(w.root).mkpath(QStringLiteral("program"));
    QDir(w.root).mkpath(QStringLiteral("data"));
    fakes::DataFileSpec spec;
    spec.password = kPassword;
    spec.machineCode = fakes::FakeMachine().machineCode();
    spec.projects = {{kProject, kFirstNote}};
    if (!fakes::writeDataFile(filesIn(w.root).dataFile(), spec).ok)
        return false;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return false;
    const std::string selfPath = self.toStdString();
    const std::string rootPath = w.root.toStdString();
    const std::string seedText = std::to_string(seed);
    w.pid = ::fork();
    if (w.pid == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        ::execl(selfPath.c_str(), selfPath.c_str(), "--worker", rootPath.c_str(), seedText.c_str(),
                static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    ::close(pipeFds[1]);
    w.out = pipeFds[0];
    w.started = std::chrono::steady_clock::now();
    return w.pid > 0;
}

// What the data file holds after the kill: empty when it is as it must be, else why not.
QString checkFiles(const Worker& w)
{
    const std::string first = kFirstNote.toStdString();
    const std::string typed = lastTold(w.read, "key").value_or(first);
    const std::string saved = lastTold(w.read, "saved").value_or(first);
    const bool allStored = lastTold(w.read, "done").has_value();
    const std::optional<QString> stored = fakes::storedRecord(filesIn(w.root).dataFile(), kProject);
    if (!stored)
        return QStringLiteral("the project's row is gone");
    static const QRegularExpression sealed(QStringLiteral("^[0-9A-F]{32}(  [0-9A-F]{32})*$"));
    if (!sealed.match(*stored).hasMatch())
        return QStringLiteral("the note is not stored sealed");
    const std::string opened = fakes::openNote(*stored, kPassword).toStdString();
    // Typing only appends, so every text stored is a beginning of the last one typed.
    const bool sound = typed.compare(0, opened.size(), opened) == 0 &&
                       opened.size() >= saved.size() && (!allStored || opened == typed);
    if (!sound)
        return QStringLiteral("the stored note is \"%1\"; typed was \"%2\", reported stored \"%3\"")
            .arg(QString::fromStdString(opened), QString::fromStdString(typed),
                 QString::fromStdString(saved));
    return QString();
}

int runHarness(const QString& self, int kills, int parallel)
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    std::mt19937 rng(
        static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
    int started = 0;
    int done = 0;
    int killedEarly = 0;
    long slowestStoredMs = 0;
    Workers workers;
    std::vector<Worker>& running = workers.running;
    while (done < kills) {
        while (static_cast<int>(running.size()) < parallel && started < kills) {
            Worker w;
            w.root = dir.filePath(QString::number(started));
            if (!startWorker(w, self, static_cast<unsigned>(rng()))) {
                std::printf("FAIL: cannot start worker %d\n", started);
                return 1;
            }
            if (rng() % 2 == 0)
                w.killAt = w.started + std::chrono::milliseconds(rng() % kRandomKillWithinMs);
            ++started;
            running.push_back(std::move(w));
        }
        std::vector<pollfd> fds;
        for (const Worker& w : running)
            fds.push_back({w.out, POLLIN, 0});
        ::poll(fds.data(), fds.size(), 20);
        const auto now = std::chrono::steady_clock::now();
        for (size_t i = 0; i < running.size(); ++i) {
            Worker& w = running[i];
            if (!(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            char buffer[4096];
            const ssize_t n = ::read(w.out, buffer, sizeof buffer);
            if (n > 0) {
                w.read.append(buffer, size_t(n));
                continue;
            }
            int status = 0;
            ::waitpid(w.pid, &status, 0);
            w.pid = -1;
            std::printf("FAIL: worker %s ended by itself (%s %d) before the kill\n",
                        qPrintable(w.root), WIFEXITED(status) ? "exit" : "signal",
                        WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
            return 1;
        }
        for (auto it = running.begin(); it != running.end();) {
            const std::optional<std::string> storedAfterMs = lastTold(it->read, "done");
            const bool due = it->killAt ? now >= *it->killAt || storedAfterMs : bool(storedAfterMs);
            if (!due) {
                if (now - it->started > std::chrono::milliseconds(kStoredWithinMs + 60000)) {
                    std::printf("FAIL: worker %s did not store its last keystroke\n",
                                qPrintable(it->root));
                    return 1;
                }
                ++it;
                continue;
            }
            Workers::stop(*it);
            if (const QString why = checkFiles(*it); !why.isEmpty()) {
                std::printf("FAIL after kill %d (%s): %s\n", done + 1, qPrintable(it->root),
                            qPrintable(why));
                return 1;
            }
            if (storedAfterMs)
                slowestStoredMs = std::max(slowestStoredMs, std::stol(*storedAfterMs));
            else
                ++killedEarly;
            ++done;
            it = running.erase(it);
        }
    }
    std::printf("autosave crash: %d kills, %d of them while starting, typing or saving; nothing "
                "stored lost, nothing typed lost after the last autosave (the slowest stored the "
                "last keystroke %ld ms after it)\n",
                done, killedEarly, slowestStoredMs);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--worker") {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        return runWorker(QString::fromLocal8Bit(argv[2]),
                         static_cast<unsigned>(std::stoul(argv[3])));
    }
    QCoreApplication app(argc, argv);
    int kills = 100;
    int parallel = 4;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--kills")
            kills = std::atoi(argv[i + 1]);
        else if (std::string(argv[i]) == "--parallel")
            parallel = std::atoi(argv[i + 1]);
    }
    return runHarness(QCoreApplication::applicationFilePath(), kills, std::max(1, parallel));
}
