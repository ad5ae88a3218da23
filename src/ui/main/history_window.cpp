// The history window: lists the dated copies, opens the chosen one read-only with the
// password of its day, shows its projects and notes, and hands a note to the host to bring
// back as a new project.
#include "ui/main/history_window.h"

#include "crypto/record_codec.h"
#include "crypto/wipe.h"
#include "ui/main/notices.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace talvenor {

// Builds the dialog's widgets and wires them so that picking a day runs openDay, picking a project
// runs showProject, and the OK button or Enter in the password box runs givePassword. Two widgets
// start out of use: the password row stays hidden until a day needs another password, and the
// restore button stays disabled until a note is shown.
HistoryWindow::HistoryWindow(Host host, QWidget* parent) : QDialog(parent), m_host(std::move(host))
{
    setObjectName(QStringLiteral("HistoryWindow"));
    setWindowTitle(QStringLiteral("历史备份"));
    setModal(false);

    auto* daysCaption = new QLabel(QStringLiteral("备份日期："), this);
    m_days = new QListWidget(this);
    m_days->setObjectName(QStringLiteral("historyDays"));

    m_passwordRow = new QWidget(this);
    m_passwordRow->setObjectName(QStringLiteral("historyPasswordRow"));
    auto* passwordCaption = new QLabel(QStringLiteral("那一天的密码："), m_passwordRow);
    m_password = new QLineEdit(m_passwordRow);
    m_password->setObjectName(QStringLiteral("historyPassword"));
    m_password->setEchoMode(QLineEdit::Password);
    m_passwordOk = new QPushButton(QStringLiteral("确定"), m_passwordRow);
    m_passwordOk->setObjectName(QStringLiteral("historyPasswordOk"));
    auto* passwordLayout = new QHBoxLayout(m_passwordRow);
    passwordLayout->setContentsMargins(0, 0, 0, 0);
    passwordLayout->addWidget(passwordCaption);
    passwordLayout->addWidget(m_password, 1);
    passwordLayout->addWidget(m_passwordOk);
    // openDay shows this row only when the copy's password check differs from the login's, and
    // givePassword hides it again after a match.
    m_passwordRow->hide();

    auto* projectsCaption = new QLabel(QStringLiteral("项目："), this);
    m_projects = new QListWidget(this);
    m_projects->setObjectName(QStringLiteral("historyProjects"));
    m_note = new QPlainTextEdit(this);
    m_note->setObjectName(QStringLiteral("historyNote"));
    m_note->setReadOnly(true);
    // Read only, but its text can be selected and copied with the keyboard too.
    m_note->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_note->setTabChangesFocus(true);
    m_restore = new QPushButton(QStringLiteral("恢复为新项目"), this);
    m_restore->setObjectName(QStringLiteral("historyRestore"));
    // Only showProject enables this, after a note has been decoded and shown. forgetNote disables
    // it again, so restoreShown runs only while m_shownProject names the shown note.
    m_restore->setEnabled(false);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("historyStatus"));
    m_status->setWordWrap(true);

    auto* left = new QVBoxLayout;
    left->addWidget(daysCaption);
    left->addWidget(m_days, 1);
    left->addWidget(projectsCaption);
    left->addWidget(m_projects, 2);
    auto* right = new QVBoxLayout;
    right->addWidget(m_passwordRow);
    right->addWidget(m_note, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_restore);
    right->addLayout(buttons);
    auto* columns = new QHBoxLayout;
    columns->addLayout(left, 1);
    columns->addLayout(right, 3);
    auto* all = new QVBoxLayout(this);
    all->addLayout(columns, 1);
    all->addWidget(m_status);
    resize(760, 480);

    // Clearing a list emits currentRowChanged with -1, which this guard ignores. Code that sets a
    // row itself blocks the list's signals, so one choice never opens a day or project twice.
    connect(m_days, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0)
            openDay(row);
    });
    connect(m_projects, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0)
            showProject(row);
    });
    // The typed text is copied out of the box and handed to givePassword, which empties the box.
    // The copy is then passed to wipeText.
    const auto takePassword = [this] {
        QString typed = m_password->text();
        givePassword(typed);
        wipeText(typed);
    };
    // Enter belongs to the box it is pressed in: in the list of days it must never press
    // a button of the dialog (恢复为新项目 least of all).
    m_passwordOk->setAutoDefault(false);
    m_restore->setAutoDefault(false);
    connect(m_passwordOk, &QPushButton::clicked, this, takePassword);
    connect(m_password, &QLineEdit::returnPressed, this, takePassword);
    connect(m_restore, &QPushButton::clicked, this, [this] { restoreShown(); });
}

// Goes through forgetDay, so the open copy is closed and the day's passphrase is passed to
// wipeText even when the window is destroyed while showing a day.
HistoryWindow::~HistoryWindow()
{
    forgetDay();
}

