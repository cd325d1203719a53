/*
 * Paints the rows of open positions and pending orders, and turns mouse and wheel input on them
 * into callbacks that carry a row number. The delegate takes a row from the model and draws it;
 * for the single row that is swiped, it reads the offset from the list view, draws the action
 * panes and slides the row over them. Painting and hit testing use the same rectangle functions,
 * so a change to one of these moves both the picture and its click area. A press records the row,
 * a move may turn it into a drag, and the release settles the drag or picks one callback.
 * Scrolling closes open panes and a model reset forgets them, because the swipe is remembered by
 * row number.
 */
#include "ui/deals/dealsmodel.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimerEvent>
#include <QWheelEvent>

#include "core/formats.h"
#include "core/theme/ovtext.h"
#include "ui/common/ovcontext.h"
#include "ui/common/oviconbutton.h"
#include "ui/common/ovpaint.h"
#include "ui/common/pill.h"
#include "ui/common/screentext.h"
#include "ui/common/textroles.h"
#include "ui/trade/dealsrules.h"

namespace ov {

namespace {

// Inset of the content from both sides of a row; the chip and button rectangles below use it too,
// which keeps them in line with the text.
constexpr qreal kSide = 16;

QString sideText(Side side) {
    return side == Side::buy ? QStringLiteral("BUY") : QStringLiteral("SELL");
}

// Needs row.position to be set. The four text lines start 10, 34, 54 and 74 below the top of the
// row; protectChipRect has its own offset to match the fourth, so the two must change together.
void paintPositionRow(QPainter& p, const QRectF& r, const DealRow& row, const OvColors& c) {
    const Position& pos = *row.position;
    const int d = row.digits;
    if (row.selected) p.fillRect(r, c.accentSoft);
    p.fillRect(QRectF(r.left(), r.bottom() - 1, r.width(), 1), c.hairline);
    qreal left = r.left() + kSide;
    const qreal right = r.right() - kSide;
    if (row.selectMode) {
        const QRectF mark(left, r.center().y() - 11, 22, 22);
        p.setRenderHint(QPainter::Antialiasing);
        if (row.selected) {
            p.setPen(Qt::NoPen);
            p.setBrush(c.accent);
            p.drawEllipse(mark);
            paintCheckMark(p, mark.adjusted(4, 4, -4, -4), c.onAccent);
        } else {
            p.setPen(QPen(c.text2, 1.6));
            p.setBrush(Qt::NoBrush);
            // Drawn one pixel in on each side, so the 1.6 wide pen stays within the mark's box.
            p.drawEllipse(mark.adjusted(1, 1, -1, -1));
        }
        // The 22 wide mark plus a gap of 12; all four lines start from the shifted edge.
        left += 34;
    }
    const QColor pnl = pnlColor(c, pos.profit);

    // First line: side, pin, symbol, lots; the profit at the end.
    const qreal y1 = r.top() + 10;
    const QString side = sideText(pos.side);
    const QColor sideColour = pos.side == Side::buy ? c.up : c.down;
    const QSizeF pill = pillSize(side);
    paintPill(p, QPointF(left, y1 + (22 - pill.height()) / 2), side, sideColour,
              withOpacity(sideColour, 0.12));
    qreal x = left + pill.width() + 8;
    if (row.pinned) {
        p.setPen(Qt::NoPen);
        p.setBrush(c.accent);
        p.setRenderHint(QPainter::Antialiasing);
        // The dot is 8 high and 7 below the line's top, which centres it in the 22 high line. The
        // 14 added to x is the dot and a gap of 6.
        p.drawEllipse(QRectF(x, y1 + 7, 8, 8));
        x += 14;
    }
    const OvText profitStyle = ov(pnl, 16.5, 600);
    const QString profit = pos.profit.format(true);
    const qreal profitWidth = textWidth(profitStyle, profit) + 2;
    drawTextLine(p, QRectF(right - profitWidth, y1, profitWidth, 22),
                 Qt::AlignRight | Qt::AlignVCenter, profitStyle, profit);
    const OvText symbolStyle = text::rowStrong(c.text);
    const QString lots = fmtLots(pos.lots) + QStringLiteral(" lots");
    const OvText lotsStyle = text::footnote(c.text2);
    const qreal lotsWidth = textWidth(lotsStyle, lots) + 2;
    // The symbol gets what the profit and lots leave over, but at least 20. With right at 344, x
    // at 64, a profit width of 70 and a lots width of 50, the room is 344 - 70 - 12 - 50 - 8 - 64
    // = 140. A symbol measuring 60 takes 62 of it, and the lots then start at 64 + 62 + 8 = 134.
    const qreal symbolRoom = std::max<qreal>(20, right - profitWidth - 12 - lotsWidth - 8 - x);
    const qreal symbolWidth = std::min(symbolRoom, textWidth(symbolStyle, pos.symbol) + 2);
    drawTextLine(p, QRectF(x, y1, symbolWidth, 22), Qt::AlignLeft | Qt::AlignVCenter, symbolStyle,
                 pos.symbol);
    drawTextLine(p, QRectF(x + symbolWidth + 8, y1, lotsWidth, 22),
                 Qt::AlignLeft | Qt::AlignVCenter, lotsStyle, lots);

    // Second line: prices, then points and share of equity.
    const qreal y2 = y1 + 24;
    QString prices = fmtPrice(pos.openPrice, d);
    // Without a current price the entry price stands alone, with no arrow.
    if (pos.currentPrice) prices += QStringLiteral("  →  ") + fmtPrice(*pos.currentPrice, d);
    const OvText priceStyle = text::footnote(c.text2);
    const qreal pricesWidth = textWidth(priceStyle, prices) + 2;
    drawTextLine(p, QRectF(left, y2, pricesWidth, 18), Qt::AlignLeft | Qt::AlignVCenter, priceStyle,
                 prices);
    const QString meta = metaText(pos, d, row.equityMinor);
    if (!meta.isEmpty())
        drawTextLine(p, QRectF(left + pricesWidth + 8, y2, right - left - pricesWidth - 8, 18),
                     Qt::AlignRight | Qt::AlignVCenter, text::detail(withOpacity(pnl, 0.85)), meta);

    // Third line: ticket and time; swap and commission at the end.
    const qreal y3 = y2 + 20;
    QString ticket = QStringLiteral("#") + pos.id;
    if (pos.openedAt) ticket += QStringLiteral(" · ") + dateTimeText(pos.openedAt);
    const QString costs = QStringLiteral("Swap ") + pos.swap.format(true) +
                          QStringLiteral(" · Comm ") + costText(pos.commission);
    const OvText mutedStyle = text::detail(c.muted);
    // The costs are measured first and keep their full width; the ticket and time get what
    // remains.
    const qreal costsWidth = textWidth(mutedStyle, costs) + 2;
    drawTextLine(p, QRectF(left, y3, right - left - costsWidth - 8, 16),
                 Qt::AlignLeft | Qt::AlignVCenter, mutedStyle, ticket);
    drawTextLine(p, QRectF(right - costsWidth, y3, costsWidth, 16),
                 Qt::AlignRight | Qt::AlignVCenter, mutedStyle, costs);

    // Fourth line: the protection.
    const qreal y4 = y3 + 20;
    // protectRect makes the same test, so the chip is clickable exactly on the rows where it is
    // painted.
    const std::optional<QString> stop = stopText(pos, d);
    if (!stop) {
        paintOvIcon(p, QRectF(left, y4 + 2, 14, 14), OvIcon::warning, c.warning);
        const QRectF chip = protectChipRect(r);
        // The text starts 20 in, after the icon; taking off 28 ends it 8 before the chip.
        drawTextLine(p, QRectF(left + 20, y4, chip.left() - left - 28, 18),
                     Qt::AlignLeft | Qt::AlignVCenter, text::caption(c.warning),
                     QStringLiteral("No stop loss on this trade"));
        paintBox(p, chip, 8, Qt::transparent, withOpacity(c.warning, 0.38));
        drawTextLine(p, chip, Qt::AlignCenter, text::captionStrong(c.warning),
                     QStringLiteral("Protect"));
    } else {
        paintShieldMark(p, QRectF(left + 1, y4 + 2, 12, 14), c.text2);
        const QString levels = *stop + QStringLiteral(" · TP ") +
                               (pos.tp ? fmtPrice(*pos.tp, d) : QStringLiteral("—"));
        drawTextLine(p, QRectF(left + 20, y4, right - left - 20, 18),
                     Qt::AlignLeft | Qt::AlignVCenter, text::caption(c.text2), levels);
    }
}

// Needs row.order to be set. Two lines of text, with the cancel button centred on the right unless
// the row is read-only.
void paintPendingRow(QPainter& p, const QRectF& r, const DealRow& row, const OvColors& c) {
    const PendingOrder& o = *row.order;
    const int d = row.digits;
    p.fillRect(QRectF(r.left(), r.bottom() - 1, r.width(), 1), c.hairline);
    const qreal left = r.left() + kSide;
    // The text stops 8 before the cancel button, or runs to the normal inset when there is none.
    const qreal right = row.readOnly ? r.right() - kSide : cancelButtonRect(r).left() - 8;
    const qreal y1 = r.top() + 10;
    const QString label = sideText(o.side) + QLatin1Char(' ') + o.kind.toUpper();
    const QColor colour = o.side == Side::buy ? c.up : c.down;
    const QSizeF pill = pillSize(label);
    paintPill(p, QPointF(left, y1 + (22 - pill.height()) / 2), label, colour,
              withOpacity(colour, 0.12));
    qreal x = left + pill.width() + 8;
    const OvText symbolStyle = text::rowStrong(c.text);
    // A long symbol is cut so that 60 stays free for the gap and the lots after it.
    const qreal symbolWidth = std::min(right - x - 60, textWidth(symbolStyle, o.symbol) + 2);
    drawTextLine(p, QRectF(x, y1, symbolWidth, 22), Qt::AlignLeft | Qt::AlignVCenter, symbolStyle,
                 o.symbol);
    x += symbolWidth + 8;
    drawTextLine(p, QRectF(x, y1, right - x, 22), Qt::AlignLeft | Qt::AlignVCenter,
                 text::body(c.text2), fmtLots(o.lots) + QStringLiteral(" lots"));
    const QString second =
        QStringLiteral("at ") + fmtPrice(o.price, d) + QStringLiteral(" · SL ") +
        (o.sl ? fmtPrice(*o.sl, d) : QStringLiteral("—")) + QStringLiteral(" · TP ") +
        (o.tp ? fmtPrice(*o.tp, d) : QStringLiteral("—")) + QStringLiteral(" · #") + o.id;
    drawTextLine(p, QRectF(left, y1 + 26, right - left, 18), Qt::AlignLeft | Qt::AlignVCenter,
                 text::footnote(c.text2), second);
    if (!row.readOnly)
        drawTextLine(p, cancelButtonRect(r), Qt::AlignCenter, text::bodyStrong(c.down),
                     QStringLiteral("Cancel"));
}

}  // namespace

// Supplies a row's text for display and accessibility; the delegate does not use it and reads the
// DealRow directly. A row without a position is taken to hold an order.
QVariant DealsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows().size()) return {};
    const DealRow& r = row(index.row());
    if (role == Qt::AccessibleTextRole || role == Qt::DisplayRole) {
        if (r.position)
            return sideText(r.position->side) + QLatin1Char(' ') + r.position->symbol +
                   QLatin1Char(' ') + r.position->profit.format(true);
        return sideText(r.order->side) + QLatin1Char(' ') + r.order->kind + QLatin1Char(' ') +
               r.order->symbol;
    }
    return {};
}

