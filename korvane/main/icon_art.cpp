#include "icon_art.h"

#include <algorithm>
#include <cmath>

namespace korvane {

namespace {

struct Vec {
    double x, y;
};

// Signed distances (negative inside) of the shapes the icon is made of.
double roundedRect(Vec p, double x, double y, double w, double h, double r) {
    const double cx = x + w / 2, cy = y + h / 2;
    const double qx = std::abs(p.x - cx) - (w / 2 - r), qy = std::abs(p.y - cy) - (h / 2 - r);
    const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
    return outside + std::min(std::max(qx, qy), 0.0) - r;
}

// Close enough to the true distance near the outline, which is all a stroke needs.
double ellipse(Vec p, double x, double y, double w, double h) {
    const double rx = w / 2, ry = h / 2;
    const double dx = (p.x - x - rx) / rx, dy = (p.y - y - ry) / ry;
    const double k = std::hypot(dx, dy);
    const double gradient = std::hypot(dx / rx, dy / ry);
    return k == 0 ? -std::min(rx, ry) : (k - 1) * k / gradient;
}

double circle(Vec p, double cx, double cy, double r) {
    return std::hypot(p.x - cx, p.y - cy) - r;
}

double segment(Vec p, Vec a, Vec b) {
    const double vx = b.x - a.x, vy = b.y - a.y;
    const double t =
        std::clamp(((p.x - a.x) * vx + (p.y - a.y) * vy) / (vx * vx + vy * vy), 0.0, 1.0);
    return std::hypot(p.x - a.x - t * vx, p.y - a.y - t * vy);
}

constexpr double kHalfPen = 8;  // a 16-unit pen with round ends and joins

// Whether a point of the 508-unit drawing lies under the pen: a game controller in outline.
bool inked(Vec p) {
    // Body: a wide rounded bar with two grips hanging from its ends, outlined as one shape.
    const double body = std::min({roundedRect(p, 44, 150, 420, 170, 85),
                                  ellipse(p, 54, 210, 150, 200), ellipse(p, 304, 210, 150, 200)});
    if (std::abs(body) <= kHalfPen) return true;
    // Direction pad.
    const double pad =
        std::min(roundedRect(p, 106, 218, 90, 30, 6), roundedRect(p, 136, 188, 30, 90, 6));
    if (std::abs(pad) <= kHalfPen) return true;
    // Four action buttons.
    for (Vec c : {Vec{362, 192}, Vec{362, 272}, Vec{322, 232}, Vec{402, 232}})
        if (std::abs(circle(p, c.x, c.y, 17)) <= kHalfPen) return true;
    // Select and start.
    return segment(p, {230, 200}, {246, 200}) <= kHalfPen ||
           segment(p, {262, 200}, {278, 200}) <= kHalfPen;
}

void put16(std::string& out, unsigned v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// One icon image: a 32-bit bitmap, bottom row first, with its (unused) transparency mask.
std::string iconImage(int size) {
    const auto pixels = DrawIcon(size);
    const std::uint32_t maskRow = ((static_cast<std::uint32_t>(size) + 31) / 32) * 4;
    std::string out;
    put32(out, 40);
    put32(out, static_cast<std::uint32_t>(size));
    put32(out, static_cast<std::uint32_t>(size) * 2);  // the colours and the mask
    put16(out, 1);
    put16(out, 32);
    put32(out, 0);  // uncompressed
    put32(out,
          static_cast<std::uint32_t>(size * size * 4) + maskRow * static_cast<std::uint32_t>(size));
    for (int i = 0; i < 4; ++i) put32(out, 0);
    for (int y = size - 1; y >= 0; --y)
        for (int x = 0; x < size; ++x) put32(out, pixels[static_cast<std::size_t>(y * size + x)]);
    out.append(maskRow * static_cast<std::uint32_t>(size), '\0');
    return out;
}

}  // namespace

std::vector<std::uint32_t> DrawIcon(int size) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size) *
                                      static_cast<std::size_t>(size));
    const double unit = static_cast<double>(kIconArtSize) / size;
    constexpr int kSamples = 4;  // per axis, for smooth edges
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            int hits = 0;
            for (int sy = 0; sy < kSamples; ++sy)
                for (int sx = 0; sx < kSamples; ++sx)
                    hits += inked(
                        {(x + (sx + 0.5) / kSamples) * unit, (y + (sy + 0.5) / kSamples) * unit});
            // Black ink on white.
            const auto level = static_cast<std::uint32_t>(
                255 - (255 * hits + kSamples * kSamples / 2) / (kSamples * kSamples));
            pixels[static_cast<std::size_t>(y * size + x)] =
                0xFF000000u | level << 16 | level << 8 | level;
        }
    return pixels;
}

std::string IcoFile(const std::vector<int>& sizes) {
    std::vector<std::string> images;
    for (int size : sizes) images.push_back(iconImage(size));
    std::string out;
    put16(out, 0);
    put16(out, 1);  // an icon, not a cursor
    put16(out, static_cast<unsigned>(sizes.size()));
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const auto side = static_cast<unsigned>(sizes[i] >= 256 ? 0 : sizes[i]);  // 0 means 256
        out += static_cast<char>(side);
        out += static_cast<char>(side);
        out += '\0';  // no palette
        out += '\0';
        put16(out, 1);
        put16(out, 32);
        put32(out, static_cast<std::uint32_t>(images[i].size()));
        put32(out, offset);
        offset += static_cast<std::uint32_t>(images[i].size());
    }
    for (const auto& image : images) out += image;
    return out;
}

}  // namespace korvane