QString HistoryWindow::dayCaption(const QDate& day)
{
    // Index is dayOfWeek minus one, so Saturday (6) picks entry 5. The range check below covers
    // the 0 that an invalid date returns; in that case only the ISO text is used.
    static const char* const kWeekdays[] = {"一", "二", "三", "四", "五", "六", "日"};
    const int weekday = day.dayOfWeek(); // 1 Monday … 7 Sunday
    if (weekday < 1 || weekday > 7)
        return day.toString(Qt::ISODate);
    return day.toString(Qt::ISODate) + QStringLiteral("（星期") +
           QString::fromUtf8(kWeekdays[weekday - 1]) + QStringLiteral("）");
}

// An unset or false available callback empties and hides the window. Otherwise any open day is
// dropped before the copies are fetched again. The list is filled from the same vector with
// signals blocked, so its rows match m_copies index for index and nothing opens yet.
void HistoryWindow::showDays()
{
    if (!m_host.available || !m_host.available()) {
        clearAndHide();
        return;
    }
    forgetDay();
    m_copies = m_host.copies ? m_host.copies() : std::vector<DatedCopy>();
    {
        const QSignalBlocker block(m_days);
        m_days->clear();
        for (const DatedCopy& copy : m_copies)
            m_days->addItem(dayCaption(copy.day));
        // Row -1 leaves every day unopened until the user picks one.
        m_days->setCurrentRow(-1);
    }
    setStatus(m_copies.empty() ? QStringLiteral("还没有历史备份：每天第一次启动时会保留一份当天的"
                                                "备份，最多保留最近 %1 天。")
                                     .arg(kDatedCopyDays)
                               : QStringLiteral("请选择一个日期。"));
    show();
    raise();
    activateWindow();
    m_days->setFocus();
}

void HistoryWindow::forgetNote()
{
    m_note->setPlainText(QString());
    m_shownProject.clear();
    m_restore->setEnabled(false);
}

// Every path that changes the day starts here. It clears the note first, then the passphrase, the
// password box and the project list, and finally closes the copy, so a key from one day is never
// left paired with another day's copy.
void HistoryWindow::forgetDay()
{
    forgetNote();
    wipeText(m_passphrase);
    m_password->setText(QString());
    m_passwordRow->hide();
    {
        const QSignalBlocker block(m_projects);
        m_projects->clear();
    }
    m_copy.close();
}

// Starts with forgetDay, so each failure below leaves nothing open. The index is checked against
// m_copies, which has the same order as the list.
bool HistoryWindow::openDay(int index)
{
    forgetDay();
    if (!m_host.available || !m_host.available()) {
        clearAndHide();
        return false;
    }
    if (index < 0 || index >= int(m_copies.size()))
        return false;
    // Sets the row with signals blocked when a caller opens a day directly, so the connected
    // handler does not run openDay again.
    if (m_days->currentRow() != index) {
        const QSignalBlocker block(m_days);
        m_days->setCurrentRow(index);
    }
    const DatedCopy& copy = m_copies[size_t(index)];
    const QString day = copy.day.toString(Qt::ISODate);
    QString detail;
    const HistoryCopyState state =
        m_copy.open(copy.path, m_host.machineCode ? m_host.machineCode() : QString(), &detail);
    // Every state except Opened sets its own status line and returns false. The engine's detail is
    // added only for a damaged or foreign file, and only when it is not empty.
    switch (state) {
    case HistoryCopyState::Opened:
        break;
    case HistoryCopyState::NotANoteFile:
        setStatus(QStringLiteral("%1 的备份无法打开：它已损坏，或不是本程序的数据文件。").arg(day) +
                  (detail.isEmpty() ? QString() : QStringLiteral("\n详细信息：") + detail));
        return false;
    case HistoryCopyState::NoConfig:
        setStatus(QStringLiteral("%1 的备份缺少配置记录，无法知道当时的密码，不能打开。").arg(day));
        return false;
    case HistoryCopyState::OtherComputer:
        setStatus(QStringLiteral("%1 的备份属于另一台电脑，不能在这台电脑上打开。").arg(day));
        return false;
    }
    const QString loginCheck = m_host.loginPasswordCheck ? m_host.loginPasswordCheck() : QString();
    // An empty login check never counts as a match, so the copy opens without asking only when the
    // check is non-empty, equals the copy's stored check, and a passphrase callback exists.
    if (!loginCheck.isEmpty() && loginCheck == m_copy.passwordCheck() && m_host.loginPassphrase) {
        m_passphrase = m_host.loginPassphrase();
        listProjects();
        return true;
    }
    // Another password was in force that day: asked for here, never in the main window.
    // The focus stays in the list of days, which the arrow keys keep browsing; the box is
    // the next stop of Tab.
    m_passwordRow->show();
    setStatus(QStringLiteral("%1 的备份使用的是当时的另一个密码：请输入那一天的密码。").arg(day));
    // Returns true although no project is listed yet: the day is open and waits for givePassword.
    return true;
}

