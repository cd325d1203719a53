#pragma once

// The watchlist's rows as a list model drawn by a delegate.

#include <QListView>
#include <QStyledItemDelegate>

#include <functional>
#include <optional>

#include "core/theme/ovcolors.h"
#include "ui/assets/watchlist.h"
#include "ui/common/longpress.h"
#include "ui/common/paintedrows.h"

namespace ov {

class WatchModel : public PaintedRowsModel {
public:
    static constexpr int kRowHeight = 72;
    static constexpr int kCompactRowHeight = 58;
    static constexpr int kHeaderHeight = 34;

    using PaintedRowsModel::PaintedRowsModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Shows a new view of these quotes: a repaint when every item keeps its place, else a reset.
    // Stale quotes (the service unreachable) are drawn muted.
    void show(WatchView view, QList<Quote> quotes, bool compact, bool stale = false);

    const WatchView& view() const { return m_view; }
    const QList<Quote>& quotes() const { return m_quotes; }
    const WatchItem& item(int row) const { return m_view.items[row]; }
    // The row's quote; only for rows of kind row.
    const Quote& quoteAt(int row) const { return m_quotes[m_view.items[row].quote]; }
    bool compact() const { return m_compact; }
    bool stale() const { return m_stale; }
    int rowHeight(int row) const;

private:
    WatchView m_view;
    QList<Quote> m_quotes;
    bool m_compact = false;
    bool m_stale = false;
};

// The sparkline as separate segments: the same points as SparkPainter::paint, without the
// stroker's joins, which cost most of a row's paint.
void paintSparkFast(QPainter& painter, const QSizeF& size, const QList<double>& values,
                    const QColor& colour);

// Where a quote row's parts go in a row of a given width. The trade-mode pill comes first (the
// symbol is shortened to three letters and an ellipsis beside it before it is left out), then
// the symbol whole, then the open count and the spread: those pills are left out before the
// symbol is cut. The sparkline gives way to the trade-mode pill.
struct WatchRowLayout {
    struct Tag {
        QString text;
        QColor colour;
        QColor background;
        QRectF box;
    };
    qreal left = 0;     // where the left column's lines start
    qreal leftEnd = 0;  // and end
    QRectF marker;      // empty without a marker
    QRectF symbol;
    QString symbolText;  // as drawn: whole, or cut with an ellipsis
    QList<Tag> tags;
    std::optional<QRectF> spark;
    QRectF bid, ask;
};
WatchRowLayout watchRowLayout(const QRectF& rect, const WatchItem& item, const Quote& quote,
                              bool compact, const OvColors& c);

// Painting of one item, also used without a view.
void paintWatchHeader(QPainter& painter, const QRectF& rect, const WatchItem& item,
                      const OvColors& c);
void paintWatchRow(QPainter& painter, const QRectF& rect, const WatchItem& item, const Quote& quote,
                   bool compact, const OvColors& c, bool stale = false);

class WatchDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The list: a click taps an item, holding the button half a second (or a right click) is a
// long press; Enter taps the current item.
class WatchListView : public QListView {
public:
    explicit WatchListView(WatchModel* model, QWidget* parent = nullptr);

    std::function<void(int row)> onTap;
    std::function<void(int row)> onLongPress;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    int m_pressRow = -1;
    LongPress m_hold;
};

}  // namespace ov
