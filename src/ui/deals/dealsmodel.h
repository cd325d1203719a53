#pragma once

// The rows of the positions screen as a list model drawn by a delegate: a poll that keeps every
// row in its place only repaints (one dataChanged over the rows); anything else resets it.

#include <QAbstractListModel>
#include <QBasicTimer>
#include <QListView>
#include <QSet>
#include <QStyledItemDelegate>

#include <functional>
#include <optional>

#include "core/theme/ovcolors.h"
#include "data/account.h"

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
};

class DealsModel : public QAbstractListModel {
public:
    static constexpr int kPositionHeight = 104;
    static constexpr int kPendingHeight = 64;

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    void show(QList<DealRow> rows);
    const DealRow& row(int i) const { return m_rows[i]; }
    const QList<DealRow>& rows() const { return m_rows; }

    int resets() const { return m_resets; }
    int repaints() const { return m_repaints; }

private:
    QList<DealRow> m_rows;
    int m_resets = 0;
    int m_repaints = 0;
};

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
// second or a right click is a long press.
class DealsListView : public QListView {
public:
    static constexpr int kLongPressMs = 500;

    explicit DealsListView(DealsModel* model, QWidget* parent = nullptr);

    std::function<void(int row)> onTap;
    std::function<void(int row)> onLongPress;
    std::function<void(int row)> onProtect;
    std::function<void(int row)> onCancel;

    // Where a row's buttons are, in viewport coordinates.
    QRect protectRect(int row) const;
    QRect cancelRect(int row) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    DealsModel* m_model;
    QBasicTimer m_hold;
    int m_pressRow = -1;
    bool m_held = false;
};

}  // namespace ov