// The furthest a row slides to the right. Two panes share this half, so a fully open pane is a
// quarter of the row.
qreal leadingWidth(const QRectF& rect) {
    return rect.width() * 0.5;
}

// The furthest a row slides to the left. Three panes share it, which again gives each a quarter:
// on a row 400 wide, 300 / 3 = 100, the same as 200 / 2 on the other side.
qreal trailingWidth(const QRectF& rect) {
    return rect.width() * 0.75;
}

// Gives the panes uncovered at an offset, and none at 0. They widen with the swipe and fill
// exactly the uncovered strip. On a row 400 wide, offset 120 gives two panes of 60 from the left
// edge, and offset -150 gives three of 50 starting at 250.
QList<SwipePane> swipePanes(const QRectF& r, qreal offset) {
    QList<SwipePane> panes;
    if (offset > 0) {
        const qreal w = std::min(offset, leadingWidth(r)) / 2;
        panes = {{SwipeAction::pin, QRectF(r.left(), r.top(), w, r.height())},
                 {SwipeAction::hide, QRectF(r.left() + w, r.top(), w, r.height())}};
    } else if (offset < 0) {
        const qreal w = std::min(-offset, trailingWidth(r)) / 3;
        const qreal x = r.right() - 3 * w;
        panes = {{SwipeAction::modify, QRectF(x, r.top(), w, r.height())},
                 {SwipeAction::partial, QRectF(x + w, r.top(), w, r.height())},
                 {SwipeAction::close, QRectF(x + 2 * w, r.top(), w, r.height())}};
    }
    return panes;
}

