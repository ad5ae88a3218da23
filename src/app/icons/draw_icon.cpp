// Draws the program icon from the shapes of talvenor.svg (Qt reads SVG only with its SVG
// module, which the program does without). The build runs it for the desktop's icon sizes:
//   QT_QPA_PLATFORM=offscreen talvenor_draw_icon OUT.png SIZE
// The window icon talvenor.png (128 pixels) was drawn by it once and is committed.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 3)
        return 2;
    const int size = QString::fromLocal8Bit(argv[2]).toInt();
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 256.0, size / 256.0); // the SVG's view box
    p.setPen(Qt::NoPen);

    p.setBrush(QColor(0x00, 0x40, 0x00));
    p.drawRoundedRect(QRectF(24, 16, 176, 224), 20, 20);
    p.setBrush(QColor(0x00, 0x28, 0x00));
    p.drawRoundedRect(QRectF(24, 16, 32, 224), 16, 16);

    p.setPen(QPen(QColor(0xe0, 0xe0, 0xe0), 10, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(80, 64), QPointF(172, 64));
    p.drawLine(QPointF(80, 100), QPointF(172, 100));
    p.drawLine(QPointF(80, 136), QPointF(120, 136));

    QPainterPath shackle;
    shackle.moveTo(150, 156);
    shackle.lineTo(150, 138);
    shackle.arcTo(QRectF(150, 108, 60, 60), 180, -180);
    shackle.lineTo(210, 156);
    p.setPen(QPen(QColor(0xc8, 0xc8, 0xc8), 12));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shackle);

    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xff, 0x00, 0x00));
    p.drawRoundedRect(QRectF(132, 152, 96, 80), 12, 12);
    p.setBrush(QColor(0x40, 0x00, 0x00));
    p.drawEllipse(QPointF(180, 184), 11, 11);
    p.drawRoundedRect(QRectF(175, 186, 10, 26), 4, 4);
    p.end();
    return image.save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
