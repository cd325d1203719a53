#pragma once

#include <QWidget>

class QVariantAnimation;

namespace ov {

// A small circular progress indicator: 18 x 18, stroke 2, in `accent` unless told otherwise.
// It turns only while visible.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(QWidget* parent = nullptr, int size = 18, qreal stroke = 2);
    // Overrides the accent colour; an invalid colour goes back to it.
    void setColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QVariantAnimation* m_turn;
    QColor m_color;
    qreal m_stroke;
};

}  // namespace ov
