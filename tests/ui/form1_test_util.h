// Shared steps of the main-window tests: finding its controls, logging in, typing.
#pragma once

#include "ui/main/form1.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>

namespace talvenor::fakes {

inline QPlainTextEdit* editorOf(Form1& form) { return form.findChild<QPlainTextEdit*>(QStringLiteral("unTXT")); }
inline QComboBox* listOf(Form1& form) { return form.findChild<QComboBox*>(QStringLiteral("Combo1")); }
inline QLineEdit* passwordBoxOf(Form1& form) { return form.findChild<QLineEdit*>(QStringLiteral("Pss_0")); }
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

// The user picks entry index from the list.
inline void pickProject(Form1& form, int index)
{
    QComboBox* list = listOf(form);
    list->setCurrentIndex(index);
    emit list->activated(index);
}

} // namespace talvenor::fakes
