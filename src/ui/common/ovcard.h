#pragma once

#include <QMargins>
#include <QPointer>
#include <QWidget>

namespace ov {

// A card: the child on the surface colour inside a hairline border with corners rounded 12,
// clipped to that shape. margin lies outside the card, padding between its edge and the child.
class OvCard : public QWidget {
public:
    static constexpr qreal kRadius = 12;

    explicit OvCard(QWidget* child = nullptr, const QMargins& padding = {},
                    const QMargins& margin = {}, QWidget* parent = nullptr);

    // Replaces the child; the card takes ownership, the previous child is deleted.
    void setChild(QWidget* child);
    QWidget* child() const { return m_child; }
    // The card's shape within the widget (the widget without its margin).
    QRectF cardRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void clipChild();

    QPointer<QWidget> m_child;
    QMargins m_padding;
    QMargins m_margin;
};

}  // namespace ov
