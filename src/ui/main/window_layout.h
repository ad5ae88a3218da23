// The main window's layout figures in twips (1440 to the inch, 15 to a pixel here): where
// a resize puts the editor, the clock line and the undo and redo buttons, and where each
// clock tick keeps the buttons and the clock. Pure arithmetic, so the figures can be
// checked without a window; the window converts them to pixels.
#pragma once

namespace talvenor {

// The screen has 15 twips per pixel (96 dots to the inch).
inline constexpr double kTwipsPerPixel = 15.0;

// The buttons' size as laid out, and the clock line's height.
inline constexpr double kButtonWidth = 975;
inline constexpr double kButtonHeight = 375;
inline constexpr double kLabel2Height = 255;

struct ResizeInput
{
    double windowWidth = 0; // outer size of the window, frame included
    double windowHeight = 0;
    double clientWidth = 0; // the inside of the frame, where the controls sit
    double clientHeight = 0;
    double screenWidth = 0;
    double screenHeight = 0;
    bool maximized = false;
    double editorWidthRatio = 0; // taken at load against the client area
    double editorHeightRatio = 0;
    double buttonWidth = kButtonWidth; // the undo and redo buttons' size now
    double buttonHeight = kButtonHeight;
    double command2Left = 0; // the undo button's left edge now
};

struct ResizeLayout
{
    double editorWidth = 0;
    double editorHeight = 0;
    double label2Top = 0;
    double buttonWidth = 0;
    double buttonHeight = 0;
    double command2Left = 0;
    double command3Left = 0;
};

// The layout after a resize. Maximized: the editor takes the screen's width and its height
// less 1800, the clock sits 720 above the window's bottom, and each maximize makes the
// buttons 1.2 times higher and 1.4 times wider where they stand. Otherwise the editor keeps
// its load-time proportions, the clock sits at 8640, the buttons take their laid-out size
// and stand 2000 from the window's right edge, the redo button right of the undo button.
ResizeLayout resizeLayout(const ResizeInput& in);

struct TickPlacement
{
    double command2Left = 0;
    double command3Left = 0;
    double label2Top = 0;
};

// Where a clock tick keeps the buttons (2000 from the right edge) and the clock line (700
// above the bottom edge) for a window of this outer size.
TickPlacement tickPlacement(double windowWidth, double windowHeight, double buttonWidth);

// Whether a window of this outer size is stored for the next start: a minimized window or
// one that some platforms report at a tiny size would reopen with its controls hidden.
bool isStorableWindowSize(double windowWidth, double windowHeight, bool minimized);

} // namespace talvenor
