// The real X11 idle source on a virtual X server (x11_idle.sh starts it): the idle time
// grows while nobody touches the desktop and drops when xdotool moves the pointer.
#include "platform/desktop_services.h"

#include <QGuiApplication>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

namespace talvenor {
namespace {

TEST(X11Idle, GrowsWithoutInputAndDropsAfterAMove)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    auto source = makeDesktopIdleSource();
    // The desktop's count, not the fallback that only sees this program's input.
    ASSERT_EQ(dynamic_cast<OwnInputIdleSource*>(source.get()), nullptr);
    const std::optional<uint32_t> first = source->idleMilliseconds();
    ASSERT_TRUE(first.has_value());
    QThread::msleep(1500);
    const std::optional<uint32_t> later = source->idleMilliseconds();
    ASSERT_TRUE(later.has_value());
    EXPECT_GE(*later, *first + 1000);

    ASSERT_EQ(
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousemove"),
                                                      QStringLiteral("37"), QStringLiteral("41")}),
        0);
    const std::optional<uint32_t> afterMove = source->idleMilliseconds();
    ASSERT_TRUE(afterMove.has_value());
    EXPECT_LT(*afterMove, 1000u);
    EXPECT_LT(*afterMove, *later);
}

} // namespace
} // namespace talvenor

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