// `pinned` affects just the wording and icon of the pin pane. The clip keeps icons and labels of
// still narrow panes from spilling outside the row.
void paintSwipePanes(QPainter& p, const QRectF& r, qreal offset, bool pinned, const OvColors& c) {
    p.save();
    p.setClipRect(r);
    for (const SwipePane& pane : swipePanes(r, offset)) {
        QColor fill = c.higher, ink = c.text;
        OvIcon icon = OvIcon::close;
        QString label;
        switch (pane.action) {
            case SwipeAction::pin:
                icon = pinned ? OvIcon::pinFilled : OvIcon::pin;
                label = pinned ? QStringLiteral("Unpin") : QStringLiteral("Pin");
                break;
            case SwipeAction::hide:
                fill = c.raised;
                icon = OvIcon::eyeOff;
                label = QStringLiteral("Hide");
                break;
            case SwipeAction::modify:
                icon = OvIcon::tune;
                label = QStringLiteral("Modify");
                break;
            case SwipeAction::partial:
                fill = c.raised;
                icon = OvIcon::scissors;
                label = QStringLiteral("Partial");
                break;
            case SwipeAction::close:
                fill = c.down;
                ink = c.background;
                label = QStringLiteral("Close");
                break;
            case SwipeAction::none:
                break;
        }
        p.fillRect(pane.rect, fill);
        const QPointF mid = pane.rect.center();
        paintOvIcon(p, QRectF(mid.x() - 11, mid.y() - 20, 22, 22), icon, ink);
        drawTextLine(p, QRectF(pane.rect.left() + 2, mid.y() + 6, pane.rect.width() - 4, 18),
                     Qt::AlignCenter, text::footnoteStrong(ink), label);
    }
    p.restore();
}

