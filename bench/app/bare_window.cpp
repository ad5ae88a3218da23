// A bare Qt window of the main window's size that ends the process at its first paint:
// what starting any Qt Widgets program costs, the yardstick of talvenor's start time.
#include <QApplication>
#include <QWidget>
#include <cstdlib>

namespace {

class BareWindow final : public QWidget
{
protected:
    void paintEvent(QPaintEvent*) override { std::_Exit(0); }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    BareWindow window;
    window.resize(1034, 596); // the main window's laid-out client size
    window.show();
    return app.exec();
}
