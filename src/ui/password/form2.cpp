// Form2's controls, its three modes, the password rules and the ways it is left. The
// password change itself is in apply_new_password.cpp.
#include "ui/password/form2.h"

#include "crypto/cp936.h"
#include "crypto/record_codec.h"
#include "ui/password/password_rules.h"

#include <QCloseEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
#include <limits>

namespace talvenor {

namespace {

// The dialog was laid out in twips; the screen has 15 twips per pixel.
constexpr double kTwipsPerPixel = 15.0;

int px(int twips)
{
    return qRound(twips / kTwipsPerPixel);
}

QRect twipRect(int left, int top, int width, int height)
{
    return QRect(px(left), px(top), px(width), px(height));
}

const QString kDefaultHint = QStringLiteral("初始密码不少于7位数;且不能为简单数字，祝工作顺利!");
// Where the hint stands, and where a message stands once a rule has failed (twips).
constexpr int kHintLeft = 1230;
constexpr int kMessageLeft = 2200;

} // namespace

Form2::Form2(PasswordDialogHost& host, const Form2Services& services, QWidget* parent)
    : QWidget(parent), m_host(host), m_services(services)
{
    buildControls();
    Form_Load();
}

Form2::~Form2() = default;

void Form2::buildControls()
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(kInitialCaption);
    // Above every other window by the window system's own rule: no timer raises it. No
    // maximise button.
    setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                   Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(px(6945), px(3165));

    m_Frame1 = new QFrame(this);
    m_Frame1->setObjectName(QStringLiteral("Frame1"));
    m_Frame1->setFrameShape(QFrame::StyledPanel);
    m_Frame1->setGeometry(twipRect(50, 0, 6855, 615));

    m_Label1 = new QLabel(kDefaultHint, m_Frame1);
    m_Label1->setObjectName(QStringLiteral("Label1"));
    m_Label1->setGeometry(twipRect(kHintLeft, 240, 4410, 180));

    m_Frame2 = new QFrame(this);
    m_Frame2->setObjectName(QStringLiteral("Frame2"));
    m_Frame2->setFrameShape(QFrame::StyledPanel);
    m_Frame2->setGeometry(twipRect(50, 600, 6855, 1815));

    struct Field
    {
        const char* label;
        QRect labelRect;
        QRect boxRect;
    };
    const Field fields[3] = {
        {"原始密码:", twipRect(640, 360, 1095, 255), twipRect(1500, 290, 4935, 320)},
        {"用户新密码:", twipRect(460, 900, 1005, 180), twipRect(1500, 840, 4935, 320)},
        {"重复密码:", twipRect(640, 1395, 825, 180), twipRect(1500, 1320, 4935, 320)},
    };
    for (int i = 0; i < 3; ++i) {
        m_Label2[i] = new QLabel(QString::fromUtf8(fields[i].label), m_Frame2);
        m_Label2[i]->setObjectName(QStringLiteral("Label2_%1").arg(i));
        m_Label2[i]->setGeometry(fields[i].labelRect);
        m_pas1[i] = new QLineEdit(m_Frame2);
        m_pas1[i]->setObjectName(QStringLiteral("pas1_%1").arg(i));
        m_pas1[i]->setGeometry(fields[i].boxRect);
        m_pas1[i]->setEchoMode(QLineEdit::Password);
        // No upper limit of length: the whole password is set, never its first 32767
        // characters.
        m_pas1[i]->setMaxLength(std::numeric_limits<int>::max());
        m_pas1[i]->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
        m_pas1[i]->installEventFilter(this);
    }
    // The labels are a line high in twips; let them take the height their text needs.
    for (QLabel* label : {m_Label1, m_Label2[0], m_Label2[1], m_Label2[2]})
        label->resize(label->width(), std::max(label->height(), label->sizeHint().height()));
    m_Label1->resize(std::max(m_Label1->width(), m_Frame1->width() - m_Label1->x() - 2),
                     m_Label1->height());

    m_Command1[1] = new QPushButton(QStringLiteral("设  置"), this);
    m_Command1[1]->setObjectName(QStringLiteral("Command1_1"));
    m_Command1[1]->setGeometry(twipRect(5080, 2520, 1575, 375));
    m_Command1[0] = new QPushButton(QStringLiteral("退  出"), this);
    m_Command1[0]->setObjectName(QStringLiteral("Command1_0"));
    m_Command1[0]->setGeometry(twipRect(240, 2520, 1575, 375));
    for (int i = 0; i < 2; ++i) {
        m_Command1[i]->setAutoDefault(false);
        connect(m_Command1[i], &QPushButton::clicked, this, [this, i] { Command1_Click(i); });
    }

    // The three boxes, then the action button, then the back button.
    setTabOrder(m_pas1[0], m_pas1[1]);
    setTabOrder(m_pas1[1], m_pas1[2]);
    setTabOrder(m_pas1[2], m_Command1[1]);
    setTabOrder(m_Command1[1], m_Command1[0]);
}

void Form2::Form_Load()
{
    m_oldPassphrase = m_host.takeRecordPassphrase();
    m_DialogConnection = std::make_unique<Connection>();
    // Quiet on failure: the change then stops at its first step and says so.
    (void)m_DialogConnection->open(m_services.files.dataFile());
}

