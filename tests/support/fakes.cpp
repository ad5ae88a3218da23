// The fakes of fakes.h.
#include "fakes.h"

namespace talvenor::fakes {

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
    values[application + QLatin1Char('/') + section + QLatin1Char('/') + key] = value;
}

QString MemorySettings::value(const QString& application, const QString& section,
                              const QString& key, const QString& defaultValue) const
{
    return values.value(application + QLatin1Char('/') + section + QLatin1Char('/') + key,
                        defaultValue);
}

} // namespace talvenor::fakes
