#include "gui/component/draggable_button.h"

#include <QMouseEvent>
#include <QPainter>

#include "action/console.h"

namespace korvane {

namespace {
constexpr QSize kMinimum{100, 30};
}

DraggableButton::DraggableButton(const QString& text, QWidget* parent) : QWidget(parent), Text(text) {
    setMinimumSize(kMinimum);
    setAttribute(Qt::WA_NoSystemBackground);
}

void DraggableButton::SetText(const QString& text) {
    Text = text;
    update();
}

QSize DraggableButton::minimumSizeHint() const { return kMinimum; }
QSize DraggableButton::sizeHint() const { return kMinimum; }

void DraggableButton::Tapped() {
    SetText(QStringLiteral("0"));
    Hwnd = 0;
}

void DraggableButton::Dragged(QPoint position) {
    if (Moved) Moved(position);
    update();
}

void DraggableButton::DragEnd() { PrintLine("DragEnd"); }

void DraggableButton::paintEvent(QPaintEvent*) {
    // Only the caption, centred by its own measured size: no background, no border.
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    QFontMetrics metrics(font());
    QSize textSize = metrics.size(Qt::TextSingleLine, Text);
    QPoint topLeft((width() - textSize.width()) / 2, (height() - textSize.height()) / 2);
    painter.drawText(QRect(topLeft, textSize), Qt::TextSingleLine, Text);
}

void DraggableButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    pressed_ = true;
    dragging_ = false;
}

void DraggableButton::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_ || !(event->buttons() & Qt::LeftButton)) return;
    dragging_ = true;
    Dragged(event->position().toPoint());
}

void DraggableButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_) return;
    pressed_ = false;
    if (dragging_) {
        dragging_ = false;
        DragEnd();
    } else if (rect().contains(event->position().toPoint())) {
        Tapped();
    }
}

}  // namespace korvane