// The row painters change pen, brush and render hints without undoing it; save and restore here
// keep that from reaching the next row.
void paintDealRow(QPainter& painter, const QRectF& rect, const DealRow& row, const OvColors& c) {
    painter.save();
    if (row.position)
        paintPositionRow(painter, rect, row, c);
    else
        paintPendingRow(painter, rect, row, c);
    painter.restore();
}

// Centred 84 below the top of the row, level with the fourth line of paintPositionRow, whose
// middle is at 83.
QRectF protectChipRect(const QRectF& r) {
    return QRectF(r.right() - kSide - 70, r.top() + 72, 70, 24);
}

QRectF cancelButtonRect(const QRectF& r) {
    return QRectF(r.right() - kSide - 64, r.center().y() - 16, 64, 32);
}

void DealsDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const {
    // The cast is unchecked, so the view must use a DealsModel directly and not through a proxy
    // model.
    const auto* model = static_cast<const DealsModel*>(index.model());
    const auto* view = dynamic_cast<const DealsListView*>(parent());
    const DealRow& row = model->row(index.row());
    const OvColors& c = OvContext::colors();
    // The constructor of DealsListView passes itself as the parent, which is how the offset is
    // found. Under another parent the cast gives null and rows are drawn unswiped.
    const qreal offset = view && view->swipeRow() == index.row() ? view->swipeOffset() : 0;
    if (offset == 0) {
        paintDealRow(*painter, option.rect, row, c);
        return;
    }
    // The panes behind, the row moved over them.
    const QRectF rect(option.rect);
    paintSwipePanes(*painter, rect, offset, row.pinned, c);
    painter->save();
    // The clip is set before the translation so that it stays on the row's place while the content
    // slides. In the other order it would move along, and the row could paint outside its cell.
    painter->setClipRect(rect);
    painter->translate(offset, 0);
    // The row painters fill no background unless the row is selected; without this the panes would
    // show through the text.
    painter->fillRect(rect, c.background);
    paintDealRow(*painter, rect, row, c);
    painter->restore();
}

