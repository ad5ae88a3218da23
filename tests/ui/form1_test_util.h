// Shared steps of the main-window tests: finding its controls, logging in, typing.
#pragma once

#include "ui/main/form1.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>

namespace talvenor::fakes {

inline QPlainTextEdit* editorOf(Form1& form)
{
    return form.findChild<QPlainTextEdit*>(QStringLiteral("unTXT"));
}
inline QComboBox* listOf(Form1& form)
{
    return form.findChild<QComboBox*>(QStringLiteral("Combo1"));
}
inline QLineEdit* passwordBoxOf(Form1& form)
{
    return form.findChild<QLineEdit*>(QStringLiteral("Pss_0"));
}
inline QPushButton* buttonOf(Form1& form, const char* name)
{
    return form.findChild<QPushButton*>(QString::fromLatin1(name));
}

inline void logIn(Form1& form, const QString& password = QStringLiteral("secret77"))
{
    passwordBoxOf(form)->setText(password);
    form.Command1_Click();
}

// Types text at the end of the editor as the user would (one change per call).
inline void typeAtEnd(Form1& form, const QString& text)
{
    QPlainTextEdit* editor = editorOf(form);
    QTextCursor c = editor->textCursor();
    c.movePosition(QTextCursor::End);
    editor->setTextCursor(c);
    editor->insertPlainText(text);
}

// Types text into w as a user does: ASCII letters, digits and signs as key presses, every
// other character (Chinese, emoji) as the input method commits it.
inline void typeText(QWidget* w, const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.unicode() >= 0x20 && c.unicode() < 0x7F) {
            QTest::keyClick(w, char(c.unicode()));
            continue;
        }
        const qsizetype n = c.isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        QInputMethodEvent commit;
        commit.setCommitString(text.mid(i, n));
        QCoreApplication::sendEvent(w, &commit);
        i += n - 1;
    }
}

// A key as the window system delivers it: to the window, which hands it to the control
// with the focus.
inline void pressInWindow(QWidget* window, Qt::Key key, Qt::KeyboardModifiers modifiers = {})
{
    QTest::keyClick(window->windowHandle(), key, modifiers);
}

// The user picks entry index from the list.
inline void pickProject(Form1& form, int index)
{
    QComboBox* list = listOf(form);
    list->setCurrentIndex(index);
    emit list->activated(index);
}

} // namespace talvenor::fakes
