// The main window's layout: the figures a resize and a tick give (maximize, restore, the
// buttons' distance from the right edge), the real window under the offscreen platform
// (focus on first display, maximize and restore), and the stored size over two starts.
#include "form1_test_util.h"
#include "support/form1_fixture.h"

#include "crypto/scrambler.h"
#include "ui/main/window_layout.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

namespace talvenor::fakes {
namespace {

ResizeInput normalWindow(double width, double height)
{
    ResizeInput in;
    in.windowWidth = in.clientWidth = width;
    in.windowHeight = in.clientHeight = height;
    in.screenWidth = 19200;
    in.screenHeight = 16200;
    in.editorWidthRatio = 15495.0 / 15510;
    in.editorHeightRatio = 8200.0 / 8940;
    return in;
}

TEST(WindowLayout, MaximizeRestoreMaximize)
{
    ResizeInput in = normalWindow(15510, 8940);
    ResizeLayout out = resizeLayout(in);
    EXPECT_DOUBLE_EQ(out.buttonHeight, 375);
    EXPECT_DOUBLE_EQ(out.buttonWidth, 975);

    struct Step
    {
        bool maximized;
        double height, width;
    };
    const Step steps[] = {
        {true, 450, 1365}, {false, 375, 975}, {true, 450, 1365},
        {true, 540, 1911}, {false, 375, 975},
    };
    for (const Step& step : steps) {
        in.maximized = step.maximized;
        in.windowWidth = step.maximized ? 19200 : 15510;
        in.windowHeight = step.maximized ? 15600 : 8940;
        in.buttonWidth = out.buttonWidth;
        in.buttonHeight = out.buttonHeight;
        in.command2Left = out.command2Left;
        const double leftBefore = out.command2Left;
        out = resizeLayout(in);
        EXPECT_NEAR(out.buttonHeight, step.height, 1e-9);
        EXPECT_NEAR(out.buttonWidth, step.width, 1e-9);
        if (step.maximized) {
            EXPECT_DOUBLE_EQ(out.command2Left, leftBefore); // a maximize leaves them standing
            EXPECT_DOUBLE_EQ(out.editorWidth, 19200);
            EXPECT_DOUBLE_EQ(out.editorHeight, 16200 - 1800);
            EXPECT_DOUBLE_EQ(out.label2Top, 15600 - (255 + 720));
        } else {
            EXPECT_DOUBLE_EQ(out.label2Top, 8640);
            EXPECT_NEAR(out.editorWidth, 15495, 1e-6);
            EXPECT_NEAR(out.editorHeight, 8200, 1e-6);
        }
    }
}

TEST(WindowLayout, ButtonsStandTwoThousandFromTheRightEdge)
{
    const ResizeLayout out = resizeLayout(normalWindow(5000, 4000));
    EXPECT_DOUBLE_EQ(out.command2Left, 2025);
    EXPECT_DOUBLE_EQ(out.command3Left, 3000);
    const TickPlacement tick = tickPlacement(5000, 4000, 975);
    EXPECT_DOUBLE_EQ(tick.command2Left, 2025);
    EXPECT_DOUBLE_EQ(tick.command3Left, 3000);
    EXPECT_DOUBLE_EQ(tick.label2Top, 4000 - (255 + 700));
    // The editor keeps its proportions of the client area.
    EXPECT_NEAR(out.editorWidth, 5000 * 15495.0 / 15510, 1e-9);
}

TEST(WindowLayout, MinimizedOrTinySizesAreNotStored)
{
    struct Case
    {
        double width, height;
        bool minimized, stored;
    };
    const Case cases[] = {
        {15510, 8940, false, true}, {5000, 3000, false, true}, {15510, 8940, true, false},
        {2400, 420, false, false},  {0, 0, false, false},      {1500, 1500, false, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isStorableWindowSize(c.width, c.height, c.minimized), c.stored)
            << c.width << "x" << c.height << " " << c.minimized;
}

class Form1Layout : public Form1Fixture
{
protected:
    void writeWithGeometry(const QString& width, const QString& height)
    {
        DataFileSpec spec;
        spec.projects = {{QStringLiteral("甲"), QStringLiteral("甲的记录")}};
        spec.geometry =
            ScrambleText(width + QStringLiteral("●") + height + QStringLiteral("●TESTPC"));
        writeBoundDataFile(spec);
    }
    // The stored width and height, in twips.
    QStringList storedSize() const
    {
        const QString plain =
            UnscrambleText(storedConfigField(files.dataFile(), 1).value_or(QString()));
        return plain.split(QStringLiteral("●")).mid(0, 2);
    }
};

TEST_F(Form1Layout, FirstDisplayFocusesThePasswordBoxAndStoresTheAppliedSize)
{
    writeWithGeometry(QStringLiteral("9000"), QStringLiteral("6000"));
    Form1 form(services());
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(form.frameGeometry().size(), QSize(600, 400));
    EXPECT_EQ(form.focusWidget(), passwordBoxOf(form));
    EXPECT_EQ(storedSize(), (QStringList{QStringLiteral("9000"), QStringLiteral("6000")}));
    // The undo button stands 2000 twips (and its width) from the right edge.
    EXPECT_EQ(buttonOf(form, "Command2")->x(), qRound((9000 - 2975) / 15.0));
    EXPECT_EQ(buttonOf(form, "Command3")->x(), qRound((9000 - 2000) / 15.0));
}

TEST_F(Form1Layout, ClockLineNeverLiesOverTheEditor)
{
    // The stored size as laid out: the clock's distance from the bottom edge assumes a
    // frame as tall as the one the size was made for; with a thinner one it would cover
    // the editor's last lines.
    writeWithGeometry(QStringLiteral("15630"), QStringLiteral("9390"));
    Form1 form(services());
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.idleLock()->Timer2_Timer();
    const QWidget* editor = form.findChild<QWidget*>(QStringLiteral("unTXT"));
    const QWidget* clockLine = form.findChild<QWidget*>(QStringLiteral("Label2"));
    ASSERT_TRUE(editor && clockLine);
    EXPECT_GT(clockLine->y(), editor->geometry().bottom());
    EXPECT_LE(clockLine->geometry().bottom(), form.height());
}

TEST_F(Form1Layout, StoredSizeRoundTripsWithoutGrowing)
{
    writeWithGeometry(QStringLiteral("12000"), QStringLiteral("7500"));
    for (int start = 0; start < 3; ++start) {
        Form1 form(services());
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        EXPECT_EQ(form.frameGeometry().size(), QSize(800, 500)) << start;
        EXPECT_NE(form.size(), QSize(800, 500)); // the window has a frame here
        logIn(form);
        pickProject(form, 0); // every switch re-reads the stored size
        EXPECT_EQ(form.frameGeometry().size(), QSize(800, 500)) << start;
        EXPECT_EQ(storedSize(), (QStringList{QStringLiteral("12000"), QStringLiteral("7500")}));
    }
}

TEST_F(Form1Layout, ResizeStoresAndMinimizeDoesNot)
{
    writeWithGeometry(QStringLiteral("12000"), QStringLiteral("7500"));
    Form1 form(services());
    form.resize(640, 400);
    EXPECT_EQ(storedSize(), (QStringList{QStringLiteral("12000"), QStringLiteral("7500")}))
        << "nothing is written before this start's backup";
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.startWorkDone(); }, 10000));
    // The outer size is stored, frame included.
    const QSize frame = form.frameGeometry().size() - form.size();
    form.resize(QSize(500, 300) - frame);
    const QStringList stored{QStringLiteral("7500"), QStringLiteral("4500")};
    EXPECT_EQ(storedSize(), stored);
    form.resize(60, 20); // what some desktops report for a minimized window
    EXPECT_EQ(storedSize(), stored);