// Heights depend on the kind of row, which is why the view turns uniform item sizes off.
QSize DealsDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    const auto* model = static_cast<const DealsModel*>(index.model());
    return QSize(200, model->row(index.row()).position ? DealsModel::kPositionHeight
                                                       : DealsModel::kPendingHeight);
}

// The hold callback checks the pressed row again, since the press may have been cancelled by then.
DealsListView::DealsListView(DealsModel* model, QWidget* parent)
    : QListView(parent), m_model(model), m_hold(this, [this] {
        if (m_pressRow >= 0 && onLongPress) onLongPress(m_pressRow);
    }) {
    setModel(model);
    setItemDelegate(new DealsDelegate(this));
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(false);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(QStringLiteral("Positions"));
    // Panes left open would scroll along with their row, so a change of the scroll position closes
    // them.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { closePanes(); });
    // After a reset the same number can mean another row. The fields are cleared directly rather
    // than through setSwipe, as there is no old row left to repaint. A pending wheel timer does no
    // harm: settle returns when no row is swiped.
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        m_swipeRow = -1;
        m_swipeOffset = 0;
        m_dragging = false;
    });
}

QRectF DealsListView::rowRect(int row) const {
    return QRectF(visualRect(m_model->index(row)));
}

// Pending orders do not swipe. Without a canSwipe callback, each position does.
bool DealsListView::swipes(int row) const {
    return row >= 0 && row < m_model->rowCount() && m_model->row(row).position &&
           (!canSwipe || canSwipe(row));
}

// The one place that moves a swipe. It keeps the rule that an offset of 0 means no swiped row
// (-1), and it repaints both the old and the new row, so starting a swipe on another row also
// closes the first.
void DealsListView::setSwipe(int row, qreal offset) {
    const int old = m_swipeRow;
    m_swipeRow = offset == 0 ? -1 : row;
    m_swipeOffset = offset == 0 ? 0 : offset;
    if (old >= 0 && old < m_model->rowCount()) viewport()->update(visualRect(m_model->index(old)));
    if (row >= 0 && row < m_model->rowCount()) viewport()->update(visualRect(m_model->index(row)));
}

// The wheel timer is stopped as well, so that it cannot settle a swipe that has just been closed.
void DealsListView::closePanes() {
    m_wheelSettle.stop();
    if (m_swipeRow >= 0 || m_swipeOffset != 0) setSwipe(m_swipeRow, 0);
}

