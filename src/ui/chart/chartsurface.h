#pragma once

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QPointF>
#include <QWidget>

class QTouchEvent;

namespace ov {

class ChartTab;

// The painted chart and its gesture recogniser. A left press and drag is the one-pointer drag,
// a press held still for the platform's press-and-hold interval the long press, a double click
// the double tap, two touch points the pinch; a trackpad pinch and Ctrl + wheel give the pinch's
// horizontal factor at the pointer, and a plain wheel or two-finger scroll pans sideways. What
// each of them does is the chart screen's.
class ChartSurface : public QWidget {
public:
    ChartSurface(ChartTab& tab, QWidget* parent);

    // While a drawing tool is armed: the cross-hair cursor, and hovering reaches the drawing
    // input layer.
    void setDrawingArmed(bool armed);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    bool event(QEvent* event) override;

private:
    enum class Track { idle, pressed, scaling, holding, swallow };
    enum class Wheel { none, pan, zoom };

    void press(QPointF pos);
    void move(QPointF pos);
    void release(QPointF pos);
    void cancel();
    bool touch(QTouchEvent* event);
    // Every touch point to the drawing input layer, before the gestures see them.
    void touchToDrawing(QTouchEvent* event);
    // A wheel or trackpad gesture stays one gesture until it rests for a moment.
    void wheelStep(Wheel kind, QPointF pos, double amount);
    void endWheel();

    ChartTab& m_tab;
    bool m_armed = false;
    Track m_track = Track::idle;
    QPointF m_pressAt;
    QBasicTimer m_hold;
    // The running pinch of two touch points.
    bool m_pinching = false;
    QPointF m_pinchSpan;
    // The running wheel gesture: its kind, where it began and how far it has gone.
    Wheel m_wheel = Wheel::none;
    QPointF m_wheelAt;
    double m_wheelAmount = 0;
    QBasicTimer m_wheelRest;
};

}  // namespace ov
