// Form1's controls, its session (setSession and the invariants), and the small helpers the
// behaviour files share (editor text, caret, pop-ups, the system menu host, events).
#include "ui/main/form1.h"

#include "ui/main/find_bar.h"
#include "ui/main/form1_internal.h"
#include "ui/main/note_search_window.h"
#include "ui/main/notices.h"
#include "ui/main/project_list_model.h"
#include "ui/main/window_layout.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QTextCursor>

#include <limits>

namespace talvenor {

namespace {

int px(int twips)
{
    return qRound(twips / kTwipsPerPixel);
}

QRect twipRect(int left, int top, int width, int height)
{
    return QRect(px(left), px(top), px(width), px(height));
}

// The password box echoes '*' for every character (the style's own echo is a dot).
class StarEchoStyle final : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// The project list drops down below the box, as a list box does, showing a few rows at
// a time. The style's other way (a menu laid over the box, as tall and as wide as its
// contents) measures the width and height of every name each time it opens: a second
// and more for 100,000 projects.
class DropDownListStyle final : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_ComboBox_Popup)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

qlonglong leadingNumber(const QString& text)
{
    // Like reading a number off the front of a text: "12abc" is 12, "光标位置" is 0.
    qsizetype i = 0;
    while (i < text.size() && text[i] == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    qlonglong value = 0;
    for (; i < text.size() && text[i].isDigit() && text[i].unicode() < 128; ++i) {
        if (value > (std::numeric_limits<qlonglong>::max() - 9) / 10)
            break;
        value = value * 10 + (text[i].unicode() - '0');
    }
    return negative ? -value : value;
}

QString toEditorForm(const QString& text)
{
    if (!text.contains(QLatin1Char('\r')))
        return text;
    QString out = text;
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return out;
}

QString toStoredForm(const QString& editorForm)
{
    if (!editorForm.contains(QLatin1Char('\n')))
        return editorForm;
    QString out = editorForm;
    out.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return out;
}

Form1::Form1(const Form1Services& services, QWidget* parent) : QWidget(parent), m_services(services)
{
    buildControls();
    buildEditorMenu();
    buildFinders();
    m_keyPreview = makeKeyPreview(*this);
    m_idleLock = new IdleLock(m_services.idle, this);
    connect(m_idleLock, &IdleLock::tick, this, &Form1::placeButtonsAndClock);
    connect(m_idleLock, &IdleLock::idleLimitReached, this, &Form1::lockAfterIdle);
    // The desktop's lock and the computer's sleep lock the window as a minute without input
    // does; queued, so the save runs from the event loop, not inside the bus's dispatch.
    if (m_services.lockWatcher)
        connect(m_services.lockWatcher, &SessionLockWatcher::lockRequested, this,
                &Form1::lockAfterIdle, Qt::QueuedConnection);
    Form_Load();
}

Form1::~Form1()
{
    // The start-time backup's and the writes' threads refer to the window until they end.
    if (m_startBackupJob.valid())
        m_startBackupJob.wait();
    if (m_autosaveJob.valid())
        m_autosaveJob.wait();
    if (m_lockStoreJob.valid())
        m_lockStoreJob.wait();
    delete m_form2.data();
}

void Form1::buildControls()
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Talvenor"));
    resize(px(15510), px(8940));

    // The password box comes first so that it is first in the tab order.
    m_Pss0 = new QLineEdit(this);
    m_Pss0->setObjectName(QStringLiteral("Pss_0"));
    m_Pss0->setGeometry(twipRect(7560, 60, 3735, 320));
    m_Pss0->setEchoMode(QLineEdit::Password);
    // A password has no upper limit of length: a line edit would otherwise keep only the
    // first 32767 characters of a longer one, and log in with a password nobody chose.
    m_Pss0->setMaxLength(std::numeric_limits<int>::max());
    {
        // A style sheet would give the same red box and '*' echo, but bring the whole style
        // sheet machinery into every start; a palette and a proxy style cost nothing.
        auto* style = new StarEchoStyle;
        style->setParent(m_Pss0);
        m_Pss0->setStyle(style);
        QPalette p = m_Pss0->palette();
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            p.setColor(group, QPalette::Base, QColor(255, 0, 0));
        m_Pss0->setPalette(p);
    }
    {
        QFont f = m_Pss0->font();
        f.setPointSizeF(9);
        m_Pss0->setFont(f);
    }
    m_Pss0->installEventFilter(this);
    connect(m_Pss0, &QLineEdit::returnPressed, this, [this] { Command1_Click(); });

    m_Label1_0 = new QLabel(QStringLiteral("选择项目："), this);
    m_Label1_0->setObjectName(QStringLiteral("Label1_0"));
    m_Label1_0->move(px(120), px(120));
    m_Label1_0->adjustSize();

    m_Combo1 = new QComboBox(this);
    m_Combo1->setObjectName(QStringLiteral("Combo1"));
    // The names in one list of texts, filled in one step: 100,000 projects cost a few
    // megabytes, not an item object each. Every row is one line of text, so the opened
    // list lays itself out without measuring each one, and the box never sizes itself to
    // its longest name (it has a fixed size).
    m_projectList = new ProjectListModel(m_Combo1);
    m_Combo1->setModel(m_projectList);
    if (auto* view = qobject_cast<QListView*>(m_Combo1->view()))
        view->setUniformItemSizes(true);
    m_Combo1->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    {
        auto* style = new DropDownListStyle;
        style->setParent(m_Combo1);
        m_Combo1->setStyle(style);
    }
    m_Combo1->move(px(1040), px(50));
    m_Combo1->resize(px(5655), m_Combo1->sizeHint().height());
    // A user's choice runs the switch even when it picks the entry already selected.
    connect(m_Combo1, &QComboBox::activated, this, [this](int) { Combo1_Click(); });

    m_Label1_1 = new QLabel(QStringLiteral("解锁密码："), this);
    m_Label1_1->setObjectName(QStringLiteral("Label1_1"));
    m_Label1_1->move(px(6720), px(120));
    m_Label1_1->adjustSize();

    m_Command1 = new QPushButton(QStringLiteral("登 陆"), this);
    m_Command1->setObjectName(QStringLiteral("Command1"));
    m_Command1->setGeometry(twipRect(11400, 30, 1095, 330));
    connect(m_Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });

