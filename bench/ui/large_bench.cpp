// The main window on a large data file, offscreen, with the real store and files: the
// figures bench/figures/large.sh reports. One measurement per run, printed as "NAME VALUE"
// lines, so the script can evict the data file from the page cache before a cold start.
//   large_bench login FOLDER RUNS          password to the first note painted (ms): the
//                                          first login, and the median of RUNS
//   large_bench switch FOLDER RUNS         a switch that saves a 30 KB note (median, ms)
//   large_bench add FOLDER RUNS            adding a project (median, ms; the file grows)
//   large_bench listsearch FOLDER PREFIX   the project list opened (ms), and PREFIX typed
//                                          into it a key at a time: the slowest key to its
//                                          item (ms)
//   large_bench search FILE RUNS           the search of every note: ms and MB/s (median)
// Every mode ends with the process's peak resident memory (MB). FOLDER holds dovex.dll,
// written by make_data_file (whose password and machine binding this program uses).
#include "crypto/cp936.h"
#include "crypto/record_codec.h"
#include "machine/machine_code.h"
#include "store/database.h"
#include "store/file_set.h"
#include "store/note_search.h"
#include "support/fakes.h"
#include "ui/main/form1.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace talvenor::fakes {
namespace {

const QString kPassword = QStringLiteral("bench-pass-77"); // make_data_file's

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void print(const char* name, double value)
{
    std::printf("%s %.3f\n", name, value);
    std::fflush(stdout);
}

double msSince(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// A note of about 30,000 code-page-936 bytes, different for each seed.
QString longNote(int seed)
{
    QString note;
    for (int line = 0; toAnsi(note).size() < 30000; ++line)
        note += QStringLiteral("第%1段（项目%2）：今天的记录包含中文和 ASCII text 0123456789.\r\n")
                    .arg(line)
                    .arg(seed);
    return note;
}

// The window on FOLDER/dovex.dll with the fakes of the tests and this computer's identity
// (the data file is bound to it).
class Window
{
public:
    explicit Window(const QString& folder)
    {
        m_services.files.programFolder = folder;
        m_services.files.dataFolder = m_backupFolder.path();
        m_services.clock = &m_clock;
        m_services.idle = &m_idle;
        m_services.prompts = &m_prompts;
        m_services.ender = &m_ender;
        m_services.machine = &m_machine;
        m_services.settings = &m_settings;
        form = std::make_unique<Form1>(m_services);
        form->show();
        // The first paint, after which the start-time work begins.
        QApplication::processEvents();
    }
    ~Window() { form.reset(); }
    ScriptedPrompts& prompts() { return m_prompts; }

    bool logIn()
    {
        form->findChild<QLineEdit*>(QStringLiteral("Pss_0"))->setText(kPassword);
        form->Command1_Click();
        form->repaint();
        return form->isLoginValid() && !form->currentProject().isEmpty();
    }
    void logOut() { form->YODKp_Click(6); }
    QComboBox* list() { return form->findChild<QComboBox*>(QStringLiteral("Combo1")); }

    std::unique_ptr<Form1> form;

private:
    QTemporaryDir m_backupFolder;
    Form1Services m_services;
    FakeClock m_clock;
    FakeIdle m_idle;
    ScriptedPrompts m_prompts;
    RecordingEnder m_ender;
    SystemMachineIdentity m_machine;
    MemorySettings m_settings;
};

int measureLogin(const QString& folder, int runs)
{
    QElapsedTimer shown;
    shown.start();
    Window w(folder);
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        const bool in = w.logIn();
        const double ms = msSince(t);
        if (!in) {
            std::fprintf(stderr, "large_bench: the login did not open a note\n");
            return 1;
        }
        if (i == 0)
            print("first_login_ms", ms);
        times.push_back(ms);
        w.logOut();
    }
    print("login_ms", median(times));
    w.form->awaitStartBackup();
    print("start_work_done_ms", msSince(shown));
    return 0;
}

int measureSwitch(const QString& folder, int runs)
{
    Window w(folder);
    w.form->awaitStartBackup(); // the switch is timed on its own, not the start's backup
    if (!w.logIn())
        return 1;
    QComboBox* list = w.list();
    const int a = list->count() / 2;
    const int b = a + 1;
    // Both projects hold 30 KB notes first, so every timed switch saves 30 KB.
    for (int target : {a, b}) {
        w.form->selectProject(target);
        w.form->setEditorText(longNote(target));
    }
    w.form->selectProject(a);
    std::vector<double> times;
    int target = b;
    for (int i = 0; i < runs; ++i) {
        w.form->setEditorText(w.form->editorText() + QStringLiteral("字"));
        QElapsedTimer t;
        t.start();
        list->setCurrentIndex(target);
        emit list->activated(target);
        times.push_back(msSince(t));
        if (w.form->textDirty() || w.form->currentProject() != list->itemText(target)) {
            std::fprintf(stderr, "large_bench: the switch did not complete\n");
            return 1;
        }
        target = target == a ? b : a;
    }
    print("switch_saving_30kb_ms", median(times));
    w.logOut();
    return 0;
}

// Adding a project (its name answered at once): the list is searched for the name, and
// the new row is written and opened. A copy of the file is used, so the file stays as made.
int measureAdd(const QString& folder, int runs)
{
    Window w(folder);
    w.form->awaitStartBackup();
    if (!w.logIn())
        return 1;
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const QString name = QStringLiteral("新增的项目%1").arg(i);
        w.prompts().textAnswers = {name};
        QElapsedTimer t;
        t.start();
        w.form->YODKp_Click(0);
        times.push_back(msSince(t));
        if (w.form->currentProject() != name) {
            std::fprintf(stderr, "large_bench: the project was not added\n");
            return 1;
        }
    }
    print("add_project_ms", median(times));
    w.logOut();
    return 0;
}

