#pragma once

#include <QColor>
#include <QList>
#include <QSizeF>
#include <QWidget>

class QPainter;

namespace ov {

// A sparkline through values spread evenly over the width, 2 pixels clear of the top and
// bottom edges. A plain painter: it draws into any QPainter.
class SparkPainter {
public:
    SparkPainter() = default;
    SparkPainter(QList<double> values, QColor color)
        : m_values(std::move(values)), m_color(std::move(color)) {}

    void paint(QPainter& painter, const QSizeF& size) const;
    // Whether a view that drew `previous` must draw this one: a different list (not merely
    // different values in the same shared list) or a different colour.
    bool shouldRepaint(const SparkPainter& previous) const;

    const QList<double>& values() const { return m_values; }
    const QColor& color() const { return m_color; }
    // The line's points in a canvas of that size; empty for fewer than 2 values.
    QList<QPointF> points(const QSizeF& size) const;

private:
    QList<double> m_values;
    QColor m_color;
};

// A widget showing a SparkPainter; it repaints only when the new painter asks for it.
class SparkView : public QWidget {
public:
    explicit SparkView(QWidget* parent = nullptr);
    void setPainter(const SparkPainter& painter);
    const SparkPainter& painter() const { return m_painter; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SparkPainter m_painter;
};

}  // namespace ov