    m_unTXT = new QPlainTextEdit(this);
    m_unTXT->setObjectName(QStringLiteral("unTXT"));
    m_unTXT->setGeometry(twipRect(0, 400, 15495, 8200));
    // Lines wrap at the editor's width: a vertical scroll bar only.
    m_unTXT->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_unTXT->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_unTXT->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // One undo history only: the window's own, which never crosses projects.
    m_unTXT->setUndoRedoEnabled(false);
    // The editor's built-in edit menu never shows: the right button opens our menus.
    m_unTXT->setContextMenuPolicy(Qt::NoContextMenu);
    {
        // A face that holds the Chinese characters itself spares the text layout a search
        // through fallback fonts for nearly every character of a note.
        QFont f = m_unTXT->font();
        f.setFamilies({QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Micro Hei"),
                       QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Droid Sans Fallback")});
        f.setPointSizeF(10.5);
        m_unTXT->setFont(f);
    }
    m_unTXT->viewport()->installEventFilter(this);
    m_unTXT->installEventFilter(this);
    connect(m_unTXT, &QPlainTextEdit::textChanged, this, [this] { unTXT_Change(); });

    // The undo and redo buttons sit over the editor's top right corner.
    m_Command2 = new QPushButton(QStringLiteral("<<撤销"), this);
    m_Command2->setObjectName(QStringLiteral("Command2"));
    m_Command2->setGeometry(twipRect(12960, 600, 975, 375));
    m_Command2->setEnabled(false);
    connect(m_Command2, &QPushButton::clicked, this, [this] { Command2_Click(); });

    m_Command3 = new QPushButton(QStringLiteral("返回>>"), this);
    m_Command3->setObjectName(QStringLiteral("Command3"));
    m_Command3->setGeometry(twipRect(14040, 600, 975, 375));
    connect(m_Command3, &QPushButton::clicked, this, [this] { Command3_Click(); });

    m_Label2 = new QLabel(this);
    m_Label2->setObjectName(QStringLiteral("Label2"));
    m_Label2->move(px(120), px(8640));
    m_Label2->resize(px(6000), px(255));

    m_Command2->raise();
    m_Command3->raise();

    setSession(SessionState::LoggedOut, false);
}

void Form1::setSession(SessionState state, bool protectedState)
{
    if (state != m_session)
        ++m_sessionEpoch;
    m_session = state;
    m_protected = protectedState;

    switch (state) {
    case SessionState::LoggedOut:
        m_Command1->setText(kLoginCaption);
        break;
    case SessionState::LoggedIn:
        m_Command1->setText(kLoggedInCaption);
        break;
    case SessionState::LockedForGood:
        m_Command1->setText(kLockedCaption);
        break;
    }
    m_Command1->setEnabled(state == SessionState::LoggedOut);
    // Finding works on open notes only: whatever ends the login or protects the window
    // closes the find bar and wipes the lines a search found.
    if (state != SessionState::LoggedIn || protectedState)
        closeFinders();

    const QColor color = protectedState ? kProtectedColor : kEditorColor;
    QPalette p = m_unTXT->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Base, color);
        p.setColor(group, QPalette::Text, kEditorTextColor);
    }
    m_unTXT->setPalette(p);
    Q_ASSERT(session().invariantsHold());
}

Session Form1::session() const
{
    return Session{m_session, m_protected, m_passwordChanged, isLoginValid(), m_sessionEpoch};
}