bool HistoryWindow::givePassword(const QString& password)
{
    // The box is emptied whatever the outcome. No open copy or an empty password returns false
    // without changing the status line.
    m_password->setText(QString());
    if (!m_copy.isOpen() || password.isEmpty())
        return false;
    if (PasswordCheck(password) != m_copy.passwordCheck()) {
        m_password->setFocus();
        setStatus(QStringLiteral("密码不正确：这不是那一天使用的密码，请重新输入。"));
        return false;
    }
    // Only a password whose PasswordCheck equals the copy's stored check reaches this point, and
    // the record passphrase is derived from it.
    m_passphrase = RecordPassphrase(password);
    m_passwordRow->hide();
    listProjects();
    m_projects->setFocus();
    return true;
}

void HistoryWindow::listProjects()
{
    // Names are added even when the read failed, and the failure then replaces the status line. On
    // success three names give "共 3 个项目", and project 0 is shown at once.
    const ProjectNameList names = m_copy.projectNames();
    {
        const QSignalBlocker block(m_projects);
        m_projects->clear();
        m_projects->addItems(names.names);
    }
    if (!names.status) {
        setStatus(QStringLiteral("这一天的备份无法读取：%1。\n详细信息：%2")
                      .arg(engineFailureInWords(names.status), names.status.error));
        return;
    }
    setStatus(QStringLiteral("共 %1 个项目（只读）。").arg(names.names.size()));
    if (!names.names.isEmpty())
        showProject(0);
}

bool HistoryWindow::showProject(int index)
{
    // Clears the previous note first. An empty m_passphrase means that no password has been
    // accepted for this day, so nothing can be shown yet.
    forgetNote();
    if (!m_host.available || !m_host.available()) {
        clearAndHide();
        return false;
    }
    if (m_passphrase.isEmpty() || index < 0 || index >= m_projects->count())
        return false;
    if (m_projects->currentRow() != index) {
        const QSignalBlocker block(m_projects);
        m_projects->setCurrentRow(index);
    }
    const QString name = m_projects->item(index)->text();
    NoteRead note = m_copy.readNote(name);
    // A failed read adds the engine's failure in words. A note that is simply not found gets no
    // suffix.
    if (!note.status || !note.found) {
        setStatus(QStringLiteral("项目【%1】的记录无法读取%2。")
                      .arg(name, note.status
                                     ? QString()
                                     : QStringLiteral("：") + engineFailureInWords(note.status)));
        return false;
    }
    // A nullopt from openText means the stored note did not open with this day's passphrase.
    std::optional<QString> plain = openText(note.storedNote, m_passphrase);
    if (!plain) {
        setStatus(QStringLiteral("项目【%1】的记录已损坏，无法打开。").arg(name));
        return false;
    }
    m_note->setPlainText(*plain);
    // After the text is set in the editor, the local copy is passed to wipeText.
    wipeText(*plain);
    m_shownProject = name;
    m_restore->setEnabled(true);
    setStatus(QStringLiteral("项目【%1】（只读，可以复制其中的文字）。").arg(name));
    return true;
}

bool HistoryWindow::restoreShown()
{
    // Sends what the editor shows, not a stored copy. It returns true whether or not the host
    // succeeded. The host's answer is only displayed, and an empty answer leaves the status line
    // as it was.
    if (m_shownProject.isEmpty() || !m_host.restore)
        return false;
    QString plain = m_note->toPlainText();
    const QString answer = m_host.restore(m_shownProject, plain);
    wipeText(plain);
    if (!answer.isEmpty())
        setStatus(answer);
    return true;
}

// Unlike hideEvent, this also drops the copies and the list of days, so the window can only be
// used again after showDays.
void HistoryWindow::clearAndHide()
{
    forgetDay();
    m_copies.clear();
    {
        const QSignalBlocker block(m_days);
        m_days->clear();
    }
    setStatus(QString());
    hide();
}

void HistoryWindow::hideEvent(QHideEvent* event)
{
    // Keeps the list of days, so showing the window again without showDays lists the same days
    // with none of them open.
    forgetDay();
    QDialog::hideEvent(event);
}

int HistoryWindow::dayCount() const
{
    return m_days->count();
}

int HistoryWindow::projectCount() const
{
    return m_projects->count();
}

QString HistoryWindow::noteText() const
{
    return m_note->toPlainText();
}

QString HistoryWindow::statusText() const
{
    return m_status->text();
}

bool HistoryWindow::asksForPassword() const
{
    // isHidden reports the row's own state, so this holds even while the whole dialog is hidden.
    return !m_passwordRow->isHidden();
}

void HistoryWindow::setStatus(const QString& text)
{
    m_status->setText(text);
}

} // namespace talvenor
