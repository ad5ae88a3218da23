// What the windows take from the outside world, behind small interfaces given to them
// when they are built: app/ passes the real ones, tests/support/ the fakes.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <optional>

class QWidget;
class QIcon;

namespace talvenor {

// Local time for the notices and the clock line.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
};

// Milliseconds since the last keyboard or mouse input anywhere on the desktop, or
// nullopt when the desktop cannot say (the idle check is then skipped).
class IdleSource
{
public:
    virtual ~IdleSource() = default;
    virtual std::optional<uint32_t> idleMilliseconds() = 0;
};

// The program's questions to the user.
class Prompts
{
public:
    virtual ~Prompts() = default;
    // A Yes/No message box; true for Yes.
    virtual bool askYesNo(QWidget* parent, const QString& title, const QString& text) = 0;
    // An input box; the empty text for Cancel.
    virtual QString askText(QWidget* parent, const QString& prompt, const QString& title,
                            const QString& defaultText) = 0;
    // A message the user must acknowledge (failures the user has to know of).
    virtual void showMessage(QWidget* parent, const QString& title, const QString& text) = 0;
    // The About box: application text in its title and first line, then the other text and icon.
    virtual void showAbout(QWidget* parent, const QString& applicationText,
                           const QString& otherText, const QIcon& icon) = 0;
    // A Yes/No message box for a risky step whose default (Enter, Esc, the close box) is No;
    // true only for a click on Yes.
    virtual bool askYesNoDefaultNo(QWidget* parent, const QString& title, const QString& text) = 0;
    // An input box whose text is shown as dots (a password); the empty text for Cancel. The
    // caller wipes the answer after use.
    virtual QString askPassword(QWidget* parent, const QString& prompt, const QString& title) = 0;
    // A file dialog for a new file: the chosen absolute path (suggestedPath's folder and
    // name first shown; filter as "描述 (*.zip)"), or the empty text for Cancel. The file
    // may exist: the caller asks before replacing it.
    virtual QString askSaveFile(QWidget* parent, const QString& title, const QString& suggestedPath,
                                const QString& filter) = 0;
    // A file dialog for one or more existing files: their absolute paths, or none for
    // Cancel.
    virtual QStringList askOpenFiles(QWidget* parent, const QString& title,
                                     const QString& filter) = 0;
    // A file dialog for the name of a folder that does not exist yet (suggestedPath's
    // folder and name first shown): its absolute path, or the empty text for Cancel.
    virtual QString askNewFolder(QWidget* parent, const QString& title,
                                 const QString& suggestedPath) = 0;
    // Closes every prompt that is open now as if the user had cancelled it: a question
    // answers No, an input box the empty text, a file dialog no file, a message or the
    // About box just closes. The window's lock calls it, so no prompt outlives the login it
    // was asked in.
    virtual void cancelAll() = 0;
};

// Ends the program at once: no further handler runs, nothing is saved.
class ProgramEnder
{
public:
    virtual ~ProgramEnder() = default;
    virtual void endNow() = 0;
};

// The per-user settings store: (application, section, key) -> value.
class SettingsStore
{
public:
    virtual ~SettingsStore() = default;
    virtual void setValue(const QString& application, const QString& section, const QString& key,
                          const QString& value) = 0;
    virtual QString value(const QString& application, const QString& section, const QString& key,
                          const QString& defaultValue) const = 0;
};

} // namespace talvenor
