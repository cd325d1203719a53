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
// horizontal factor at the pointer, and a plain wheel or two-finger scroll pans sideways. A
// mouse click acts once the double-click interval has passed without a second click, so that a
// double click is only the double tap. What each of them does is the chart screen's.
class ChartSurface : public QWidget {
public:
    ChartSurface(ChartTab& tab, QWidget* parent);

    // While a drawing tool is armed: the cross-hair cursor, and hovering reaches the drawing
    // input layer.
    void setDrawingArmed(bool armed);
    // Esc: the running gesture, drawing mode and any drag end; nothing of them is kept.
    void escape();
    // A pointer or wheel gesture is running.
    bool busy() const;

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
    // swallow: the rest of the pointers' gesture is ignored until every pointer is up.
    enum class Track { idle, pressed, scaling, holding, swallow };
    // abandoned: Esc ended the wheel gesture; its rest is ignored until it rests or ends.
    enum class Wheel { none, pan, zoom, abandoned };

    void press(QPointF pos);
    void move(QPointF pos);
    // clickLater: a mouse click waits for a possible second click.
    void release(QPointF pos, bool clickLater);
    void cancel();
    // The click waiting for the double-click interval acts now.
    void flushClick();
    bool touch(QTouchEvent* event);
    // Every touch point to the drawing input layer, before the gestures see them.
    void touchToDrawing(QTouchEvent* event);
    // A wheel or trackpad gesture stays one gesture until it rests for a moment.
    void wheelStep(Wheel kind, QPointF pos, double amount);
    void endWheel();
    // Forgets the running wheel gesture without ending it: nothing of it is kept.
    void abandonWheel();

    ChartTab& m_tab;
    bool m_armed = false;
    Track m_track = Track::idle;
    QPointF m_pressAt;
    QBasicTimer m_hold;
    // A click that acts unless a second click makes it a double click first.
    QBasicTimer m_click;
    QPointF m_clickAt;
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
