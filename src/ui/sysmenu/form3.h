// The system menu shown on a right-click in the editor while nobody is logged in (or the
// data is locked to another computer): a fresh password entry, the About box, and an
// exit for the locked state. Form3 is never shown itself; it only holds the menu.
#pragma once

#include <QIcon>
#include <QString>
#include <QWidget>

class QMenu;
class QAction;

namespace talvenor {

class Prompts;
class ProgramEnder;

// What the system menu needs of the main window.
class SystemMenuHost {
public:
    virtual ~SystemMenuHost() = default;
    virtual QString windowCaption() const = 0;      // the main window's caption
    virtual QIcon mainWindowIcon() const = 0;       // the main window's icon
    virtual void clearPasswordBox() = 0;            // empties Pss(0), nothing else
    // Whether the main window may only be ended (its login button reads "已锁定").
    virtual bool isLockedForGood() const = 0;
};

class Form3 : public QWidget {
    Q_OBJECT
public:
    Form3(SystemMenuHost& host, Prompts& prompts, ProgramEnder& ender, QWidget* parent = nullptr);

    // The pop-up menu "登陆系统菜单" with items YODKp_0 .. YODKp_3.
    QMenu* YODK() const { return m_menu; }
    // Shows the menu at globalPos and waits until it is closed; a chosen item runs first.
    void popup(const QPoint& globalPos);
    // The handler of the four items (0 to 3).
    void YODKp_Click(int Index);

private:
    SystemMenuHost& m_host;
    Prompts& m_prompts;
    ProgramEnder& m_ender;
    QMenu* m_menu = nullptr;
};

} // namespace talvenor