void Form2::open(Mode mode)
{
    struct ModeTexts
    {
        QString caption, back, action, hint;
    };
    static const ModeTexts initial{
        kInitialCaption, QStringLiteral("退  出"), QStringLiteral("设  置"),
        QStringLiteral("原始密码：【tq805317】 新密码不少于7位且不能为纯数字!")};
    static const ModeTexts change{
        kChangeCaption, kBackCaption, QStringLiteral("修  改"),
        QStringLiteral("请输入原密码！新密码不少于7位数、且不能为简单数字!")};
    static const ModeTexts migration{
        kMigrationCaption, kBackCaption, QStringLiteral("开始迁移"),
        QStringLiteral("请先设置新一个密码！原始密码确定无误后开始数据迁移!")};
    const ModeTexts& texts = mode == Mode::Initial  ? initial
                             : mode == Mode::Change ? change
                                                    : migration;
    setWindowTitle(texts.caption);
    m_Command1[0]->setText(texts.back);
    m_Command1[1]->setText(texts.action);
    m_Label1->setText(texts.hint);
    m_pas1[0]->setEnabled(true);
    m_pas1[0]->setText(QString());
    show();
    if (mode == Mode::Initial)
        return;
    raise();
    activateWindow();
    m_pas1[0]->setFocus();
}

Form2::Mode Form2::mode() const
{
    const QString caption = windowTitle();
    if (caption == kChangeCaption)
        return Mode::Change;
    if (caption == kMigrationCaption)
        return Mode::Migration;
    return Mode::Initial;
}

void Form2::showRuleFailure(const QString& message)
{
    // The message replaces the hint for good, a little further right.
    m_Label1->move(px(kMessageLeft), m_Label1->y());
    m_Label1->resize(std::max(1, m_Frame1->width() - m_Label1->x() - 2), m_Label1->height());
    m_Label1->setText(message);
}

void Form2::Command1_Click(int Index)
{
    if (m_unloaded)
        return;
    if (Index == 0) {
        if (m_Command1[0]->text() == kBackCaption)
            unload();
        else
            leaveInitialMode();
        return;
    }
    if (Index != 1)
        return;

    // The rules, in this order; the first that fails ends the click.
    const QString current = m_pas1[0]->text();
    if (current.isEmpty()) {
        m_pas1[0]->setFocus();
        return;
    }
    if (PasswordCheck(current) != m_host.storedPasswordCheck()) {
        m_pas1[0]->setText(QString());
        m_pas1[0]->setFocus();
        showRuleFailure(kWrongCurrentPasswordMessage);
        return;
    }
    auto typeAgain = [this](const QString& message) {
        m_pas1[1]->setText(QString());
        m_pas1[2]->setText(QString());
        m_pas1[1]->setFocus();
        showRuleFailure(message);
    };
    const QString repeated = m_pas1[2]->text();
    if (repeated != m_pas1[1]->text())
        return typeAgain(kRepetitionDiffersMessage);
    // The password chains convert through code page 936: a character it lacks would be
    // '?', and every password differing only there would open the notes.
    const QString unusable = firstCharacterOutsideCodePage936(repeated);
    if (!unusable.isEmpty())
        return typeAgain(unusableCharacterMessage(unusable));
    if (isNumericText(repeated))
        return typeAgain(kNumericPasswordMessage);
    if (passwordLength(repeated) < kMinimumPasswordLength)
        return typeAgain(kShortPasswordMessage);
    ApplyNewPassword(repeated);
}

bool Form2::Form_QueryUnload(bool userClose)
{
    const QString caption = windowTitle();
    if (caption == kChangeCaption || caption == kMigrationCaption) {
        m_host.passwordDialogClosed();
        return true;
    }
    if (userClose) {
        // Closing the first-password dialog is leaving it without a password.
        leaveInitialMode();
        return false;
    }
    return true;
}

void Form2::unload()
{
    if (m_unloaded || !Form_QueryUnload(false))
        return;
    m_unloadingByProgram = true;
    close();
}

void Form2::closeEvent(QCloseEvent* event)
{
    if (!m_unloaded && !m_unloadingByProgram && !Form_QueryUnload(event->spontaneous())) {
        event->ignore();
        return;
    }
    event->accept();
    if (m_unloaded)
        return;
    m_unloaded = true;
    m_DialogConnection->close();
    emit unloaded();
    deleteLater();
}

void Form2::leaveInitialMode()
{
    m_host.leaveForInitialExit();
    hide();
    m_DialogConnection->close();
    // The data file goes only while it holds nothing but the template's own notes: a file
    // someone wrote notes into stays, and the next start opens it again.
    const QString dataFile = m_services.files.dataFile();
    if (recordsMatchTemplate(dataFile, m_services.templateBytes))
        (void)ShellDelete(dataFile, 1044);
    m_services.ender->endNow();
}

void Form2::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A minimised dialog comes straight back: it is the window the user has to answer.
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized))
        setWindowState(windowState() & ~Qt::WindowMinimized);
}

void Form2::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_centred && screen()) {
        // Shown without an owner: centred on the screen, the first time only.
        m_centred = true;
        move(screen()->availableGeometry().center() - rect().center());
    }
}

bool Form2::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) &&
            (watched == m_pas1[0] || watched == m_pas1[1] || watched == m_pas1[2]))
            Command1_Click(1); // as the action button; the box still gets the key
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace talvenor
