// The portable real services: clock, message and input boxes, About box, immediate end,
// settings store and the own-input idle fallback.
#include "platform/desktop_services.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSysInfo>
#include <QVBoxLayout>
#include <cstdlib>
#include <limits>

#ifndef _WIN32
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace talvenor {

QDateTime SystemClock::now() const
{
    // The local time, not UTC.
    return QDateTime::currentDateTime();
}

bool DialogPrompts::askYesNo(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
    // The buttons are added by hand so their text is in the program's language. Yes is the
    // default, so Enter answers Yes.
    QPushButton* yes = box.addButton(QStringLiteral("是"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("否"), QMessageBox::NoRole);
    box.setDefaultButton(yes);
    box.setEscapeButton(no); // closing the box is a No, never a Yes
    run(box);
    // clickedButton is null when cancelAll ended the box with done(), so that case also returns
    // false.
    return box.clickedButton() == yes;
}

QString DialogPrompts::askText(QWidget* parent, const QString& prompt, const QString& title,
                               const QString& defaultText)
{
    QInputDialog dialog(parent);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setWindowTitle(title);
    dialog.setLabelText(prompt);
    dialog.setTextValue(defaultText);
    dialog.setOkButtonText(QStringLiteral("确定"));
    dialog.setCancelButtonText(QStringLiteral("取消"));
    // Cancel, or a cancelAll, gives a null QString. An accepted empty entry gives an empty one, so
    // only isNull tells the two apart.
    if (run(dialog) != QDialog::Accepted)
        return QString();
    return dialog.textValue();
}

void DialogPrompts::showMessage(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::NoButton, parent);
    box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
    run(box);
}

void DialogPrompts::showAbout(QWidget* parent, const QString& applicationText,
                              const QString& otherText, const QIcon& icon)
{
    AboutDialog dialog(parent, applicationText, otherText, icon);
    run(dialog);
}

// Like askYesNo, but shown as a warning and with No as the Enter default, so pressing Enter by
// mistake never agrees.
bool DialogPrompts::askYesNoDefaultNo(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::NoButton, parent);
    QPushButton* yes = box.addButton(QStringLiteral("是"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("否"), QMessageBox::NoRole);
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    run(box);
    return box.clickedButton() == yes;
}

QString DialogPrompts::askPassword(QWidget* parent, const QString& prompt, const QString& title)
{
    QInputDialog dialog(parent);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setTextEchoMode(QLineEdit::Password);
    dialog.setWindowTitle(title);
    dialog.setLabelText(prompt);
    dialog.setOkButtonText(QStringLiteral("确定"));
    dialog.setCancelButtonText(QStringLiteral("取消"));
    // The typed text is echoed as dots, and the label and buttons are in the program's language.
    const bool accepted = run(dialog) == QDialog::Accepted;
    QString answer = accepted ? dialog.textValue() : QString();
    dialog.setTextValue(QString()); // the box's own copy goes with the dialog
    return answer;
}

namespace {

// Qt's own file dialog (never the desktop's native one, which a lock could not close), in
// the program's language.
void prepareFileDialog(QFileDialog& dialog, const QString& title, const QString& acceptText)
{
    // Every dialog that opens or saves a file is set up here first, so each one is Qt's own widget
    // dialog.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setWindowTitle(title);
    dialog.setLabelText(QFileDialog::LookIn, QStringLiteral("位置："));
    dialog.setLabelText(QFileDialog::FileName, QStringLiteral("文件名："));
    dialog.setLabelText(QFileDialog::FileType, QStringLiteral("文件类型："));
    dialog.setLabelText(QFileDialog::Accept, acceptText);
    dialog.setLabelText(QFileDialog::Reject, QStringLiteral("取消"));
}

} // namespace

QString DialogPrompts::askSaveFile(QWidget* parent, const QString& title,
                                   const QString& suggestedPath, const QString& filter)
{
    QFileDialog dialog(parent);
    prepareFileDialog(dialog, title, QStringLiteral("保存"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The caller asks before a file is replaced, through a prompt the lock closes: the
    // dialog's own question would stay up after it.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setNameFilter(filter);
    const QFileInfo suggested(suggestedPath);
    // Opens in the folder of the suggested path with its file name filled in. A relative
    // suggestion is resolved against the current working directory.
    dialog.setDirectory(suggested.absolutePath());
    dialog.selectFile(suggested.fileName());
    if (run(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    // Returns only the first selected file, made absolute; the result is empty when the dialog is
    // cancelled.
    return QFileInfo(dialog.selectedFiles().constFirst()).absoluteFilePath();
}

QStringList DialogPrompts::askOpenFiles(QWidget* parent, const QString& title,
                                        const QString& filter)
{
    QFileDialog dialog(parent);
    prepareFileDialog(dialog, title, QStringLiteral("打开"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilter(filter);
    // The user's files are in the home folder, never in the folder the program was started
    // from (where the data file lies).
    dialog.setDirectory(QDir::homePath());
    if (run(dialog) != QDialog::Accepted)
        return {};
    QStringList paths;
    for (const QString& file : dialog.selectedFiles())
        paths << QFileInfo(file).absoluteFilePath();
    return paths;
}

QString DialogPrompts::askNewFolder(QWidget* parent, const QString& title,
                                    const QString& suggestedPath)
{
    QFileDialog dialog(parent);
    prepareFileDialog(dialog, title, QStringLiteral("保存"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The folder is new: nothing is overwritten, and a name that exists is refused later.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    // The filter "*" lists every entry, because the dialog names a folder that does not yet exist
    // rather than picking a file.
    dialog.setNameFilter(QStringLiteral("文件夹 (*)"));
    const QFileInfo suggested(suggestedPath);
    dialog.setDirectory(suggested.absolutePath());
    dialog.selectFile(suggested.fileName());
    if (run(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return QFileInfo(dialog.selectedFiles().constFirst()).absoluteFilePath();
}

// Every dialog here runs through this method so that cancelAll can reach it.
int DialogPrompts::run(QDialog& dialog)
{
    // The dialog is listed before exec, which returns only after it closes. A dialog opened inside
    // another's modal loop is appended after it, so the list runs from outermost to innermost.
    m_open.append(&dialog);
    const int result = dialog.exec();
    // The dialog is taken off the list however it ended, whether accepted, rejected or cancelled.
    m_open.removeAll(&dialog);
    return result;
}

void DialogPrompts::cancelAll()
{
    // Innermost first: each ends its own modal loop, the outer ones as control returns to
    // them. done() ends a box without a button clicked: a question then answers No.
    const QList<QPointer<QDialog>> open = m_open;
    for (auto it = open.crbegin(); it != open.crend(); ++it) {
        if (*it)
            (*it)->done(QDialog::Rejected);
    }
}

// The About box shows the icon on the left, the application text in bold, a line giving the
// running system's name, kernel and CPU architecture, then otherText wrapped, and a single OK
// button.
AboutDialog::AboutDialog(QWidget* parent, const QString& applicationText, const QString& otherText,
                         const QIcon& icon)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutDialog"));
    setWindowTitle(QStringLiteral("关于 ") + applicationText);
    setWindowIcon(icon);

    // Every widget and layout is parented to the dialog, directly or through its layouts, so Qt
    // deletes them along with it.
    auto* iconLabel = new QLabel(this);
    iconLabel->setObjectName(QStringLiteral("aboutIcon"));
    iconLabel->setPixmap(icon.pixmap(48, 48));
    iconLabel->setAlignment(Qt::AlignTop);

    auto* application = new QLabel(applicationText, this);
    application->setObjectName(QStringLiteral("aboutApplication"));
    QFont bold = application->font();
    bold.setBold(true);
    application->setFont(bold);

    // The system's own line, as the shell's About box has one.
    auto* system = new QLabel(QStringLiteral("%1 (%2, %3)")
                                  .arg(QSysInfo::prettyProductName(), QSysInfo::kernelVersion(),
                                       QSysInfo::currentCpuArchitecture()),
                              this);
    system->setObjectName(QStringLiteral("aboutSystem"));

    auto* other = new QLabel(otherText, this);
    other->setObjectName(QStringLiteral("aboutOther"));
    other->setWordWrap(true);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    // Only accepted is connected. Escape and the close button still reject through QDialog's own
    // handling, and run returns in either case.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* texts = new QVBoxLayout;
    texts->addWidget(application);
    texts->addWidget(system);
    texts->addSpacing(8);
    texts->addWidget(other);
    texts->addStretch();
    auto* row = new QHBoxLayout;
    row->addWidget(iconLabel);
    row->addLayout(texts, 1);
    auto* outer = new QVBoxLayout(this);
    outer->addLayout(row);
    outer->addWidget(buttons);
    setMinimumWidth(380);
}

void ImmediateEnder::endNow()
{
    // std::_Exit ends the process at once with status 0. No destructors or atexit handlers run,
    // stdio buffers are not flushed, and Qt's event loop is not unwound.
    std::_Exit(0);
}

void QSettingsStore::setValue(const QString& application, const QString& section,
                              const QString& key, const QString& value)
{
    // The application text is the organization name and the application name is empty, so each
    // application text has one store and a section is a group inside it.
    QSettings settings(application, QString());
#ifndef _WIN32
    // The settings file is the user's alone, like every file the program makes: created
    // 0600 before the first write, and kept so when a write puts a new file in its place.
    const QByteArray path = QFile::encodeName(settings.fileName());
    // If the folder cannot be made, nothing is created in advance; the chmod after the write still
    // applies to whatever file QSettings produced.
    if (QFileInfo(settings.fileName()).dir().mkpath(QStringLiteral("."))) {
        // O_EXCL creates the file only if none exists, so an existing settings file is left as it
        // is. A new one exists with mode 0600 before QSettings writes anything into it.
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
    }
#endif
    settings.beginGroup(section);
    settings.setValue(key, value);
    settings.endGroup();
    // sync writes at once, so the chmod that follows acts on the file as it is now on disk.
    settings.sync();
#ifndef _WIN32
    ::chmod(path.constData(), 0600);
#endif
}

QString QSettingsStore::value(const QString& application, const QString& section,
                              const QString& key, const QString& defaultValue) const
{
    QSettings settings(application, QString());
    settings.beginGroup(section);
    // The store is read afresh on every call. A missing key gives defaultValue, and a stored value
    // is returned as text.
    return settings.value(key, defaultValue).toString();
}

// Idle time is counted from the last key, mouse, wheel, touch or tablet event anywhere in this
// program; input to other programs is not seen. The timer starts at construction, so before any
// input the idle time is the time since then.
OwnInputIdleSource::OwnInputIdleSource()
{
    m_sinceInput.start();
    // The filter sits on the application object, so it sees events sent to every object. If no
    // application exists yet, the filter is not installed and the idle time only grows.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

OwnInputIdleSource::~OwnInputIdleSource()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

std::optional<uint32_t> OwnInputIdleSource::idleMilliseconds()
{
    const qint64 ms = m_sinceInput.elapsed();
    // Clamped like the D-Bus answer: after about 49.7 days without input the value stays at
    // 4,294,967,295.
    return static_cast<uint32_t>(std::min<qint64>(ms, std::numeric_limits<uint32_t>::max()));
}

bool OwnInputIdleSource::eventFilter(QObject* watched, QEvent* event)
{
    // Only the input events listed here restart the timer; paint, focus, timer and other events
    // leave it running.
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
        m_sinceInput.restart();
        break;
    default:
        break;
    }
    // The event is always passed on, so the filter only watches and never swallows input.
    return QObject::eventFilter(watched, event);
}

} // namespace talvenor
