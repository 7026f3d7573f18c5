#pragma once

// A grouped bar chart drawn with QPainter: the categories along the bottom, a bar per series in
// each, a count axis on the left and the legend in a column on the right. Small enough to own,
// and built wherever Qt Widgets is (Qt's chart module is not built for every platform the
// program ships on).

#include <QColor>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace korvane {

class BarChart : public QWidget {
    Q_OBJECT

  public:
    struct Series {
        QString name;
        QList<qint64> values;  // one per category
        friend bool operator==(const Series&, const Series&) = default;
    };

    explicit BarChart(QWidget* parent = nullptr);

    // Replaces what the chart shows. A series with fewer values than categories counts 0 for
    // the rest.
    void SetData(QStringList categories, QList<Series> series);

    const QStringList& Categories() const { return categories_; }
    const QList<Series>& Bars() const { return series_; }
    // Shown only when there is something to name.
    bool LegendVisible() const { return !series_.isEmpty(); }
    // The count axis: from 0 to AxisTop() in steps of AxisStep(), a step of 1, 2 or 5 times a
    // power of ten, about five of them.
    qint64 AxisTop() const { return top_; }
    qint64 AxisStep() const { return step_; }
    // The colour of the series at `index`: eight apart, then again.
    static QColor SeriesColour(int index);

    QSize sizeHint() const override { return {420, 240}; }
    QSize minimumSizeHint() const override { return {300, 180}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QStringList categories_;
    QList<Series> series_;
    qint64 top_ = 1;
    qint64 step_ = 1;
};

}  // namespace korvane
