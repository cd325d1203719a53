#pragma once

#include <QColor>
#include <QPointF>
#include <QSizeF>
#include <QWidget>

#include <functional>

#include "core/theme/ovcolors.h"

class QPainter;

namespace ov {

// A small tag: bold letter-spaced text on a rounded background. Its colours are given as a
// function of the colours in force, so the tag follows theme changes.
// A pill's size for a label, and the pill painted at a place (for painted lists).
QSizeF pillSize(const QString& label);
void paintPill(QPainter& painter, const QPointF& topLeft, const QString& label, const QColor& color,
               const QColor& background);

class Pill : public QWidget {
    Q_OBJECT
public:
    struct Colours {
        QColor color;
        QColor background;
    };
    using ColourFn = std::function<Colours(const OvColors&)>;

    Pill(const QString& label, ColourFn colours, QWidget* parent = nullptr);
    // Fixed colours.
    Pill(const QString& label, const QColor& color, const QColor& background,
         QWidget* parent = nullptr);

    void setLabel(const QString& label);
    const QString& label() const { return m_label; }
    void setColours(ColourFn colours);
    Colours colours() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_label;
    ColourFn m_colours;
};

}  // namespace ov