bool Form1::sessionInvariantsHold() const
{
    const Session now = session();
    if (!now.invariantsHold())
        return false;
    const QString caption = m_session == SessionState::LoggedOut  ? kLoginCaption
                            : m_session == SessionState::LoggedIn ? kLoggedInCaption
                                                                  : kLockedCaption;
    if (m_Command1->text() != caption ||
        m_Command1->isEnabled() != (m_session == SessionState::LoggedOut))
        return false;
    if (m_session == SessionState::LoggedOut) {
        // Nothing of a closed login stays open: no password dialog, no finder.
        if (m_form2 || (m_findBar && m_findBar->isVisible()) ||
            (m_searchWindow && m_searchWindow->isVisible()))
            return false;
    } else if (m_sealedEdit && now.allows(SessionAction::StoreNote) &&
               m_sealedEdit->passwordCheck == m_LoginPasswordCheck) {
        // A login with the lock's password takes the sealed edit back at once.
        return false;
    }
    return true;
}

QDateTime Form1::now() const
{
    return m_services.clock ? m_services.clock->now() : QDateTime::currentDateTime();
}

QString Form1::editorText() const
{
    return toStoredForm(m_unTXT->toPlainText());
}

void Form1::setEditorText(const QString& text)
{
    // The document reports a replacement in several steps; the change handler must run
    // exactly once per text the program puts in, as for a keystroke.
    {
        const QSignalBlocker block(m_unTXT);
        if (m_caretToEndAfterLoad) {
            // A loaded note goes into the document directly: the editor's own replacement
            // puts the caret at the start and lays out the note's first screen, which the
            // caret leaves at once for the end (a third of a switch to a note of 30 KB).
            // The document leaves the caret after the text it took in.
            m_unTXT->document()->setPlainText(toEditorForm(text));
        } else {
            m_unTXT->setPlainText(toEditorForm(text));
        }
    }
    unTXT_Change();
    // The change handler gives the editor the focus; with nobody logged in every text the
    // program writes is a notice, and keys typed next are a password: they belong in the
    // password box, never in the editor where they would stand in clear.
    if (m_session == SessionState::LoggedOut)
        m_Pss0->setFocus();
}

void Form1::setCaret(qsizetype position)
{
    QTextCursor c = m_unTXT->textCursor();
    if (!c.hasSelection() && c.position() == position)
        return;
    c.setPosition(static_cast<int>(position));
    m_unTXT->setTextCursor(c);
}

void Form1::setCaretToEnd()
{
    setCaret(m_unTXT->document()->characterCount() - 1);
}

bool Form1::editorShowsWelcomeNotice() const
{
    const QString notice = toEditorForm(welcomeNotice(m_Combo1->currentText()));
    // A cheap length test first: the editor may hold a long note.
    if (m_unTXT->document()->characterCount() - 1 != notice.size())
        return false;
    return m_unTXT->toPlainText() == notice;
}

void Form1::showPopup(QMenu* menu, const QPoint& globalPos, const std::function<void()>& show)
{
    // While the menu is up the editor is disabled, so its own edit menu cannot appear.
    m_unTXT->setEnabled(false);
    if (m_popupHandler)
        m_popupHandler(menu, globalPos);
    else
        show();
    m_unTXT->setEnabled(true);
    // Disabling the editor moved the focus on (to the password box); whether a command was
    // chosen or the menu dismissed, keys typed next belong in the note again.
    if (m_session == SessionState::LoggedIn)
        m_unTXT->setFocus();
}

Form3& Form1::form3()
{
    if (!m_form3)
        m_form3 = std::make_unique<Form3>(*this, *m_services.prompts, *m_services.ender);
    return *m_form3;
}

bool Form1::mayStoreNote() const
{
    return allows(SessionAction::StoreNote);
}

QColor Form1::editorBackColor() const
{
    return m_unTXT->palette().color(QPalette::Active, QPalette::Base);
}

// ---- System menu host --------------------------------------------------------------------

QString Form1::windowCaption() const
{
    return windowTitle();
}

QIcon Form1::mainWindowIcon() const
{
    return windowIcon();
}

void Form1::clearPasswordBox()
{
    m_Pss0->setText(QString());
}

// ---- Events ------------------------------------------------------------------------------

bool Form1::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_Pss0 && event->type() == QEvent::MouseButtonPress) {
        Pss_MouseDown();
        return false;
    }
    if (watched == m_unTXT->viewport() || watched == m_unTXT) {
        switch (event->type()) {
        case QEvent::ContextMenu:
            return true;
        case QEvent::MouseButtonPress: {
            if (watched != m_unTXT->viewport())
                break;
            auto* me = static_cast<QMouseEvent*>(event);
            unTXT_MouseDown(me->button(), me->globalPosition().toPoint());
            // The right button only opens our menus; it never moves the caret.
            return me->button() == Qt::RightButton;
        }
        case QEvent::MouseButtonRelease: {
            if (watched != m_unTXT->viewport())
                break;
            auto* me = static_cast<QMouseEvent*>(event);
            if (me->button() == Qt::LeftButton)
                unTXT_Click();
            break;
        }
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void Form1::closeEvent(QCloseEvent* event)
{
    // Only a close by the user (close box, window menu, Alt+F4) reaches the window from the
    // window system; a close by the program or the session saves nothing.
    if (Form_QueryUnload(event->spontaneous()))
        event->ignore();
    else
        event->accept();
}

} // namespace talvenor