int measureListSearch(const QString& folder, const QString& prefix)
{
    Window w(folder);
    if (!w.logIn())
        return 1;
    w.form->awaitStartBackup(); // the list is timed on its own, not the start's backup
    QComboBox* list = w.list();
    QElapsedTimer opening;
    opening.start();
    list->showPopup();
    QApplication::processEvents();
    print("list_open_ms", msSince(opening));
    QAbstractItemView* view = list->view();
    double slowest = 0;
    for (const QChar c : prefix) {
        QKeyEvent press(QEvent::KeyPress, c.isDigit() ? Qt::Key_0 + c.digitValue() : 0,
                        Qt::NoModifier, QString(c));
        QElapsedTimer t;
        t.start();
        QApplication::sendEvent(view, &press);
        slowest = std::max(slowest, msSince(t));
    }
    const QString reached = view->currentIndex().data().toString();
    if (reached != prefix) {
        std::fprintf(stderr, "large_bench: typing %s reached %s\n", qPrintable(prefix),
                     qPrintable(reached));
        return 1;
    }
    print("list_key_to_item_ms", slowest);
    list->hidePopup();
    w.logOut();
    return 0;
}

int measureSearch(const QString& file, int runs)
{
    Connection db;
    if (!db.open(file, noteSearchOpenOptions()))
        return 1;
    const QString passphrase = RecordPassphrase(kPassword);
    const double mb = double(QFileInfo(file).size()) / (1024.0 * 1024.0);
    std::vector<double> times;
    // The first run reads the file into the page cache; the words occur in no note, so
    // every note is opened and looked at.
    for (int i = 0; i <= runs; ++i) {
        for (const QString& word : {QStringLiteral("Quokkafisch"), QStringLiteral("麒麟湾")}) {
            QElapsedTimer t;
            t.start();
            NoteSearchResult r = searchAllNotes(db, passphrase, word);
            const double ms = msSince(t);
            if (!r.status || r.notesSearched == 0 || !r.hits.empty()) {
                std::fprintf(stderr, "large_bench: the search did not run\n");
                return 1;
            }
            if (i > 0)
                times.push_back(ms);
        }
    }
    const double ms = median(times);
    print("search_ms", ms);
    print("search_mb_per_s", mb / (ms / 1000.0));
    return 0;
}

} // namespace
} // namespace talvenor::fakes

int main(int argc, char** argv)
{
    using namespace talvenor::fakes;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: large_bench login|switch|add|listsearch|search PATH ARG\n");
        return 2;
    }
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString path = QString::fromLocal8Bit(argv[2]);
    const QString arg = QString::fromLocal8Bit(argv[3]);
    int status = 2;
    if (mode == QLatin1String("login"))
        status = measureLogin(path, arg.toInt());
    else if (mode == QLatin1String("switch"))
        status = measureSwitch(path, arg.toInt());
    else if (mode == QLatin1String("add"))
        status = measureAdd(path, arg.toInt());
    else if (mode == QLatin1String("listsearch"))
        status = measureListSearch(path, arg);
    else if (mode == QLatin1String("search"))
        status = measureSearch(path, arg.toInt());
    struct rusage usage = {};
    ::getrusage(RUSAGE_SELF, &usage);
    print("peak_rss_mb", double(usage.ru_maxrss) / 1024.0);
    return status;
}
