// The export's choice of form: an encrypted archive (the default) under an export password
// typed twice and held to the password rules, or a folder of plain text files. The window
// runs it modally and closes it, its password boxes wiped, when it locks.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QRadioButton;

namespace talvenor {

class ExportDialog final : public QDialog
{
    Q_OBJECT
public:
    enum class Form { Archive, Folder };

    // Builds the dialog (object name "exportDialog") with the archive chosen and the
    // password boxes empty. Its controls: the radio buttons "exportArchive" and
    // "exportFolder", the password boxes "exportPassword_0" and "exportPassword_1", the
    // rule message "exportMessage" and the buttons "exportOk" and "exportCancel".
    explicit ExportDialog(QWidget* parent);
    // Wipes the password boxes.
    ~ExportDialog() override;

    // The form chosen.
    Form chosenForm() const;
    // The export password as typed (twice, alike, within the rules) for an accepted archive;
    // the boxes are wiped and emptied. The caller wipes the text after use.
    QString takePassword();
    // Closes the dialog as cancelled (the lock): the password boxes are wiped first.
    void cancel();
    // The rule message shown now, or the empty text.
    QString ruleMessage() const;

    // OK: a folder is accepted at once; an archive only when its password passes the rules
    // (the two boxes alike, not only a number, at least seven characters). Otherwise both
    // boxes are emptied, the first is focused and the message says which rule failed.
    void accept() override;
    // Cancel and Esc: the boxes are wiped, then the dialog closes.
    void reject() override;

protected:
    // The first password box has the focus when the dialog shows: the archive is the default.
    void showEvent(QShowEvent* event) override;

private:
    void wipeBoxes();
    void formChanged();

    QRadioButton* m_archive = nullptr;
    QRadioButton* m_folder = nullptr;
    QLineEdit* m_password[2] = {nullptr, nullptr};
    QLabel* m_message = nullptr;
    QString m_accepted; // the password accepted, until taken
};

} // namespace talvenor
