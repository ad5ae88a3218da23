// The talvenor program: one QApplication, the real desktop services, and the start-up
// that provisions the data file, lets only one copy run and shows the locked main window.
#include "app/program_end.h"
#include "app/startup.h"
#include "machine/machine_code.h"
#include "platform/desktop_services.h"
#include "platform/process_hardening.h"
#include "platform/session_lock_watcher.h"
#include "platform/stop_request.h"
#include "store/file_set.h"
#include "ui/main/form1.h"

#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QSessionManager>
#include <QTimer>
#include <QTranslator>
#include <cstdlib>
#include <memory>

namespace {

using namespace talvenor;

// Ends the process at the main window's first paint when TALVENOR_EXIT_AFTER_SHOW is set:
// the start-time benchmark's stop mark. Nothing is pending then (nobody is logged in).
class ExitAtFirstPaint final : public QObject
{
protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            std::_Exit(0);
        return false;
    }
};

// Brings the window to the user: the running copy's answer to a second start.
void activateWindow(QWidget* window)
{
    if (!window)
        return;
    window->showNormal();
    window->raise();
    window->activateWindow();
    QApplication::alert(window);
}

} // namespace

int main(int argc, char** argv)
{
    // Before anything holds a secret: no core image, no tracing, the key stack locked.
    hardenProcess();
    QApplication app(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/talvenor.png")));
    // Qt's own dialogs (the file dialogs of the export and the import, the buttons of its
    // message boxes) speak the program's language, whatever the desktop's is. Without the
    // translation installed they stay in English; nothing else changes.
    QTranslator qtTranslator;
    if (qtTranslator.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                          QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslator);
    {
        // Every caption is Chinese: a face that holds the characters itself spares each
        // label and button a search through the fallback fonts at the first paint.
        QFont f = QApplication::font();
        f.setFamilies({QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Micro Hei"),
                       QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Droid Sans Fallback")});
        QApplication::setFont(f);
    }

    SystemClock clock;
    std::unique_ptr<IdleSource> idle = makeDesktopIdleSource();
    DialogPrompts prompts;
    ImmediateEnder immediateEnder;
    LockReleasingEnder ender(immediateEnder);
    SystemMachineIdentity machine;
    QSettingsStore settings;
    std::unique_ptr<SessionLockWatcher> lockWatcher = makeSessionLockWatcher();

    std::unique_ptr<Form1> form;
    Form1Services services;
    services.files = FileSet{defaultProgramFolder(), defaultDataFolder()};
    services.clock = &clock;
    services.idle = idle.get();
    services.prompts = &prompts;
    services.ender = &ender;
    services.machine = &machine;
    services.settings = &settings;
    services.lockWatcher = lockWatcher.get();
    services.listAfterFirstPaint = true;
    // The settings value's application name: the program file's name without extension.
    services.settingsApplication =
        QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();

    ExitAtFirstPaint exitAtFirstPaint;
    const bool exitAfterShow = qEnvironmentVariableIsSet("TALVENOR_EXIT_AFTER_SHOW");

    // The memory benchmark's stop mark: the end of everything the start does (the backup).
    const bool exitAfterStartWork = qEnvironmentVariableIsSet("TALVENOR_EXIT_AFTER_START_WORK");
    QTimer startWorkWatch;

    auto showMainWindow = [&] {
        form = std::make_unique<Form1>(services);
        if (exitAfterShow)
            form->installEventFilter(&exitAtFirstPaint);
        form->show();
        if (exitAfterStartWork) {
            QObject::connect(&startWorkWatch, &QTimer::timeout, [&form] {
                if (form && form->startWorkDone())
                    std::_Exit(0);
            });
            startWorkWatch.start(5);
        }
    };
    // Asked to stop (SIGTERM, SIGHUP) or the desktop session ending: a pending edit of a
    // valid login is stored first; nobody waits for a compaction then.
    StopRequestWatch stopWatch([&form, &ender] {
        if (form)
            form->endOnStopRequest();
        else
            ender.endNow();
    });
    QObject::connect(&app, &QGuiApplication::commitDataRequest, [&form](QSessionManager&) {
        if (form)
            (void)form->Form_QueryUnload(false);
    });

    StartupModule startup(
        services.files.programFolder, showMainWindow, [&form] { activateWindow(form.get()); },
        &settings, services.settingsApplication);
    startup.setRefusal([](const QString& title, const QString& text) {
        QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::NoButton);
        box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
        box.exec();
    });
    switch (startup.run()) {
    case StartupModule::Outcome::ActivatedRunningCopy:
        return 0; // the running copy was asked to come to the front; this one ends
    case StartupModule::Outcome::Refused:
        return 1;
    case StartupModule::Outcome::ShownMainWindow:
        break;
    }
    return app.exec();
}
