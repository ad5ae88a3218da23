// The main window's speed on a real data file in a temporary folder, offscreen: the editor's
// change handler per keystroke on a 30 KB note (against the same keystroke in a bare editor),
// a project switch that saves a 30 KB note and opens another among 1,000 projects, the
// login from a correct password to the note painted, and the close that saves and compacts.
#include "crypto/cp936.h"
#include "store/database.h"
#include "store/file_ops.h"
#include "support/data_files.h"
#include "support/fakes.h"
#include "ui/main/form1.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextCursor>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>
#include <vector>

namespace talvenor::fakes {
namespace {

const QString kPassword = QStringLiteral("secret77");
constexpr int kProjects = 1000;

// A note of about 30,000 code-page-936 bytes: Chinese and ASCII text in lines.
QString longNote(int seed)
{
    QString note;
    for (int line = 0; toAnsi(note).size() < 30000; ++line)
        note += QStringLiteral(
                    "第%1段（项目%2）：今天的记录包含中文和 ASCII text, numbers 0123456789.\r\n")
                    .arg(line)
                    .arg(seed);
    return note;
}

// A program folder with 1,000 projects of 30 KB notes and a window logged in on it.
class Bench
{
public:
    Bench()
    {
        QDir root(m_dir.path());
        root.mkpath(QStringLiteral("program"));
        root.mkpath(QStringLiteral("data"));
        m_services.files.programFolder = root.filePath(QStringLiteral("program"));
        m_services.files.dataFolder = root.filePath(QStringLiteral("data"));
        DataFileSpec spec;
        spec.password = kPassword;
        spec.machineCode = m_machine.machineCode();
        for (int i = 0; i < kProjects; ++i)
            spec.projects.append({QStringLiteral("项目%1").arg(i), longNote(i)});
        const DbResult written = writeDataFile(m_services.files.dataFile(), spec);
        if (!written)
            qFatal("cannot write the data file: %s", qPrintable(written.error));
        m_services.clock = &m_clock;
        m_services.idle = &m_idle;
        m_services.prompts = &m_prompts;
        m_services.ender = &m_ender;
        m_services.machine = &m_machine;
        m_services.settings = &m_settings;
        form = newWindow();
    }

    // Another window on the same data file, shown.
    std::unique_ptr<Form1> newWindow()
    {
        auto window = std::make_unique<Form1>(m_services);
        window->show();
        QApplication::processEvents();
        return window;
    }
    const FileSet& files() const { return m_services.files; }
    int ends() const { return m_ender.ends; }
    ~Bench() { form.reset(); }

    void logIn() { logIn(*form); }
    static void logIn(Form1& window)
    {
        window.findChild<QLineEdit*>(QStringLiteral("Pss_0"))->setText(kPassword);
        window.Command1_Click();
    }
    QPlainTextEdit* editor() { return form->findChild<QPlainTextEdit*>(QStringLiteral("unTXT")); }
    QComboBox* list() { return form->findChild<QComboBox*>(QStringLiteral("Combo1")); }

