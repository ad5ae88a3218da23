// Helpers the main window's behaviour files share; not part of the window's interface.
#pragma once

#include <QString>
#include <future>
#include <memory>
#include <utility>

class QObject;

namespace talvenor {

// The number a text starts with ("12abc" gives 12); 0 when it starts with none, as for the
// initial texts of the hidden counters ("计数器", "光标位置").
qlonglong leadingNumber(const QString& text);

// Line breaks as the editor keeps them (LF) and as a note is stored and the notices are
// written (CR LF).
QString toEditorForm(const QString& text);
QString toStoredForm(const QString& editorForm);

class Form1;
// The window's key preview: an application-wide filter that hands every key pressed in the
// main window to Form_KeyDown before the control with the focus gets it, and never
// consumes it. Removed from the application when destroyed.
std::unique_ptr<QObject> makeKeyPreview(Form1& form);

// Runs write on a thread of its own once the write started before it (previous) has ended,
// and makes this one the write the next waits for: the data file sees the window's writes
// from threads in the order they were started. write must not throw.
template <typename Result, typename Write>
std::future<Result> writeInOrder(std::shared_future<void>& previous, Write write)
{
    auto done = std::make_shared<std::promise<void>>();
    std::shared_future<void> before = std::exchange(previous, done->get_future().share());
    return std::async(std::launch::async, [before, done, write = std::move(write)]() mutable {
        if (before.valid())
            before.wait();
        Result result = write();
        done->set_value();
        return result;
    });
}

// Captions the behaviours test and set.
inline const QString kLoginCaption = QStringLiteral("登 陆");
inline const QString kLoggedInCaption = QStringLiteral("已认证");
inline const QString kLockedCaption = QStringLiteral("已锁定");

} // namespace talvenor
