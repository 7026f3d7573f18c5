#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include <QPoint>
#include <QString>
#include <QWidget>

namespace korvane {

// The window picker: a caption-only widget the user presses and drags over a game window.
// A tap clears the choice; every drag event calls Moved; the widget itself never moves.
class DraggableButton : public QWidget {
    Q_OBJECT

public:
    explicit DraggableButton(const QString& text, QWidget* parent = nullptr);

    QString Text;
    QPoint Pos;  // kept for the record's shape; nothing reads it
    std::function<void(QPoint)> Moved;
    // Read by the run thread while the interface thread may be writing it.
    std::atomic<std::int32_t> Hwnd{0};
    QWidget* BaseWindow = nullptr;  // likewise unused

    // Sets the caption and repaints.
    void SetText(const QString& text);

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

    // The toolkit's three gestures, callable directly by tests.
    void Tapped();
    void Dragged(QPoint position);
    void DragEnd();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool pressed_ = false;
    bool dragging_ = false;
};

}  // namespace korvane
