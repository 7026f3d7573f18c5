#include "gui/bar_chart.h"

#include <algorithm>
#include <array>
#include <utility>

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QRectF>

namespace korvane {

namespace {

constexpr int kMargin = 6;
constexpr int kSwatch = 12;

// About five steps up to `highest`, each 1, 2 or 5 times a power of ten.
std::pair<qint64, qint64> axisFor(qint64 highest) {
    highest = std::max<qint64>(highest, 1);
    qint64 power = 1;
    while (power * 10 <= highest / 5) power *= 10;
    qint64 step = power;
    for (qint64 factor : {1, 2, 5, 10}) {
        step = factor * power;
        if (step * 5 >= highest) break;
    }
    const qint64 top = (highest + step - 1) / step * step;
    return {top, step};
}

}  // namespace

BarChart::BarChart(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
}

QColor BarChart::SeriesColour(int index) {
    static const std::array<QColor, 8> colours = {
        QColor(0x20, 0x9f, 0xdf), QColor(0x99, 0xca, 0x53), QColor(0xf6, 0xa6, 0x25),
        QColor(0x6d, 0x5f, 0xd5), QColor(0xbf, 0x59, 0x3e), QColor(0x1b, 0x6e, 0x5c),
        QColor(0xd6, 0x4f, 0x9a), QColor(0x8a, 0x8a, 0x8a)};
    return colours[static_cast<std::size_t>(index) % colours.size()];
}

void BarChart::SetData(QStringList categories, QList<Series> series) {
    for (Series& s : series)
        while (s.values.size() < categories.size()) s.values.append(0);
    qint64 highest = 0;
    for (const Series& s : series)
        for (qint64 v : s.values) highest = std::max(highest, v);
    categories_ = std::move(categories);
    series_ = std::move(series);
    std::tie(top_, step_) = axisFor(highest);
    update();
}

void BarChart::paintEvent(QPaintEvent*) {
    if (categories_.isEmpty()) return;
    QPainter p(this);
    const QFontMetrics fm(font());
    const QColor text = palette().color(QPalette::Text);

    int legendWidth = 0;
    if (LegendVisible()) {
        for (const Series& s : series_)
            legendWidth = std::max(legendWidth, fm.horizontalAdvance(s.name));
        // 2 px to spare, so that no rounding elides a name that fits.
        legendWidth = std::min(legendWidth + kSwatch + 3 * kMargin + 2, width() * 2 / 5);
    }
    const int axisWidth = fm.horizontalAdvance(QString::number(top_)) + kMargin;
    const QRectF plot(kMargin + axisWidth, kMargin + fm.height() / 2.0,
                      std::max(1, width() - 2 * kMargin - axisWidth - legendWidth),
                      std::max(1, height() - 2 * kMargin - fm.height() / 2 - fm.height() - 4));
    const auto yOf = [&](qint64 v) {
        return plot.bottom() - plot.height() * double(v) / double(top_);
    };

    // The count axis and its grid.
    for (qint64 v = 0; v <= top_; v += step_) {
        const double y = yOf(v);
        p.setPen(QColor(0xe0, 0xe0, 0xe0));
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        p.setPen(text);
        p.drawText(QRectF(kMargin, y - fm.height() / 2.0, axisWidth - 4, fm.height()),
                   Qt::AlignRight | Qt::AlignVCenter, QString::number(v));
    }

    // A group of bars per category, a label under each.
    const double group = plot.width() / categories_.size();
    const double bar = series_.isEmpty() ? 0 : group * 0.8 / series_.size();
    for (int c = 0; c < categories_.size(); ++c) {
        const double left = plot.left() + c * group + group * 0.1;
        for (int s = 0; s < series_.size(); ++s) {
            const qint64 v = series_[s].values.value(c);
            if (v <= 0) continue;
            const double y = yOf(v);
            p.fillRect(QRectF(left + s * bar, y, bar, plot.bottom() - y), SeriesColour(s));
        }
        p.setPen(text);
        p.drawText(QRectF(plot.left() + c * group, plot.bottom() + 2, group, fm.height()),
                   Qt::AlignHCenter | Qt::AlignTop,
                   fm.elidedText(categories_[c], Qt::ElideRight, static_cast<int>(group)));
    }
    p.setPen(text);
    p.drawLine(plot.bottomLeft(), plot.bottomRight());

    // The legend: a swatch and a name per series.
    if (LegendVisible()) {
        const int x = width() - legendWidth + kMargin;
        const int nameWidth = legendWidth - kSwatch - 3 * kMargin;
        int y = static_cast<int>(plot.top());
        for (int s = 0; s < series_.size(); ++s, y += fm.height() + 4) {
            p.fillRect(QRect(x, y + (fm.height() - kSwatch) / 2, kSwatch, kSwatch),
                       SeriesColour(s));
            p.drawText(QRect(x + kSwatch + kMargin, y, nameWidth, fm.height()),
                       Qt::AlignLeft | Qt::AlignVCenter,
                       fm.elidedText(series_[s].name, Qt::ElideRight, nameWidth));
        }
    }
}

}  // namespace korvane
