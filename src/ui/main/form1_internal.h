// Helpers the main window's behaviour files share; not part of the window's interface.
#pragma once

#include <QString>
#include <memory>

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

// Captions the behaviours test and set.
inline const QString kLoginCaption = QStringLiteral("登 陆");
inline const QString kLoggedInCaption = QStringLiteral("已认证");
inline const QString kLockedCaption = QStringLiteral("已锁定");

} // namespace talvenor
