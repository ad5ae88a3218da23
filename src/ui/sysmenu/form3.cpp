// The system menu: "登陆系统" empties the password box, the About box shows the main
// window's caption and icon with the note on the core algorithm, and "退出" ends the
// program only while the main window is locked for good.
#include "ui/sysmenu/form3.h"

#include "platform/services.h"

#include <QAction>
#include <QMenu>

namespace talvenor {

namespace {

// The About box's sentence after the caption (its leading blank separates the two).
const QString kAboutSentence = QStringLiteral(" 本程序核心加密算法为AES。");

} // namespace

Form3::Form3(SystemMenuHost& host, Prompts& prompts, ProgramEnder& ender, QWidget* parent)
    : QWidget(parent), m_host(host), m_prompts(prompts), m_ender(ender)
{
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("系统菜单"));
    setVisible(false);

    m_menu = new QMenu(QStringLiteral("登陆系统菜单"), this);
    m_menu->setObjectName(QStringLiteral("YODK"));
    const QString captions[] = {QStringLiteral("登陆系统"), QString(),
                                QStringLiteral("关于Talvenor程序使用手册"), QStringLiteral("退出")};
    for (int i = 0; i < 4; ++i) {
        QAction* item = captions[i].isEmpty() ? m_menu->addSeparator() : m_menu->addAction(captions[i]);
        item->setObjectName(QStringLiteral("YODKp_%1").arg(i));
        if (!item->isSeparator())
            connect(item, &QAction::triggered, this, [this, i] { YODKp_Click(i); });
    }
}

void Form3::popup(const QPoint& globalPos)
{
    m_menu->exec(globalPos);
}

void Form3::YODKp_Click(int Index)
{
    switch (Index) {
    case 0:
        m_host.clearPasswordBox();
        break;
    case 2: {
        const QString caption = m_host.windowCaption();
        m_prompts.showAbout(this, caption, caption + kAboutSentence, m_host.mainWindowIcon());
        break;
    }
    case 3:
        if (m_host.isLockedForGood())
            m_ender.endNow();
        break;
    default:
        break;
    }
}

} // namespace talvenor
