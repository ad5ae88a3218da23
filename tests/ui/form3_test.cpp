// The system menu with a fake main window, scripted prompts and an ender that only
// records: its items, the password box it empties, the About texts, and the exit that
// works only in the locked state.
#include "platform/services.h"
#include "ui/sysmenu/form3.h"

#include <QAction>
#include <QMenu>
#include <QPixmap>
#include <gtest/gtest.h>

namespace talvenor {
namespace {

// Stands in for the main window: it returns a fixed caption and icon, counts clearPasswordBox
// calls and reports whatever lockedForGood holds, so a test can flip the locked state before
// triggering an item.
struct FakeHost final : SystemMenuHost
{
    QString caption = QStringLiteral("我的记事本");
    QIcon icon;
    bool lockedForGood = false;
    int clears = 0;
    QString windowCaption() const override { return caption; }
    QIcon mainWindowIcon() const override { return icon; }
    void clearPasswordBox() override { ++clears; }
    bool isLockedForGood() const override { return lockedForGood; }
    // The fake's own widget; mainWindow hands out its address so a test can check which parent a
    // prompt was given.
    QWidget window;
    QWidget* mainWindow() override { return &window; }
};

// Only showAbout records its arguments. Every other prompt just bumps others and answers false or
// empty, so any prompt a menu item should not raise shows up as others above 0.
struct RecordingPrompts final : Prompts
{
    int abouts = 0;
    QWidget* aboutParent = nullptr;
    QString applicationText, otherText;
    QIcon icon;
    int others = 0;
    bool askYesNo(QWidget*, const QString&, const QString&) override
    {
        ++others;
        return false;
    }
    QString askText(QWidget*, const QString&, const QString&, const QString&) override
    {
        ++others;
        return {};
    }
    void showMessage(QWidget*, const QString&, const QString&) override { ++others; }
    void showAbout(QWidget* parent, const QString& a, const QString& o, const QIcon& i) override
    {
        ++abouts;
        aboutParent = parent;
        applicationText = a;
        otherText = o;
        icon = i;
    }
    bool askYesNoDefaultNo(QWidget*, const QString&, const QString&) override
    {
        ++others;
        return false;
    }
    QString askPassword(QWidget*, const QString&, const QString&) override
    {
        ++others;
        return {};
    }
    QString askSaveFile(QWidget*, const QString&, const QString&, const QString&) override
    {
        ++others;
        return {};
    }
    QStringList askOpenFiles(QWidget*, const QString&, const QString&) override
    {
        ++others;
        return {};
    }
    QString askNewFolder(QWidget*, const QString&, const QString&) override
    {
        ++others;
        return {};
    }
    void cancelAll() override {}
};

// Counts endNow calls in place of ending the program.
struct RecordingEnder final : ProgramEnder
{
    int ends = 0;
    void endNow() override { ++ends; }
};

class SystemMenu : public ::testing::Test
{
protected:
    // Gives the host a 16x16 filled pixmap icon, so the About test has a distinct icon whose
    // cacheKey it can match.
    SystemMenu()
    {
        QPixmap pixmap(16, 16);
        pixmap.fill(Qt::darkGreen);
        host.icon = QIcon(pixmap);
    }
    FakeHost host;
    RecordingPrompts prompts;
    RecordingEnder ender;
    // Members are built in declaration order, so the three fakes exist before Form3 receives them
    // and are destroyed after it.
    Form3 form{host, prompts, ender};
};

TEST_F(SystemMenu, HoldsItsFourItemsAndStaysHidden)
{
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.windowTitle(), QStringLiteral("系统菜单"));
    QMenu* menu = form.YODK();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->title(), QStringLiteral("登陆系统菜单"));
    const QList<QAction*> items = menu->actions();
    ASSERT_EQ(items.size(), 4);
    // The empty caption at index 1 is the separator's. Object names run YODKp_0 to YODKp_3 by
    // position, separator included.
    const char* captions[] = {"登陆系统", "", "关于Talvenor程序使用手册", "退出"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(items[i]->objectName(), QStringLiteral("YODKp_%1").arg(i));
        EXPECT_EQ(items[i]->text(), QString::fromUtf8(captions[i]));
        EXPECT_EQ(items[i]->isSeparator(), i == 1);
    }
}

TEST_F(SystemMenu, LoginItemOnlyEmptiesThePasswordBox)
{
    form.YODK()->actions()[0]->trigger(); // through the menu item, as a click runs it
    EXPECT_EQ(host.clears, 1);
    // The login item raises no prompt of either kind.
    EXPECT_EQ(prompts.abouts + prompts.others, 0);
    EXPECT_EQ(ender.ends, 0);
}

TEST_F(SystemMenu, AboutShowsCaptionSentenceAndIcon)
{
    form.YODK()->actions()[2]->trigger();
    ASSERT_EQ(prompts.abouts, 1);
    EXPECT_EQ(prompts.applicationText, host.caption);
    EXPECT_EQ(prompts.otherText, host.caption + QStringLiteral(" 本程序核心加密算法为AES。"));
    // Comparing cacheKey checks that the same icon was passed on, not just one that looks alike.
    EXPECT_EQ(prompts.icon.cacheKey(), host.icon.cacheKey());
    EXPECT_EQ(prompts.aboutParent, &host.window) << "the box belongs to the main window";
    EXPECT_EQ(host.clears + ender.ends, 0);
}

TEST_F(SystemMenu, ExitEndsOnlyWhenLocked)
{
    // Locked first, then unlocked. Resetting ends on each pass means the unlocked pass must leave
    // it at 0 rather than inherit the 1 from before.
    for (const bool locked : {true, false}) {
        ender.ends = 0;
        host.lockedForGood = locked;
        form.YODK()->actions()[3]->trigger();
        EXPECT_EQ(ender.ends, locked ? 1 : 0) << locked;
    }
    // Exit looks only at the lock state: neither pass clears the box or raises any prompt.
    EXPECT_EQ(host.clears + prompts.abouts + prompts.others, 0);
}

} // namespace
} // namespace talvenor
