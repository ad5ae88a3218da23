// Opening a day's copy in the history window, offscreen on a real data file: from choosing
// the day to its first note painted, with the login's password (no question asked), as the
// user meets it. Prints "history_open_ms MEDIAN" (and the first run's time) for
// bench/figures/history.sh.
// Usage: history_bench COPY PASSWORD [RUNS]
#include "crypto/record_codec.h"
#include "machine/machine_code.h"
#include "ui/main/history_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace talvenor;

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: history_bench COPY PASSWORD [RUNS]\n");
        return 2;
    }
    const QString copy = QString::fromLocal8Bit(argv[1]);
    const QString password = QString::fromLocal8Bit(argv[2]);
    const int runs = argc > 3 ? std::max(1, QString::fromLatin1(argv[3]).toInt()) : 11;

    HistoryWindow::Host host;
    host.available = [] { return true; };
    host.copies = [copy] { return std::vector<DatedCopy>{{QDate(2026, 12, 12), copy}}; };
    host.machineCode = [] { return MachineCode(); };
    const QString check = PasswordCheck(password);
    const QString passphrase = RecordPassphrase(password);
    host.loginPasswordCheck = [check] { return check; };
    host.loginPassphrase = [passphrase] { return passphrase; };
    HistoryWindow window(host, nullptr);
    window.showDays();
    QApplication::processEvents();

    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        const bool opened = window.openDay(0);
        window.repaint();
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (!opened || window.noteText().isEmpty()) {
            std::fprintf(stderr, "history_bench: the copy did not open: %s\n",
                         qPrintable(window.statusText()));
            return 1;
        }
    }
    // The first open reads the pages the later ones find in the engine's cold cache again.
    std::printf("history_first_open_ms %.1f\n", ms.front());
    std::sort(ms.begin(), ms.end());
    std::printf("history_open_ms %.1f\n", ms[ms.size() / 2]);
    std::printf("projects %d\n", window.projectCount());
    return 0;
}
