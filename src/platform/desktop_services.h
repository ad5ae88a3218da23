// The real services the windows are given: the system clock, the desktop's idle time,
// message and input boxes, the About box, the immediate end of the program and the
// per-user settings store. app/ builds them once and hands them to the windows.
#pragma once

#include "platform/services.h"
#include "platform/tick_counter.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <memory>

class QLabel;

namespace talvenor {

// Local time from the operating system.
class SystemClock final : public Clock
{
public:
    QDateTime now() const override;
};

// Message boxes with the buttons "是"/"否" (and "确定"/"取消" for input), input boxes, the
// About box and Qt's own (widget) file dialogs, all modal to their parent.
class DialogPrompts final : public Prompts
{
public:
    bool askYesNo(QWidget* parent, const QString& title, const QString& text) override;
    QString askText(QWidget* parent, const QString& prompt, const QString& title,
                    const QString& defaultText) override;
    void showMessage(QWidget* parent, const QString& title, const QString& text) override;
    void showAbout(QWidget* parent, const QString& applicationText, const QString& otherText,
                   const QIcon& icon) override;
    bool askYesNoDefaultNo(QWidget* parent, const QString& title, const QString& text) override;
    QString askPassword(QWidget* parent, const QString& prompt, const QString& title) override;
    QString askSaveFile(QWidget* parent, const QString& title, const QString& suggestedPath,
                        const QString& filter) override;
    QStringList askOpenFiles(QWidget* parent, const QString& title, const QString& filter) override;
    QString askNewFolder(QWidget* parent, const QString& title,
                         const QString& suggestedPath) override;
    void cancelAll() override;

private:
    // Runs dialog modally while it is listed as open; returns what exec() returns.
    int run(QDialog& dialog);
    QList<QPointer<QDialog>> m_open; // the prompts up now, innermost last
};

// Ends the process at once with exit code 0: no event loop, no destructor, no exit
// handler and no close handling runs, and no buffer is flushed. Nothing of the notes is
// pending at that point by contract (the callers end only where nothing may be saved);
// the database, the instance lock and the activation socket are released by the kernel.
class ImmediateEnder final : public ProgramEnder
{
public:
    [[noreturn]] void endNow() override;
};

// QSettings of the application alone (no organization): on Linux the file
// <config folder>/<application>.conf, on Windows HKEY_CURRENT_USER\Software\<application>;
// section and key become the group and key. Every write is synced at once, so a value
// survives an immediate end of the program.
class QSettingsStore final : public SettingsStore
{
public:
    void setValue(const QString& application, const QString& section, const QString& key,
                  const QString& value) override;
    QString value(const QString& application, const QString& section, const QString& key,
                  const QString& defaultValue) const override;
};

// Idle time from this program's own keyboard and mouse input, seen by an event filter on
// the application: the fallback where the desktop cannot say (a Wayland compositor with no
// idle query or notification, offscreen). Input in other programs does not count here.
// Needs a QCoreApplication.
class OwnInputIdleSource final : public QObject, public IdleSource
{
public:
    OwnInputIdleSource();
    ~OwnInputIdleSource() override;
    std::optional<uint32_t> idleMilliseconds() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QElapsedTimer m_sinceInput;
};

// An idle source over a 32-bit millisecond tick counter (Windows' GetTickCount with the
// tick of the last input from GetLastInputInfo): the idle time is the unsigned difference,
// so it stays true when the counter passes 2^31 and when it wraps to 0.
class TickCounterIdleSource : public IdleSource
{
public:
    std::optional<uint32_t> idleMilliseconds() final
    {
        const std::optional<uint32_t> last = lastInputTick();
        if (!last)
            return std::nullopt;
        return elapsedTicks(tickCount(), *last);
    }

protected:
    // The counter's value at the last keyboard or mouse input; nullopt when unknown.
    virtual std::optional<uint32_t> lastInputTick() = 0;
    // The counter's value now.
    virtual uint32_t tickCount() = 0;
};

// The desktop's idle source for this platform: in a Wayland session (Xwayland included) the
// session's D-Bus idle query, else the compositor's idle notification (wayland_idle_source.h);
// on X11 the screen saver extension (input anywhere on the desktop); on Windows
// GetLastInputInfo; elsewhere, or when those are missing, OwnInputIdleSource. Call after the
// QApplication exists.
std::unique_ptr<IdleSource> makeDesktopIdleSource();

// The About box: the application text as its title and first line, a line about the
// system, then the other text beside the icon, and an OK button.
class AboutDialog final : public QDialog
{
public:
    AboutDialog(QWidget* parent, const QString& applicationText, const QString& otherText,
                const QIcon& icon);
};

} // namespace talvenor
