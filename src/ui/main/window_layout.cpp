// The layout figures of window_layout.h.
#include "ui/main/window_layout.h"

namespace talvenor {

namespace {

// Below this (in twips, about 100 pixels) a size is a minimized window's report, not one
// the user chose.
constexpr double kSmallestStoredSide = 1500;

} // namespace

ResizeLayout resizeLayout(const ResizeInput& in)
{
    ResizeLayout out;
    if (in.maximized) {
        out.editorWidth = in.screenWidth;
        out.editorHeight = in.screenHeight - 1800;
        out.label2Top = in.windowHeight - (kLabel2Height + 720);
        out.buttonHeight = in.buttonHeight * 1.2;
        out.buttonWidth = in.buttonWidth * 1.4;
        out.command2Left = in.command2Left;
        out.command3Left = in.command2Left + in.buttonWidth;
        // A maximize leaves the buttons where they stand; the next tick moves them.
        return out;
    }
    // The ratios were taken against the client area (the frame is not known before the
    // window is first shown), so they scale the client area: the editor keeps exactly its
    // laid-out size in a window of the laid-out size.
    out.editorWidth = in.clientWidth * in.editorWidthRatio;
    out.editorHeight = in.clientHeight * in.editorHeightRatio;
    out.label2Top = 8640;
    out.buttonHeight = kButtonHeight;
    out.buttonWidth = kButtonWidth;
    out.command2Left = in.windowWidth - (out.buttonWidth + 2000);
    out.command3Left = out.command2Left + out.buttonWidth;
    return out;
}

TickPlacement tickPlacement(double windowWidth, double windowHeight, double buttonWidth)
{
    TickPlacement out;
    out.command2Left = windowWidth - (buttonWidth + 2000);
    out.command3Left = out.command2Left + buttonWidth;
    out.label2Top = windowHeight - (kLabel2Height + 700);
    return out;
}

bool isStorableWindowSize(double windowWidth, double windowHeight, bool minimized)
{
    return !minimized && windowWidth >= kSmallestStoredSide && windowHeight >= kSmallestStoredSide;
}

} // namespace talvenor
