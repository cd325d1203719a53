#pragma once

#include <QList>
#include <QRectF>
#include <QStringList>
#include <QWidget>

class QGraphicsDropShadowEffect;
class QVariantAnimation;

namespace ov {

class OvTappable;

// The selection patch of a tab bar: 44 x 36, centred in the cell at `position` (a cell index,
// fractional while it slides).
QRectF tabPatchRect(qreal position, qreal cellWidth, qreal barHeight);
// The selected icon's scale at a point of the pop (0..1): 0.7 to 1.0 along an elastic-out
// curve.
qreal tabPopScale(qreal t);
// The Positions badge: the count in full; empty (no badge) when there is nothing open.
QString tabBadgeText(int openPositions);

// The narrow terminal's floating bottom tab bar with its five tabs. It only reports taps: the
// caller owns the selected index and sets it back.
class OvTabBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCell = 62;
    static constexpr int kHeight = 62;
    static constexpr int kCompactCell = 50;
    static constexpr int kCompactHeight = 52;
    static constexpr int kSlideMs = 280;
    static constexpr int kResizeMs = 260;
    static constexpr int kLabelMs = 220;
    static constexpr int kPopMs = 280;
    static constexpr int kPositionsTab = 2;

    static const QStringList& labels();

    explicit OvTabBar(QWidget* parent = nullptr);

    void setIndex(int index);
    int index() const { return m_index; }
    void setBadge(int openPositions);
    int badge() const { return m_badge; }
    void setCompact(bool compact);
    bool isCompact() const { return m_compact; }
    // The bar's own size for its mode (5 cells wide), following the mode change while it runs;
    // the terminal places it.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    OvTappable* cell(int index) const { return m_cells.value(index); }
    // Where the selection patch is drawn now.
    QRectF patchRect() const;
    // How far the labels are shown (1 in normal mode, 0 in compact mode, between while changing).
    qreal labelOpacity() const { return m_labelT; }
    // The scale of a cell's icon now: only the selected one pops.
    qreal iconScale(int index) const;
    // Where the Positions badge is drawn; empty without one.
    QRectF badgeRect() const;
    bool isAnimating() const;

signals:
    // A cell other than the selected one was tapped.
    void tapped(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    qreal cellWidth() const;
    QRectF iconRect(int index) const;
    void layOutCells();
    void themeChanged();

    QList<OvTappable*> m_cells;
    int m_index = 0;
    int m_badge = 0;
    bool m_compact = false;
    qreal m_patchPos = 0;  // cell index of the patch
    qreal m_sizeT = 0;     // 0 normal, 1 compact
    qreal m_labelT = 1;
    qreal m_popT = 1;  // starts at its end: nothing pops on the first display
    QVariantAnimation* m_slide;
    QVariantAnimation* m_size;
    QVariantAnimation* m_labels;
    QVariantAnimation* m_pop;
    QGraphicsDropShadowEffect* m_shadow;
};

}  // namespace ov