    // A window locked for good writes nothing more.
    logIn(form);
    form.setSession(SessionState::LockedForGood, false);
    form.resize(700, 450);
    EXPECT_EQ(storedSize(), stored);
}

TEST_F(Form1Layout, MaximizeAndRestoreResizeTheButtons)
{
    writeWithGeometry(QStringLiteral("9000"), QStringLiteral("6000"));
    Form1 form(services());
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    logIn(form);
    form.showMaximized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.isMaximized() && form.width() > 600; }, 2000));
    EXPECT_DOUBLE_EQ(form.buttonHeightTwips(), 450);
    EXPECT_DOUBLE_EQ(form.buttonWidthTwips(), 1365);
    EXPECT_EQ(buttonOf(form, "Command2")->size(), QSize(91, 30));
    EXPECT_EQ(form.focusWidget(), passwordBoxOf(form)); // a resize after login too
    form.showNormal();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !form.isMaximized() && form.frameGeometry().width() == 600; }, 2000));
    EXPECT_EQ(buttonOf(form, "Command2")->size(), QSize(65, 25));
    form.showMaximized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.isMaximized() && form.width() > 600; }, 2000));
    EXPECT_EQ(buttonOf(form, "Command2")->size(), QSize(91, 30));
}

} // namespace
} // namespace talvenor::fakes
