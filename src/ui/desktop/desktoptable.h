#pragma once

// The rows of the wide positions table as a list model drawn by a delegate.

#include <QColor>
#include <QListView>
#include <QStyledItemDelegate>

#include <functional>
#include <optional>

#include "data/account.h"
#include "ui/common/paintedrows.h"

namespace ov {

struct OvColors;

struct DeskRow {
    Position position;
    bool pinned = false;
    bool selected = false;
    bool actions = true;      // the row's Modify and Close buttons
    bool noStopLine = false;  // the amber "No stop loss" line under the row
    // The line under the row: the missing stop loss, or the trailing stop the service runs.
    bool underLine() const { return noStopLine || position.trailing.has_value(); }
    std::optional<qint64> equityMinor;
    // The instrument's price digits; none while the instrument is not known.
    std::optional<int> digits;
    bool stale = false;  // the figures are not live: current price and result muted

    int height() const;
    // The same position at the same height: the row only repaints.
    bool samePlace(const DeskRow& other) const {
        return position.id == other.position.id && height() == other.height();
    }
};

class DeskModel : public PaintedRows<DeskRow> {
public:
    static constexpr int kRowHeight = 46;
    static constexpr int kWarnHeight = 30;

    using PaintedRows::PaintedRows;

    QVariant data(const QModelIndex& index, int role) const override;
};

// The columns' left and right edges within a row (or the header) of the given rectangle.
struct DeskColumns {
    qreal sideL, sideR, symbolL, symbolR, lotsL, lotsR, pricesL, pricesR, levelsL, levelsR, pnlL,
        pnlR, actionsL, actionsR;
    static DeskColumns of(const QRectF& rect);
};

enum class DeskPart { none, row, modify, close, protect };

// The symbol cell's lower line: the ticket, shortened first, then the opening time, whole. It
// runs under the lots, which sit on the upper line.
struct DeskTicket {
    QString idText, whenText;
    QRectF id, when;
};
DeskTicket deskTicket(const QRectF& rect, const Position& position);

// A price of the row: with the instrument's digits (1.08110), plain number text without them.
QString deskPrice(double price, std::optional<int> digits);

// Painting of one row, also used without a view, and where its buttons lie.
void paintDeskRow(QPainter& painter, const QRectF& rect, const DeskRow& row, const OvColors& c,
                  DeskPart hover = DeskPart::none);
void paintDeskHeader(QPainter& painter, const QRectF& rect, const OvColors& c);
QRectF deskButtonRect(const QRectF& rect, DeskPart part);
DeskPart deskPartAt(const QRectF& rect, const DeskRow& row, const QPointF& at);

class DeskDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The rows: a click on a row taps it, on one of its buttons presses that; the buttons show
// their tooltips.
class DeskListView : public QListView {
public:
    explicit DeskListView(DeskModel* model, QWidget* parent = nullptr);

    std::function<void(int row, DeskPart part)> onPress;

    // Where a row's button is, in viewport coordinates; empty when the row has none.
    QRect partRect(int row, DeskPart part) const;
    DeskPart hoverPart(int row) const { return row == m_hoverRow ? m_hoverPart : DeskPart::none; }

protected:
    bool viewportEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    DeskPart partAt(const QPoint& at, int* row) const;
    void setHover(int row, DeskPart part);

    DeskModel* m_model;
    int m_pressRow = -1;
    DeskPart m_pressPart = DeskPart::none;
    int m_hoverRow = -1;
    DeskPart m_hoverPart = DeskPart::none;
};

}  // namespace ov
