#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <array>

class QPainter;

namespace ov {

// A price on one line with its pip digits enlarged: the head at 0.68 of the size, the pips at
// the size in weight 600, the tail at 0.58 of the size. Scaled down (never up) to fit, aligned
// right and centred vertically.
// The same line painted right-aligned into a box (for painted lists).
void paintPipPrice(QPainter& painter, const QRectF& box, const QString& price, const QColor& color,
                   qreal size);
// The width of that line unscaled.
qreal pipPriceWidth(const QString& price, qreal size);

class PipPrice : public QWidget {
public:
    struct Run {
        QString text;
        qreal size = 0;
        int weight = 400;
        bool operator==(const Run&) const = default;
    };

    PipPrice(const QString& price, const QColor& color, qreal size, QWidget* parent = nullptr);

    void setPrice(const QString& price);
    const QString& price() const { return m_price; }
    void setColor(const QColor& color);
    const QColor& color() const { return m_color; }
    void setSize(qreal size);

    std::array<Run, 3> runs() const;
    // The line's width and height at scale 1.
    QSizeF naturalSize() const;
    // The scale the line is drawn at in the current width: at most 1.
    qreal scale() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_price;
    QColor m_color;
    qreal m_size;
};

}  // namespace ov