// Snaps a released swipe fully open or shut; past half of the way opens it. On a row 400 wide the
// limits are 100 to the right and 150 to the left: offset 120 goes to 200, while 100 or -150
// exactly goes back to 0.
void DealsListView::settle() {
    if (m_swipeRow < 0) return;
    const QRectF r = rowRect(m_swipeRow);
    qreal target = 0;
    if (m_swipeOffset > leadingWidth(r) / 2)
        target = leadingWidth(r);
    else if (m_swipeOffset < -trailingWidth(r) / 2)
        target = -trailingWidth(r);
    setSwipe(m_swipeRow, target);
}

// Where an action's pane is at the moment, or an empty rectangle when it is not uncovered.
QRect DealsListView::swipeActionRect(SwipeAction action) const {
    if (m_swipeRow < 0) return {};
    for (const SwipePane& pane : swipePanes(rowRect(m_swipeRow), m_swipeOffset))
        if (pane.action == action) return pane.rect.toAlignedRect();
    return {};
}

void DealsListView::wheelEvent(QWheelEvent* event) {
    const QPoint pixels = event->pixelDelta();
    const QPoint angle = event->angleDelta();
    // Pixel deltas are used where the device gives them, otherwise half the angle delta: one notch
    // of 120 moves 60.
    const qreal dx = pixels.x() != 0 ? pixels.x() : angle.x() / 2.0;
    const qreal dy = pixels.y() != 0 ? pixels.y() : angle.y() / 2.0;
    const int row = indexAt(event->position().toPoint()).row();
    // A movement that is mainly vertical, or equal both ways, scrolls the list as usual, and so
    // does a sideways one over a row that cannot swipe.
    if (std::abs(dx) <= std::abs(dy) || !swipes(row)) {
        QListView::wheelEvent(event);
        return;
    }
    event->accept();
    const QRectF r = rowRect(row);
    const qreal base = row == m_swipeRow ? m_swipeOffset : 0;
    setSwipe(row, std::clamp(base + dx, -trailingWidth(r), leadingWidth(r)));
    // Restarted by each sideways event, so the row snaps once the wheel has been quiet for that
    // long; a wheel has no release to wait for.
    m_wheelSettle.start(kSettleMs, this);
}

// Empty for rows without the chip. An empty rectangle contains no point, so mouseReleaseEvent goes
// on to its next case.
QRect DealsListView::protectRect(int row) const {
    if (row < 0 || row >= m_model->rowCount()) return {};
    const DealRow& r = m_model->row(row);
    if (!r.position || stopText(*r.position, r.digits)) return {};
    return protectChipRect(QRectF(visualRect(m_model->index(row)))).toAlignedRect();
}

QRect DealsListView::cancelRect(int row) const {
    if (row < 0 || row >= m_model->rowCount()) return {};
    const DealRow& r = m_model->row(row);
    if (!r.order || r.readOnly) return {};
    return cancelButtonRect(QRectF(visualRect(m_model->index(row)))).toAlignedRect();
}

void DealsListView::mousePressEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    // Other buttons leave no pressed row, so they can start neither a hold, a drag nor a tap.
    m_pressRow = event->button() == Qt::LeftButton && index.isValid() ? index.row() : -1;
    m_pressAt = event->position().toPoint();
    m_hold.clearHeld();
    m_dragging = false;
    m_wheelSettle.stop();
    // With panes open, a press on one of their actions runs it; any other press closes them.
    m_pressClosedPanes = false;
    if (m_swipeRow >= 0 && event->button() == Qt::LeftButton) {
        // The row is drawn moved by the offset, so a point of the row outside the moved rectangle
        // lies on a pane. On a row 400 wide with offset 200, a press at 100 is on a pane, and one
        // at 250 is on the row and closes them.
        const bool onPanes =
            m_pressRow == m_swipeRow &&
            !QRectF(rowRect(m_swipeRow)).translated(m_swipeOffset, 0).contains(event->position());
        if (!onPanes) {
            closePanes();
            // closePanes has already cleared the swiped row, so this flag is what keeps the rest
            // of the same click from dragging or tapping.
            m_pressClosedPanes = true;
        }
    }
    if (m_pressRow >= 0 && !m_pressClosedPanes && m_swipeRow < 0) m_hold.start();
    QListView::mousePressEvent(event);
}

