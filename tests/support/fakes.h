// Fakes of the outside world for window tests: a clock that stands still until moved, an
// idle source set by hand, prompts that answer from a script and record what they were
// asked, an ender that records instead of ending, a fixed machine, in-memory settings.
#pragma once

#include "machine/machine_code.h"
#include "platform/services.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>

namespace talvenor::fakes {

class FakeClock final : public Clock
{
public:
    QDateTime time{QDate(2026, 3, 7), QTime(9, 5, 2)};
    QDateTime now() const override { return time; }
};

class FakeIdle final : public IdleSource
{
public:
    std::optional<uint32_t> milliseconds = 0;
    std::optional<uint32_t> idleMilliseconds() override { return milliseconds; }
};

// Answers questions from queues (No and the empty text once a queue is empty) and keeps
// every question and message in the order they came. whileOpen, when set, runs while a
// prompt is up (as a timer or a signal would during the real prompt's modal loop); a
// cancelAll() meanwhile makes that prompt answer as cancelled, like the real ones.
class ScriptedPrompts final : public Prompts
{
public:
    struct Shown
    {
        QString kind; // "yesno", "text", "message", "about", "password", "savefile", ...
        QString title;
        QString text;
        QString defaultText;
    };
    // askYesNoDefaultNo answers from yesNoAnswers too; it is shown as "yesno" with the
    // defaultText "否". askPassword answers from passwordAnswers (shown as "password"),
    // askSaveFile and askNewFolder from pathAnswers ("savefile", "newfolder"; the suggested
    // path as defaultText), askOpenFiles from openFilesAnswers ("openfiles").
    std::deque<bool> yesNoAnswers;
    std::deque<QString> textAnswers;
    std::deque<QString> passwordAnswers;
    std::deque<QString> pathAnswers;
    std::deque<QStringList> openFilesAnswers;
    QList<Shown> shown;
    std::function<void()> whileOpen;
    int cancelAllCalls = 0;
    // false: a cancelAll() leaves the prompt up and it answers from the script all the same,
    // as if the user answered in the moment before it closed.
    bool honourCancel = true;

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

    // How many of kind were shown.
    int count(const QString& kind) const;

private:
    // Runs whileOpen (once per prompt, taken so a nested prompt does not run it again);
    // true when the prompt was cancelled meanwhile.
    bool openAndCancelled();
};

class RecordingEnder final : public ProgramEnder
{
public:
    int ends = 0;
    void endNow() override { ++ends; }
};

class FakeMachine final : public MachineIdentity
{
public:
    QString name = QStringLiteral("TESTPC");
    QString serial = QStringLiteral("1A2B-3C4D");
    QString computerNameText() const override { return name; }
    QString volumeSerialText() const override { return serial; }
};

class MemorySettings final : public SettingsStore
{
public:
    QMap<QString, QString> values; // "application/section/key" -> value
    void setValue(const QString& application, const QString& section, const QString& key,
                  const QString& value) override;
    QString value(const QString& application, const QString& section, const QString& key,
                  const QString& defaultValue) const override;
};

} // namespace talvenor::fakes
