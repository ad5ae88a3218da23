// The fakes of fakes.h.
#include "fakes.h"

namespace talvenor::fakes {

// Only cancelAll calls made while run executes count: the counter is read just before run and
// compared just after. With honourCancel false, the count still grows but the prompt answers from
// its script.
bool ScriptedPrompts::openAndCancelled()
{
    if (!whileOpen)
        return false;
    const std::function<void()> run = std::exchange(whileOpen, nullptr);
    const int cancelledBefore = cancelAllCalls;
    run();
    return honourCancel && cancelAllCalls != cancelledBefore;
}

void ScriptedPrompts::cancelAll()
{
    ++cancelAllCalls;
}

bool ScriptedPrompts::askYesNo(QWidget*, const QString& title, const QString& text)
{
    // The prompt is recorded before whileOpen runs, so a prompt opened from inside whileOpen comes
    // after it in shown.
    shown.append({QStringLiteral("yesno"), title, text, {}});
    if (openAndCancelled())
        return false;
    if (yesNoAnswers.empty())
        return false;
    const bool answer = yesNoAnswers.front();
    yesNoAnswers.pop_front();
    return answer;
}

QString ScriptedPrompts::askText(QWidget*, const QString& prompt, const QString& title,
                                 const QString& defaultText)
{
    shown.append({QStringLiteral("text"), title, prompt, defaultText});
    if (openAndCancelled())
        return QString();
    if (textAnswers.empty())
        return QString();
    const QString answer = textAnswers.front();
    textAnswers.pop_front();
    return answer;
}

void ScriptedPrompts::showMessage(QWidget*, const QString& title, const QString& text)
{
    shown.append({QStringLiteral("message"), title, text, {}});
    (void)openAndCancelled();
}

void ScriptedPrompts::showAbout(QWidget*, const QString& applicationText, const QString& otherText,
                                const QIcon&)
{
    shown.append({QStringLiteral("about"), applicationText, otherText, {}});
    (void)openAndCancelled();
}

bool ScriptedPrompts::askYesNoDefaultNo(QWidget*, const QString& title, const QString& text)
{
    shown.append({QStringLiteral("yesno"), title, text, QStringLiteral("否")});
    // Same answers as askYesNo. The "否" default text lets a test tell this prompt from a plain
    // yes/no in shown.
    if (openAndCancelled() || yesNoAnswers.empty())
        return false;
    const bool answer = yesNoAnswers.front();
    yesNoAnswers.pop_front();
    return answer;
}

namespace {

// An empty queue gives a value-initialized T: empty text for a QString, an empty list for a
// QStringList.
template <typename T> T takeFront(std::deque<T>& queue)
{
    if (queue.empty())
        return T();
    T answer = queue.front();
    queue.pop_front();
    return answer;
}

} // namespace

QString ScriptedPrompts::askPassword(QWidget*, const QString& prompt, const QString& title)
{
    shown.append({QStringLiteral("password"), title, prompt, {}});
    if (openAndCancelled())
        return QString();
    return takeFront(passwordAnswers);
}

QString ScriptedPrompts::askSaveFile(QWidget*, const QString& title, const QString& suggestedPath,
                                     const QString& filter)
{
    // For file dialogs the filter goes in the text slot and the suggested path in defaultText.
    shown.append({QStringLiteral("savefile"), title, filter, suggestedPath});
    if (openAndCancelled())
        return QString();
    // askSaveFile and askNewFolder share pathAnswers, so their answers are used in the order the
    // dialogs open.
    return takeFront(pathAnswers);
}

QStringList ScriptedPrompts::askOpenFiles(QWidget*, const QString& title, const QString& filter)
{
    shown.append({QStringLiteral("openfiles"), title, filter, {}});
    if (openAndCancelled())
        return {};
    return takeFront(openFilesAnswers);
}

QString ScriptedPrompts::askNewFolder(QWidget*, const QString& title, const QString& suggestedPath)
{
    shown.append({QStringLiteral("newfolder"), title, {}, suggestedPath});
    if (openAndCancelled())
        return QString();
    return takeFront(pathAnswers);
}

// Each matching entry adds the bool comparison, true counting as 1.
int ScriptedPrompts::count(const QString& kind) const
{
    int n = 0;
    for (const Shown& s : shown)
        n += s.kind == kind;
    return n;
}

void MemorySettings::setValue(const QString& application, const QString& section,
                              const QString& key, const QString& value)
{
    // Joins the three parts with '/': application "app", section "sec", key "k" is stored under
    // "app/sec/k".
    values[application + QLatin1Char('/') + section + QLatin1Char('/') + key] = value;
}

QString MemorySettings::value(const QString& application, const QString& section,
                              const QString& key, const QString& defaultValue) const
{
    // Reads the same joined key; a key never set returns defaultValue.
    return values.value(application + QLatin1Char('/') + section + QLatin1Char('/') + key,
                        defaultValue);
}

} // namespace talvenor::fakes
