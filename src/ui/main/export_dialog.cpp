// The export's dialog: the form of the export and, for the encrypted archive, the export
// password under the same rules as a new login password.
#include "ui/main/export_dialog.h"

#include "crypto/wipe.h"
#include "ui/password/password_rules.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <utility>

namespace talvenor {

// Builds the dialog with the archive chosen. The password boxes and their hint sit between the
// archive button and the folder button, so they read as part of the archive choice.
ExportDialog::ExportDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("exportDialog"));
    setWindowTitle(QStringLiteral("导出全部记录"));
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("请选择导出方式："), this));
    m_archive = new QRadioButton(
        QStringLiteral("加密压缩包（AES-256，推荐）：用 7-Zip 等软件和导出密码即可打开"), this);
    m_archive->setObjectName(QStringLiteral("exportArchive"));
    m_folder = new QRadioButton(QStringLiteral("文本文件夹（不加密）：每个项目一个文本文件"), this);
    m_folder->setObjectName(QStringLiteral("exportFolder"));
    auto* group = new QButtonGroup(this);
    group->addButton(m_archive);
    group->addButton(m_folder);
    // The archive is checked before the toggled connection at the end of the constructor, so
    // formChanged does not run during the build and the boxes start enabled, as the archive needs.
    m_archive->setChecked(true);
    layout->addWidget(m_archive);

    auto* boxes = new QFormLayout;
    static const char* const kLabels[] = {"导出密码：", "再输入一次："};
    for (int i = 0; i < 2; ++i) {
        m_password[i] = new QLineEdit(this);
        m_password[i]->setObjectName(QStringLiteral("exportPassword_%1").arg(i));
        m_password[i]->setEchoMode(QLineEdit::Password);
        boxes->addRow(QString::fromUtf8(kLabels[i]), m_password[i]);
    }
    layout->addLayout(boxes);
    auto* hint = new QLabel(
        QStringLiteral("导出密码不能少于7位，不能为单纯数字。打开压缩包时需要它，请牢记。"), this);
    hint->setWordWrap(true);
    layout->addWidget(hint);
    layout->addWidget(m_folder);

    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("exportMessage"));
    m_message->setStyleSheet(QStringLiteral("color: red"));
    layout->addWidget(m_message);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("exportOk"));
    ok->setDefault(true);
    QPushButton* cancelButton =
        buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    cancelButton->setObjectName(QStringLiteral("exportCancel"));
    // The button box's signals go to the overrides rather than to QDialog's own slots, so OK runs
    // the rule checks and both buttons wipe the boxes.
    connect(buttons, &QDialogButtonBox::accepted, this, &ExportDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ExportDialog::reject);
    layout->addWidget(buttons);

    // The two buttons are exclusive in the group, so m_archive toggles whenever the choice changes
    // in either direction, and this one connection covers both.
    connect(m_archive, &QRadioButton::toggled, this, [this] { formChanged(); });
}

void ExportDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // With the folder chosen the boxes are disabled, so the focus is placed only for the archive.
    if (chosenForm() == Form::Archive)
        m_password[0]->setFocus();
}

ExportDialog::~ExportDialog()
{
    wipeBoxes();
    // m_accepted still holds the password when an archive was accepted but takePassword was never
    // called.
    wipeText(m_accepted);
}

ExportDialog::Form ExportDialog::chosenForm() const
{
    // Anything other than the folder counts as the archive.
    return m_folder->isChecked() ? Form::Folder : Form::Archive;
}

QString ExportDialog::takePassword()
{
    wipeBoxes();
    // std::exchange leaves m_accepted empty, so a second call returns the empty text and the
    // destructor has no password left to wipe.
    return std::exchange(m_accepted, QString());
}

void ExportDialog::cancel()
{
    reject();
}

QString ExportDialog::ruleMessage() const
{
    return m_message->text();
}

// The rules are tried in order: boxes alike, then not only digits, then long enough. For example,
// "123" typed twice reports the numeric rule, and "abc" against "abd" reports the mismatch.
void ExportDialog::accept()
{
    if (chosenForm() == Form::Folder) {
        wipeBoxes();
        QDialog::accept();
        return;
    }
    const QString repeated = m_password[1]->text();
    QString failure;
    // Once the boxes are known to be alike, the text of the second box stands for both.
    if (repeated != m_password[0]->text())
        failure = kRepetitionDiffersMessage;
    else if (isNumericText(repeated))
        failure = kNumericPasswordMessage;
    else if (passwordLength(repeated) < kMinimumPasswordLength)
        failure = kShortPasswordMessage;
    if (!failure.isEmpty()) {
        // A failure empties both boxes, so both must be typed again. QDialog::accept is not
        // called, so the dialog stays open.
        wipeBoxes();
        m_password[0]->setFocus();
        m_message->setText(failure);
        return;
    }
    // The password is kept before wipeBoxes empties the boxes.
    m_accepted = repeated;
    wipeBoxes();
    QDialog::accept();
}

void ExportDialog::reject()
{
    wipeBoxes();
    QDialog::reject();
}

void ExportDialog::wipeBoxes()
{
    // setText, never clear(): clear() keeps the typed characters in the box's undo steps.
    // The freed text is wiped by the program's allocator.
    for (QLineEdit* box : m_password)
        box->setText(QString());
}

// The message only ever concerns the archive password, so any change of form clears it. Choosing
// the folder also empties the boxes, so no typed password lingers while it is unused; switching
// back gives empty, enabled boxes.
void ExportDialog::formChanged()
{
    const bool archive = chosenForm() == Form::Archive;
    for (QLineEdit* box : m_password)
        box->setEnabled(archive);
    m_message->setText(QString());
    if (!archive)
        wipeBoxes();
}

} // namespace talvenor
