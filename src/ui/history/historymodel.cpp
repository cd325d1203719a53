/*
 * Holds the rows of one history page for a list view and paints them. A page and the list built
 * from it come in together through show(), because a deal row leads through its entry to an index
 * into that page's deals. The row's kind decides both its height and its painter, so the two
 * switches must stay in step. The delegate and the view cast their model straight to HistoryModel,
 * which rules out a proxy model in between. The view shows no scroll bars and is sized to its full
 * content instead, so fitHeight() has to follow each show().
 */
#include "ui/history/historymodel.h"

#include <QPainter>

#include "core/formats.h"
#include "ui/common/ovcontext.h"
#include "ui/common/oviconbutton.h"
#include "ui/common/ovpaint.h"
#include "ui/common/pill.h"
#include "ui/common/textroles.h"

namespace ov {

namespace {

constexpr qreal kSide = 16;

QColor profitColour(const OvColors& c, const Money& m) {
    return m.minor() > 0 ? c.up : m.minor() < 0 ? c.down : c.text;
}

// The top 8 pixels are a gap to the day above; label, net and rule are centred in what remains.
void paintDay(QPainter& p, const QRectF& r, const HistoryRow& row, const OvColors& c) {
    const OvText label = text::detailBoldCaps(c.text2);
    const qreal w = textWidth(label, row.label) + 1;
    drawTextLine(p, QRectF(r.left() + kSide, r.top() + 8, w, r.height() - 8),
                 Qt::AlignLeft | Qt::AlignVCenter, label, row.label);
    // The right end of the rule. It starts at the side inset and moves left past the net when
    // there is one, so the net has to be measured before the rule is drawn.
    qreal right = r.right() - kSide;
    if (row.dayNet) {
        // Two colours are enough, since buildHistoryList leaves a zero net out.
        const OvText net = text::footnoteStrong(row.dayNet->minor() > 0 ? c.up : c.down);
        const QString text = row.dayNet->format(true);
        const qreal nw = textWidth(net, text) + 1;
        drawTextLine(p, QRectF(right - nw, r.top() + 8, nw, r.height() - 8),
                     Qt::AlignRight | Qt::AlignVCenter, net, text);
        right -= nw + 10;
    }
    // The middle of the area below the gap: in a row 40 pixels high it is 8 + 32 / 2 = 24. The
    // width is held at zero or more for a narrow row where label and net leave no room.
    const qreal y = r.top() + 8 + (r.height() - 8) / 2;
    p.fillRect(QRectF(r.left() + kSide + w + 10, y,
                      std::max<qreal>(0, right - (r.left() + kSide + w + 10)), 1),
               c.hairline);
}

// The badge, profit and lots get their measured widths first and the symbol takes what is left, so
// in a narrow row it is the symbol that gives way.
void paintDeal(QPainter& p, const QRectF& r, const HistoryDeal& d, const OvColors& c) {
    p.fillRect(QRectF(r.left() + kSide, r.bottom() - 1, r.width() - 2 * kSide, 1), c.hairline);
    const qreal left = r.left() + kSide;
    const qreal right = r.right() - kSide;
    const qreal top = r.top() + 9;
    // First line: side, symbol, lots, profit.
    const bool buy = d.side == Side::buy;
    const QString side = buy ? QStringLiteral("BUY") : QStringLiteral("SELL");
    const QColor sideColour = buy ? c.up : c.down;
    // The badge is centred in the 20 pixel first line by its own height, so it stays level with
    // the text beside it.
    const QSizeF badge = pillSize(side);
    paintPill(p, QPointF(left, top + (20 - badge.height()) / 2), side, sideColour,
              withOpacity(sideColour, 0.12));
    const OvText profitStyle = text::labelStrong(profitColour(c, d.profit));
    const QString profit = d.profit.format(true);
    const qreal pw = textWidth(profitStyle, profit) + 1;
    drawTextLine(p, QRectF(right - pw, top, pw, 20), Qt::AlignRight | Qt::AlignVCenter, profitStyle,
                 profit);
    const OvText lotsStyle = text::note(c.text2);
    const QString lots = fmtLots(d.lots);
    const qreal lw = textWidth(lotsStyle, lots) + 1;
    const qreal symbolX = left + badge.width() + 8;
    const OvText symbolStyle = text::leadStrong(c.text);
    // The room is what lies between the badge and the profit, less the lots and the gaps. With
    // right = 304, a profit of 70, lots of 50 and symbolX = 60 it is 304 - 70 - 12 - 50 - 8 - 60 =
    // 104. A shorter symbol takes only its own width, which keeps the lots close behind it; a
    // negative result becomes 0.
    const qreal sw = std::max<qreal>(
        0, std::min(textWidth(symbolStyle, d.symbol) + 1, right - pw - 12 - lw - 8 - symbolX));
    drawTextLine(p, QRectF(symbolX, top, sw, 20), Qt::AlignLeft | Qt::AlignVCenter, symbolStyle,
                 d.symbol);
    drawTextLine(p, QRectF(symbolX + sw + 8, top, lw, 20), Qt::AlignLeft | Qt::AlignVCenter,
                 lotsStyle, lots);
    // Second line: prices, points, close time.
    const qreal y2 = top + 22;
    const OvText muted = text::footnote(c.muted);
    const QString prices = dealPrices(d);
    const qreal prw = textWidth(muted, prices) + 1;
    drawTextLine(p, QRectF(left, y2, prw, 18), Qt::AlignLeft | Qt::AlignVCenter, muted, prices);
    // Empty when either price is missing; the line then shows only the dash from dealPrices and
    // the time. The points take the colour of the profit, not of their own sign.
    const QString points = dealPoints(d);
    if (!points.isEmpty())
        drawTextLine(p, QRectF(left + prw + 8, y2, 120, 18), Qt::AlignLeft | Qt::AlignVCenter,
                     text::footnoteStrong(profitColour(c, d.profit)), points);
    if (d.closedAt)
        drawTextLine(p, QRectF(right - 60, y2, 60, 18), Qt::AlignRight | Qt::AlignVCenter, muted,
                     hhmm(d.closedAt->toLocalTime()));
}

// The card is inset by 4 pixels above and below, so two money rows in a row show a gap of 8. The
// amount is measured first and the title and subline share the width left between icon and amount.
void paintMoney(QPainter& p, const QRectF& r, const MoneyMove& m, const OvColors& c) {
    const QRectF card = r.adjusted(kSide, 4, -kSide, -4);
    paintBox(p, card, 10, c.surface, c.hairline);
    const QRectF icon(card.left() + 12, card.center().y() - 15, 30, 30);
    paintBox(p, icon, 8, c.raised, Qt::transparent);
    paintOvIcon(p, icon.adjusted(7, 7, -7, -7), m.in ? OvIcon::arrowDown : OvIcon::arrowUp,
                m.in ? c.accentText : c.text2);
    const OvText amountStyle = text::labelStrong(m.in ? c.accentText : c.text2);
    const QString amount = m.amount.format(true);
    const qreal aw = textWidth(amountStyle, amount) + 1;
    const qreal right = card.right() - 12;
    drawTextLine(p, QRectF(right - aw, card.top(), aw, card.height()),
                 Qt::AlignRight | Qt::AlignVCenter, amountStyle, amount);
    const qreal x = icon.right() + 12;
    const qreal w = right - aw - 12 - x;
    // Without a subline the title gets the whole card height and so stands in the middle. Entries
    // from moneyEntry have at least the time there and take the two-line form.
    const bool sub = !m.subline.isEmpty();
    drawTextLine(p, QRectF(x, sub ? card.top() + 8 : card.top(), w, sub ? 20 : card.height()),
                 Qt::AlignLeft | Qt::AlignVCenter, text::labelStrong(c.text), m.title);
    if (sub)
        drawTextLine(p, QRectF(x, card.top() + 28, w, 18), Qt::AlignLeft | Qt::AlignVCenter,
                     text::footnote(c.muted), m.subline);
}

}  // namespace

// The list is flat: only the invisible root has rows, so a valid parent must report none.
int HistoryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_list.rows.size());
}

