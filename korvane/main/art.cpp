// Draws the program's pictures at build time, so the repository carries no binary art:
// the 508 x 508 game-controller icon and the 602 x 445 support picture.
#include <cstdint>
#include <cstdio>
#include <utility>

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>

namespace {

QImage icon() {
    QImage image(508, 508, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPen outline(Qt::black, 16, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(outline);
    p.setBrush(Qt::NoBrush);

    // Body: a wide rounded bar with two grips hanging from its ends.
    QPainterPath body;
    body.addRoundedRect(QRectF(44, 150, 420, 170), 85, 85);
    QPainterPath leftGrip;
    leftGrip.addEllipse(QRectF(54, 210, 150, 200));
    QPainterPath rightGrip;
    rightGrip.addEllipse(QRectF(304, 210, 150, 200));
    p.drawPath(body.united(leftGrip).united(rightGrip).simplified());

    // Direction pad.
    QPainterPath cross;
    cross.addRoundedRect(QRectF(106, 218, 90, 30), 6, 6);
    cross.addRoundedRect(QRectF(136, 188, 30, 90), 6, 6);
    p.drawPath(cross.simplified());

    // Four action buttons.
    for (auto [x, y] : {std::pair{362, 192}, std::pair{362, 272}, std::pair{322, 232}, std::pair{402, 232}})
        p.drawEllipse(QPointF(x, y), 17, 17);

    // Select and start.
    p.drawLine(QPointF(230, 200), QPointF(246, 200));
    p.drawLine(QPointF(262, 200), QPointF(278, 200));
    return image;
}

// A square pattern in the manner of a two-dimensional code: three corner markers and a
// fixed pseudo-random field. It encodes nothing.
void pattern(QPainter& p, QPointF origin, double module, std::uint32_t seed) {
    constexpr int n = 29;
    auto marker = [&](int cx, int cy) {
        p.fillRect(QRectF(origin.x() + cx * module, origin.y() + cy * module, 7 * module, 7 * module), Qt::black);
        p.fillRect(QRectF(origin.x() + (cx + 1) * module, origin.y() + (cy + 1) * module, 5 * module, 5 * module),
                   Qt::white);
        p.fillRect(QRectF(origin.x() + (cx + 2) * module, origin.y() + (cy + 2) * module, 3 * module, 3 * module),
                   Qt::black);
    };
    auto inMarker = [&](int x, int y) {
        auto near = [](int v, int start) { return v >= start && v < start + 8; };
        return (near(x, 0) && near(y, 0)) || (near(x, n - 8) && near(y, 0)) || (near(x, 0) && near(y, n - 8));
    };
    std::uint32_t state = seed;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            state = state * 1664525u + 1013904223u;
            if (!inMarker(x, y) && (state >> 28) & 1)
                p.fillRect(QRectF(origin.x() + x * module, origin.y() + y * module, module, module), Qt::black);
        }
    marker(0, 0);
    marker(n - 7, 0);
    marker(0, n - 7);
}

QImage support() {
    QImage image(602, 445, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor frames[] = {QColor(0x1a, 0xad, 0x19), QColor(0x16, 0x77, 0xff)};
    for (int i = 0; i < 2; ++i) {
        QRectF panel(12 + i * 295, 12, 283, 421);
        p.setPen(Qt::NoPen);
        p.setBrush(frames[i]);
        p.drawRoundedRect(panel, 18, 18);
        p.setBrush(Qt::white);
        QRectF card(panel.x() + 20, panel.y() + 90, 243, 243);
        p.drawRoundedRect(card, 8, 8);
        p.setRenderHint(QPainter::Antialiasing, false);
        pattern(p, card.topLeft() + QPointF(12, 12), 7.5, 0x5eed0000u + i);
        p.setRenderHint(QPainter::Antialiasing, true);
    }
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    QString dir = QString::fromLocal8Bit(argv[1]);
    if (!icon().save(dir + "/icon.png", "PNG") || !support().save(dir + "/support.png", "PNG")) {
        std::fprintf(stderr, "cannot write the pictures to %s\n", argv[1]);
        return 1;
    }
    return 0;
}