    std::unique_ptr<Form1> form;

private:
    QTemporaryDir m_dir;
    Form1Services m_services;
    FakeClock m_clock;
    FakeIdle m_idle;
    ScriptedPrompts m_prompts;
    RecordingEnder m_ender;
    FakeMachine m_machine;
    MemorySettings m_settings;
};

// Built on first use and ended in main(), before the application object.
std::unique_ptr<Bench> g_bench;

Bench& bench()
{
    if (!g_bench)
        g_bench = std::make_unique<Bench>();
    return *g_bench;
}

// One keystroke: a character typed at the end, then removed again by the next one, so the
// note stays at its length.
void typeOrErase(QPlainTextEdit* editor, bool type)
{
    QTextCursor c = editor->textCursor();
    c.movePosition(QTextCursor::End);
    editor->setTextCursor(c);
    if (type)
        editor->insertPlainText(QStringLiteral("字"));
    else
        editor->textCursor().deletePreviousChar();
}

void BM_KeystrokeIn30KBNote(benchmark::State& state)
{
    Bench& b = bench();
    b.logIn();
    b.form->selectProject(0);
    bool type = true;
    for (auto _ : state) {
        typeOrErase(b.editor(), type);
        type = !type;
    }
    b.form->YODKp_Click(6); // log out (stores the note)
}
BENCHMARK(BM_KeystrokeIn30KBNote)->Unit(benchmark::kMicrosecond);

// Keystrokes in a 30 KB note while the autosave stores it, as its timers would every tenth
// keystroke: the keystroke's time includes the autosave's work on this thread (sealing the
// note and handing it to its thread). The counter max_ms is the slowest keystroke. Argument
// 0: the same keystrokes without the autosave, the reference.
void BM_KeystrokeWhileAutosaving(benchmark::State& state)
{
    Bench& b = bench();
    b.logIn();
    b.form->selectProject(0);
    bool type = true;
    int64_t count = 0;
    double slowest = 0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        typeOrErase(b.editor(), type);
        if (++count % 10 == 0 && state.range(0) == 1)
            b.form->autosaveNow();
        slowest = std::max(slowest, std::chrono::duration<double, std::milli>(
                                        std::chrono::steady_clock::now() - started)
                                        .count());
        type = !type;
    }
    b.form->settleAutosave();
    state.counters["max_ms"] = slowest;
    b.form->YODKp_Click(6);
}
BENCHMARK(BM_KeystrokeWhileAutosaving)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(2000)
    ->ComputeStatistics("max", [](const std::vector<double>& v) {
        return *std::max_element(v.begin(), v.end());
    });

// The reference: the same keystroke in a bare editor holding the same note.
void BM_KeystrokeInBareEditor(benchmark::State& state)
{
    QPlainTextEdit editor;
    editor.resize(1033, 547);
    editor.setFont(bench().editor()->font());
    editor.setPlainText(longNote(0));
    editor.show();
    QApplication::processEvents();
    bool type = true;
    for (auto _ : state) {
        typeOrErase(&editor, type);
        type = !type;
    }
}
BENCHMARK(BM_KeystrokeInBareEditor)->Unit(benchmark::kMicrosecond);

// A keystroke, then the other project selected: the 30 KB note left is sealed and written,
// the other one read and opened into the editor.
void BM_SwitchSavingAmong1000(benchmark::State& state)
{
    Bench& b = bench();
    b.logIn();
    int target = 500;
    b.form->selectProject(target);
    for (auto _ : state) {
        typeOrErase(b.editor(), target == 500);
        target = target == 500 ? 501 : 500;
        b.list()->setCurrentIndex(target);
        emit b.list()->activated(target);
        if (!b.form->textDirty() && b.form->currentProject() != b.list()->currentText())
            state.SkipWithError("the switch did not complete");
    }
    b.form->YODKp_Click(6);
}
BENCHMARK(BM_SwitchSavingAmong1000)->Unit(benchmark::kMillisecond);

// The reference for both: a bare editor showing another 30 KB note with the caret at its end
// (argument 1: and painted), the least that showing a note costs.
void BM_NoteInBareEditor(benchmark::State& state)
{
    QPlainTextEdit editor;
    editor.resize(1033, 547);
    editor.setFont(bench().editor()->font());
    const QString notes[2] = {longNote(1), longNote(2)};
    editor.show();
    QApplication::processEvents();
    int k = 0;
    for (auto _ : state) {
        editor.setPlainText(notes[k]);
        k = 1 - k;
        QTextCursor c = editor.textCursor();
        c.movePosition(QTextCursor::End);
        editor.setTextCursor(c);
        if (state.range(0))
            editor.repaint();
    }
}
BENCHMARK(BM_NoteInBareEditor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// From a correct password to the 30 KB note painted in the editor.
void BM_PasswordToNoteShown(benchmark::State& state)
{
    Bench& b = bench();
    for (auto _ : state) {
        b.logIn();
        b.form->repaint();
        benchmark::DoNotOptimize(b.form->currentProject());
        state.PauseTiming();
        if (!b.form->isLoginValid() || b.editor()->toPlainText().size() < 10000)
            state.SkipWithError("the note is not shown");
        b.form->YODKp_Click(6);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PasswordToNoteShown)->Unit(benchmark::kMillisecond);

// From the lock's trigger (the idle minute, the desktop's lock) to the locked window painted,
// with a pending edit of a 30 KB note. Argument 0: the store works; 1: another connection
// holds the data file in an exclusive transaction, so the store waits and then fails. The
// store runs after the window is locked, so neither may delay the lock.
void BM_LockWithPendingEdit(benchmark::State& state)
{
    Bench& b = bench();
    const bool held = state.range(0) == 1;
    Connection holder;
    if (held && !holder.open(b.files().dataFile()))
        state.SkipWithError("cannot open the holding connection");
    for (auto _ : state) {
        state.PauseTiming();
        b.logIn();
        if (!b.form->isLoginValid())
            state.SkipWithError("the login failed");
        typeOrErase(b.editor(), true);
        if (held && !holder.execute(QStringLiteral("BEGIN EXCLUSIVE")))
            state.SkipWithError("cannot hold the data file");
        state.ResumeTiming();
        b.form->lockAfterIdle();
        b.form->repaint();
        state.PauseTiming();
        if (b.form->isLoginValid())
            state.SkipWithError("the window did not lock");
        b.form->settleLockStore();
        if (held) {
            (void)holder.execute(QStringLiteral("ROLLBACK"));
            if (!b.form->hasSealedEdit())
                state.SkipWithError("the store did not fail on the held file");
        }
        state.ResumeTiming();
    }
    // The sealed edit goes back into the editor at this login and is stored at the log-out.
    b.logIn();
    b.form->YODKp_Click(6);
}
BENCHMARK(BM_LockWithPendingEdit)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LockWithPendingEdit)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// The close by the user while logged in: the 30 KB note written, the connection closed, and
// the 30 MB data file compacted into a checked copy that replaces it.
void BM_CloseSavingAndCompacting(benchmark::State& state)
{
    Bench& b = bench();
    b.form.reset(); // the compaction needs the data file free of other connections
    for (auto _ : state) {
        state.PauseTiming();
        auto window = b.newWindow();
        Bench::logIn(*window);
        window->selectProject(700);
        window->setEditorText(window->editorText() + QStringLiteral("关闭前的修改"));
        const int endsBefore = b.ends();
        state.ResumeTiming();
        window->Form_QueryUnload(true);
        state.PauseTiming();
        if (b.ends() != endsBefore + 1 || QFile::exists(b.files().compactionTarget()))
            state.SkipWithError("the close did not end as expected");
        window.reset();
        state.ResumeTiming();
    }
    b.form = b.newWindow();
}
BENCHMARK(BM_CloseSavingAndCompacting)->Unit(benchmark::kMillisecond)->Iterations(3);

// The reference: the same data file compacted alone, the least such a close costs.
void BM_CompactionAlone(benchmark::State& state)
{
    Bench& b = bench();
    b.form.reset();
    for (auto _ : state) {
        if (!compactDataFile(b.files()))
            state.SkipWithError("the compaction failed");
    }
    b.form = b.newWindow();
}
BENCHMARK(BM_CompactionAlone)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
} // namespace talvenor::fakes

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    talvenor::fakes::g_bench.reset();
    return 0;
}
