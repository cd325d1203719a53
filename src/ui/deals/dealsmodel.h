#pragma once

// The rows of the positions screen as a list model drawn by a delegate.

#include <QBasicTimer>
#include <QListView>
#include <QSet>
#include <QStyledItemDelegate>

#include <functional>
#include <optional>

#include "core/theme/ovcolors.h"
#include "data/account.h"
#include "ui/common/longpress.h"
#include "ui/common/paintedrows.h"

namespace ov {

struct DealRow {
    // A position row when `order` is empty.
    std::optional<Position> position;
    std::optional<PendingOrder> order;
    int digits = 5;
    bool pinned = false;
    bool selectMode = false;
    bool selected = false;
    bool readOnly = false;
    std::optional<qint64> equityMinor;

    QString id() const { return position ? position->id : order->id; }
    // The same position or order: the row only repaints.
    bool samePlace(const DealRow& other) const {
        return bool(position) == bool(other.position) && id() == other.id();
    }
};

class DealsModel : public PaintedRows<DealRow> {
public:
    static constexpr int kPositionHeight = 104;
    static constexpr int kPendingHeight = 64;

    using PaintedRows::PaintedRows;

    QVariant data(const QModelIndex& index, int role) const override;
};

// The actions of a position row's swipe panes: Pin (or Unpin) and Hide on the leading pane,
// Modify, Partial and Close on the trailing one.
enum class SwipeAction { none, pin, hide, modify, partial, close };

// The panes as they show for a row moved sideways by `offset` (above 0: the leading pane shows,
// below 0: the trailing one): each action fills an equal share of the uncovered part.
struct SwipePane {
    SwipeAction action;
    QRectF rect;
};
QList<SwipePane> swipePanes(const QRectF& rect, qreal offset);
// How far the panes open: half the row's width to the right, three quarters to the left.
qreal leadingWidth(const QRectF& rect);
qreal trailingWidth(const QRectF& rect);
void paintSwipePanes(QPainter& painter, const QRectF& rect, qreal offset, bool pinned,
                     const OvColors& c);

// Painting of one row, also used without a view. The places of the row's own buttons.
void paintDealRow(QPainter& painter, const QRectF& rect, const DealRow& row, const OvColors& c);
QRectF protectChipRect(const QRectF& rect);   // on a position row without a stop loss
QRectF cancelButtonRect(const QRectF& rect);  // on a pending row

class DealsDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The list: a click taps a row (or its Protect chip or Cancel button); holding the button half a
// second is a long press; a right click asks for the row's menu. A position row that may swipe
// opens its panes by a horizontal drag or a horizontal two-finger scroll; they close when the
// list scrolls, when one of their actions is pressed and on a click elsewhere.
class DealsListView : public QListView {
public:
    static constexpr int kSettleMs = 180;  // after the last sideways scroll step

    explicit DealsListView(DealsModel* model, QWidget* parent = nullptr);

    std::function<void(int row)> onTap;
    std::function<void(int row)> onLongPress;
    std::function<void(int row, QPoint globalPos)> onMenu;
    std::function<void(int row)> onProtect;
    std::function<void(int row)> onCancel;
    std::function<bool(int row)> canSwipe;
    std::function<void(int row, SwipeAction action)> onSwipeAction;

    // Where a row's buttons are, in viewport coordinates.
    QRect protectRect(int row) const;
    QRect cancelRect(int row) const;

    // The row whose panes show (or -1) and how far it is moved.
    int swipeRow() const { return m_swipeRow; }
    qreal swipeOffset() const { return m_swipeOffset; }
    // Where an action of the open panes is, in viewport coordinates; empty when not showing.
    QRect swipeActionRect(SwipeAction action) const;
    void closePanes();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    bool swipes(int row) const;
    void setSwipe(int row, qreal offset);
    // Opens the panes fully or closes them, by how far they were pulled.
    void settle();
    QRectF rowRect(int row) const;

    DealsModel* m_model;
    QBasicTimer m_wheelSettle;
    int m_pressRow = -1;
    LongPress m_hold;
    QPoint m_pressAt;
    bool m_dragging = false;
    qreal m_dragBase = 0;
    bool m_pressClosedPanes = false;
    int m_swipeRow = -1;
    qreal m_swipeOffset = 0;
};

}  // namespace ov
