// The autosave under SIGKILL: a worker runs the real main window offscreen on its own data
// file, logs in and types a note keystroke by keystroke; 2.5 s after its last keystroke it is
// killed. Typing pauses for the autosave at 2 s, so after every kill the data file must hold
// exactly what was typed, sealed, and nothing of it in plain text.
//
//   autosave_crash [--kills N] [--parallel P]    the harness (CTest runs it)
//   autosave_crash --worker FOLDER SEED          one worker (started by the harness)
//
// The worker reports its last keystroke on standard output with one write() once the
// keystroke was handled: the harness kills 2.5 s after it read that line.
#include "support/data_files.h"
#include "support/fakes.h"
#include "ui/main/form1.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <poll.h>
#include <random>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace talvenor;

namespace {

const QString kPassword = QStringLiteral("autosave-77");
const QString kProject = QStringLiteral("甲");
const QString kFirstNote = QStringLiteral("开头");
constexpr int kKillAfterMs = 2500;

FileSet filesIn(const QString& root)
{
    return FileSet{root + QStringLiteral("/program"), root + QStringLiteral("/data")};
}

// ---- The worker ----------------------------------------------------------------------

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

    // Typing with pauses shorter and longer than the autosave's, so earlier autosaves run
    // while the user goes on.
    std::mt19937 rng(seed);
    const int keystrokes = 5 + static_cast<int>(rng() % 30);
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int i = 0; i < keystrokes; ++i) {
        QTest::keyClick(editor, kLetters[rng() % (sizeof kLetters - 1)]);
        const int pause = static_cast<int>(rng() % 10 == 0 ? 2000 + rng() % 800 : rng() % 150);
        if (i + 1 < keystrokes)
            QTest::qWait(pause);
    }
    const std::string line = "typed " + form.editorText().toStdString() + "\n";
    if (::write(STDOUT_FILENO, line.data(), line.size()) < 0)
        return 3;
    QTest::qWait(600000);
    return 4;
}

// ---- The harness ---------------------------------------------------------------------

struct Worker
{
    QString root;
    pid_t pid = -1;
    int out = -1;
    std::string read;
    std::chrono::steady_clock::time_point lastKey{};
    bool typed = false;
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
    return w.pid > 0;
}

// What the data file holds after the kill: empty when it is as it must be, else why not.
QString checkFiles(const Worker& w)
{
    const QString dataFile = filesIn(w.root).dataFile();
    const std::string& read = w.read;
    const std::string typed = read.substr(6, read.find('\n') - 6);
    const std::optional<QString> stored = fakes::storedRecord(dataFile, kProject);
    if (!stored)
        return QStringLiteral("the project's row is gone");
    static const QRegularExpression sealed(QStringLiteral("^[0-9A-F]{32}(  [0-9A-F]{32})*$"));
    if (!sealed.match(*stored).hasMatch())
        return QStringLiteral("the note is not stored sealed");
    const QString opened = fakes::openNote(*stored, kPassword);
    if (opened.toStdString() != typed)
        return QStringLiteral("the stored note is \"%1\", typed was \"%2\"")
            .arg(opened, QString::fromStdString(typed));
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
    std::vector<Worker> running;
    while (done < kills) {
        while (static_cast<int>(running.size()) < parallel && started < kills) {
            Worker w;
            w.root = dir.filePath(QString::number(started));
            if (!startWorker(w, self, static_cast<unsigned>(rng()))) {
                std::printf("FAIL: cannot start worker %d\n", started);
                return 1;
            }
            ++started;
            running.push_back(std::move(w));
        }
        std::vector<pollfd> fds;
        for (const Worker& w : running)
            fds.push_back({w.out, POLLIN, 0});
        ::poll(fds.data(), fds.size(), 50);
        const auto now = std::chrono::steady_clock::now();
        for (size_t i = 0; i < running.size(); ++i) {
            Worker& w = running[i];
            if (fds[i].revents & (POLLIN | POLLHUP)) {
                char buffer[4096];
                const ssize_t n = ::read(w.out, buffer, sizeof buffer);
                if (n > 0)
                    w.read.append(buffer, size_t(n));
                else if (!w.typed) {
                    std::printf("FAIL: worker %s ended before its last keystroke\n",
                                qPrintable(w.root));
                    return 1;
                }
                if (!w.typed && w.read.find('\n') != std::string::npos) {
                    w.typed = true;
                    w.lastKey = now;
                }
            }
        }
        for (auto it = running.begin(); it != running.end();) {
            if (!it->typed || now - it->lastKey < std::chrono::milliseconds(kKillAfterMs)) {
                ++it;
                continue;
            }
            ::kill(it->pid, SIGKILL);
            ::waitpid(it->pid, nullptr, 0);
            ::close(it->out);
            if (const QString why = checkFiles(*it); !why.isEmpty()) {
                std::printf("FAIL after kill %d: %s\n", done + 1, qPrintable(why));
                return 1;
            }
            ++done;
            it = running.erase(it);
        }
    }
    std::printf("autosave crash: %d kills 2.5 s after the last keystroke, nothing typed lost\n",
                done);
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
