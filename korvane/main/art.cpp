// Draws the program's pictures at build time, so the repository carries no binary art:
// the 508 x 508 game-controller icon (icon_art.cpp, shared with the Windows icon file) and
// the 602 x 445 support picture.
#include <algorithm>
#include <cstdint>
#include <cstdio>

#include <QImage>
#include <QPainter>
#include <QString>

#include "icon_art.h"

namespace {

QImage icon() {
    const auto pixels = korvane::DrawIcon(korvane::kIconArtSize);
    QImage image(korvane::kIconArtSize, korvane::kIconArtSize, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        std::copy_n(pixels.data() + static_cast<std::size_t>(y) * image.width(), image.width(),
                    reinterpret_cast<std::uint32_t*>(image.scanLine(y)));
    return image;
}

// A square pattern in the manner of a two-dimensional code: three corner markers and a
// fixed pseudo-random field. It encodes nothing.
void pattern(QPainter& p, QPointF origin, double module, std::uint32_t seed) {
    constexpr int n = 29;
    auto marker = [&](int cx, int cy) {
        p.fillRect(
            QRectF(origin.x() + cx * module, origin.y() + cy * module, 7 * module, 7 * module),
            Qt::black);
        p.fillRect(QRectF(origin.x() + (cx + 1) * module, origin.y() + (cy + 1) * module,
                          5 * module, 5 * module),
                   Qt::white);
        p.fillRect(QRectF(origin.x() + (cx + 2) * module, origin.y() + (cy + 2) * module,
                          3 * module, 3 * module),
                   Qt::black);
    };
    auto inMarker = [&](int x, int y) {
        auto near = [](int v, int start) { return v >= start && v < start + 8; };
        return (near(x, 0) && near(y, 0)) || (near(x, n - 8) && near(y, 0)) ||
               (near(x, 0) && near(y, n - 8));
    };
    std::uint32_t state = seed;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            state = state * 1664525u + 1013904223u;
            if (!inMarker(x, y) && (state >> 28) & 1)
                p.fillRect(QRectF(origin.x() + x * module, origin.y() + y * module, module, module),
                           Qt::black);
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