// Supplies text for display and for screen readers only; the painters read the rows directly. A
// deal row takes two steps, from the row to its entry and from the entry to the page's deal, so
// the indices hold only for the page given to show() with the list.
QVariant HistoryModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_list.rows.size()) return {};
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
    const HistoryRow& r = m_list.rows[index.row()];
    switch (r.kind) {
        case HistoryRow::Kind::day:
            return r.label;
        case HistoryRow::Kind::deal:
            return m_page.deals()[m_list.entries[r.entry].deal].symbol;
        case HistoryRow::Kind::money:
            return m_list.entries[r.entry].move.title;
    }
    return {};
}

// Needs i within the rows; there is no bounds check. The last return only covers a kind outside
// the enum.
int HistoryModel::rowHeight(int i) const {
    switch (m_list.rows[i].kind) {
        case HistoryRow::Kind::day:
            return kDayHeight;
        case HistoryRow::Kind::deal:
            return kDealHeight;
        case HistoryRow::Kind::money:
            return kMoneyHeight;
    }
    return kDealHeight;
}

void HistoryModel::show(HistoryPage page, HistoryList list) {
    // Each page is new rows: always a reset.
    replaceRows(false, [&] {
        // Page and list are replaced in the same step, so an index from one is not looked up in a
        // different page.
        m_page = std::move(page);
        m_list = std::move(list);
        // Summed after the list has been moved in, because rowHeight reads m_list.
        m_height = 0;
        for (int i = 0; i < m_list.rows.size(); ++i) m_height += rowHeight(i);
    });
}