void DealsListView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (m_pressRow >= 0 && (event->buttons() & Qt::LeftButton) && !m_pressClosedPanes) {
        const QPoint d = at - m_pressAt;
        // A drag starts after more than 10 pixels sideways, and more sideways than up or down.
        // Once started it continues whatever the direction, until the release.
        if (!m_dragging && std::abs(d.x()) > 10 && std::abs(d.x()) > std::abs(d.y()) &&
            swipes(m_pressRow)) {
            m_dragging = true;
            // Stops the long press from firing in the middle of a drag.
            m_hold.stop();
            // Dragging a row that is already open continues from where it stands. From -300, a
            // drag of 100 to the right gives -200, which settles back to -300 on a row 400 wide.
            m_dragBase = m_pressRow == m_swipeRow ? m_swipeOffset : 0;
        }
        if (m_dragging) {
            const QRectF r = rowRect(m_pressRow);
            setSwipe(m_pressRow,
                     std::clamp(m_dragBase + d.x(), -trailingWidth(r), leadingWidth(r)));
            event->accept();
            return;
        }
    }
    // Leaving the row cancels both the hold and the tap; coming back does not restore them.
    if (m_pressRow >= 0 && indexAt(at).row() != m_pressRow) {
        m_hold.stop();
        m_pressRow = -1;
    }
    QListView::mouseMoveEvent(event);
}

void DealsListView::mouseReleaseEvent(QMouseEvent* event) {
    m_hold.stop();
    // The pressed row is taken and cleared before the base class and the callbacks run, so they
    // find no press in progress.
    const int row = m_pressRow;
    m_pressRow = -1;
    QListView::mouseReleaseEvent(event);
    if (m_dragging) {
        m_dragging = false;
        settle();
        return;
    }
    // A press that already fired as a long press, or that closed the panes, must not count as a
    // tap too.
    if (row < 0 || m_hold.held() || m_pressClosedPanes || event->button() != Qt::LeftButton) return;
    const QPoint at = event->position().toPoint();
    if (indexAt(at).row() != row) return;
    if (row == m_swipeRow) {
        for (const SwipePane& pane : swipePanes(rowRect(row), m_swipeOffset)) {
            if (!pane.rect.contains(QPointF(at))) continue;
            // The panes close before the action runs, so the row is at rest if the callback opens
            // a sheet or changes the model. `pane` stays valid, because the list in the loop is
            // separate from the swipe state.
            closePanes();
            if (onSwipeAction) onSwipeAction(row, pane.action);
            return;
        }
        closePanes();
        return;
    }
    // The chip and the cancel button take the click ahead of the row. If their callback is not set
    // the click ends here and does not become a tap.
    if (protectRect(row).contains(at)) {
        if (onProtect) onProtect(row);
    } else if (cancelRect(row).contains(at)) {
        if (onCancel) onCancel(row);
    } else if (onTap) {
        onTap(row);
    }
}

void DealsListView::timerEvent(QTimerEvent* event) {
    if (event->timerId() == m_wheelSettle.timerId()) {
        // A QBasicTimer repeats until stopped, and a single settle is wanted.
        m_wheelSettle.stop();
        settle();
        return;
    }
    QListView::timerEvent(event);
}

// The row number is read first, then the panes close, so the menu opens over a row at rest. The
// event is accepted even off the rows, so it does not pass on to the parent widget.
void DealsListView::contextMenuEvent(QContextMenuEvent* event) {
    const QModelIndex index = indexAt(event->pos());
    closePanes();
    if (index.isValid() && onMenu) onMenu(index.row(), event->globalPos());
    event->accept();
}

}  // namespace ov