// Takes painter, area and colours from the caller, so a row can be painted without a view or a
// delegate. `row` must be a valid row of the model.
void paintHistoryRow(QPainter& p, const QRectF& rect, const HistoryModel& model, int row,
                     const OvColors& c) {
    const HistoryRow& r = model.row(row);
    switch (r.kind) {
        case HistoryRow::Kind::day:
            paintDay(p, rect, r, c);
            break;
        case HistoryRow::Kind::deal:
            paintDeal(p, rect, model.page().deals()[model.list().entries[r.entry].deal], c);
            break;
        case HistoryRow::Kind::money:
            paintMoney(p, rect, model.list().entries[r.entry].move, c);
            break;
    }
}

// The colours are fetched at each paint, so a repaint is enough to pick up a changed theme.
void HistoryDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    paintHistoryRow(*painter, option.rect, *static_cast<const HistoryModel*>(index.model()),
                    index.row(), OvContext::colors());
}

// The height comes from the same rowHeight that show() adds up. If the two differed, the fitted
// view would cut off its last rows or leave a gap below them.
QSize HistoryDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    return QSize(200, static_cast<const HistoryModel*>(index.model())->rowHeight(index.row()));
}

HistoryListView::HistoryListView(HistoryModel* model, QWidget* parent) : QListView(parent) {
    setModel(model);
    // A view does not own its delegate; passing the view as parent is what gets it deleted.
    setItemDelegate(new HistoryDelegate(this));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::NoFocus);
    // The viewport is a widget of its own, so both it and the view must stop filling their
    // background for the parent's to show through.
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setAccessibleName(QStringLiteral("History"));
}

// Takes the height as it is at the time of the call, so new rows need another call. updateGeometry
// tells the surrounding layout that the size hint has changed too.
void HistoryListView::fitHeight() {
    const int h = static_cast<const HistoryModel*>(model())->contentHeight();
    setFixedHeight(h);
    updateGeometry();
}

QSize HistoryListView::sizeHint() const {
    return QSize(320, static_cast<const HistoryModel*>(model())->contentHeight());
}

}  // namespace ov
