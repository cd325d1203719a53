/*
 * Draws the table's header and rows and turns mouse events on the list into presses on a row or
 * one of its buttons. The rows are painted, not built from widgets, so a button is only a
 * rectangle: deskButtonRect() derives it from the row's rectangle, and painting, hit testing and
 * tooltips all use it. DeskListView finds the part under the mouse with partAt(), keeps the
 * hovered part for DeskDelegate to read while painting, and reports a finished press through
 * onPress.
 */
#include "ui/desktop/desktoptable.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include "core/formats.h"
#include "core/theme/ovcolors.h"
#include "core/theme/ovtext.h"
#include "ui/common/ovcontext.h"
#include "ui/common/oviconbutton.h"
#include "ui/common/ovpaint.h"
#include "ui/common/textroles.h"
#include "ui/desktop/desktoprules.h"
#include "ui/desktop/desktopstrip.h"
#include "ui/trade/dealsrules.h"

namespace ov {

namespace {

constexpr qreal kPad = 12;
constexpr qreal kButton = 24;

QColor faint(const OvColors& c) {
    return withOpacity(c.text, 0.4);
}

QColor profitColour(const OvColors& c, const Money& profit) {
    if (profit.minor() < 0) return QColor::fromRgba(kDeskRed);
    if (profit.minor() > 0) return QColor::fromRgba(kDeskGreen);
    return c.text;
}

// A small map pin: a round head over a short needle.
void paintPinMark(QPainter& p, const QRectF& box, const QColor& colour) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // For the 10 by 13 box used in the rows the radius is 3.2: the head's centre lies 3.7 below
    // the top and the needle runs from 6.9 to 12.5.
    const qreal r = box.width() * 0.32;
    const QPointF head(box.center().x(), box.top() + r + 0.5);
    p.setPen(QPen(colour, 1.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(head.x(), head.y() + r), QPointF(head.x(), box.bottom() - 0.5));
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(head, r, r);
    p.restore();
}

// Two lines of a cell: top over bottom, right-aligned unless told.
void twoLines(QPainter& p, qreal left, qreal right, qreal top, const OvText& upper,
              const QString& a, const OvText& lower, const QString& b,
              Qt::Alignment align = Qt::AlignRight) {
    // The lines take 6 to 24 and 24 to 40 below the row's top. The symbol, lots and ticket are
    // placed by the same numbers, so a change here is needed there too.
    drawTextLine(p, QRectF(left, top + 6, right - left, 18), align | Qt::AlignVCenter, upper, a);
    drawTextLine(p, QRectF(left, top + 24, right - left, 16), align | Qt::AlignVCenter, lower, b);
}

}  // namespace

// The extra height is added below the main part, whose contents stay where they are.
int DeskRow::height() const {
    return DeskModel::kRowHeight + (underLine() ? DeskModel::kWarnHeight : 0);
}

QVariant DeskModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows().size()) return {};
    // The delegate reads the DeskRow directly, so this text serves accessibility and other readers
    // of the model, not the painting.
    if (role == Qt::AccessibleTextRole || role == Qt::DisplayRole) {
        const Position& p = row(index.row()).position;
        return (p.side == Side::buy ? QStringLiteral("BUY ") : QStringLiteral("SELL ")) + p.symbol +
               QLatin1Char(' ') + p.profit.format(true);
    }
    return {};
}

QString deskPrice(double price, std::optional<int> digits) {
    // Without known digits the price goes through plainNumber() instead of being given a fixed
    // number of decimals.
    return digits ? fmtPrice(price, *digits) : plainNumber(price);
}

DeskColumns DeskColumns::of(const QRectF& r) {
    DeskColumns k{};
    const qreal left = r.left() + kPad, right = r.right() - kPad;
    // This sum must list the same widths that are added below. In a row 600 wide, 600 - 24 - 314 =
    // 262 is left, so the symbol and result columns get 131 each and the last column ends at 588,
    // where the right padding begins. Under 338 those two columns are 0 wide and the fixed ones
    // run into the padding and beyond.
    const qreal fixed = 36 + 8 + 52 + 84 + 78 + 56;
    const qreal flex = std::max<qreal>(0, right - left - fixed) / 2;
    k.sideL = left;
    k.sideR = k.sideL + 36;
    k.symbolL = k.sideR + 8;
    k.symbolR = k.symbolL + flex;
    k.lotsL = k.symbolR;
    k.lotsR = k.lotsL + 52;
    k.pricesL = k.lotsR;
    k.pricesR = k.pricesL + 84;
    k.levelsL = k.pricesR;
    k.levelsR = k.levelsL + 78;
    k.pnlL = k.levelsR;
    k.pnlR = k.pnlL + flex;
    k.actionsL = k.pnlR;
    k.actionsR = k.actionsL + 56;
    return k;
}

QRectF deskButtonRect(const QRectF& r, DeskPart part) {
    const DeskColumns k = DeskColumns::of(r);
    // Centred in the main part and not in the whole row, so an extra line below does not move the
    // buttons.
    const qreal y = r.top() + (DeskModel::kRowHeight - kButton) / 2;
    switch (part) {
        case DeskPart::modify:
            // Counted back from the right: in a row 600 wide, close spans 564 to 588 and modify
            // 536 to 560.
            return QRectF(k.actionsR - 2 * kButton - 4, y, kButton, kButton);
        case DeskPart::close:
            return QRectF(k.actionsR - kButton, y, kButton, kButton);
        case DeskPart::protect:
            return QRectF(r.right() - kPad - 64, r.top() + DeskModel::kRowHeight + 2, 64, 22);
        default:
            return {};
    }
}

DeskPart deskPartAt(const QRectF& r, const DeskRow& row, const QPointF& at) {
    if (!r.contains(at)) return DeskPart::none;
    if (row.actions) {
        // Each button also answers 2 outside its edges, which splits the gap of 4 between them.
        // The two areas meet without overlapping, and on the shared edge modify wins because it is
        // tested first.
        for (DeskPart part : {DeskPart::modify, DeskPart::close})
            if (deskButtonRect(r, part).adjusted(-2, -2, 2, 2).contains(at)) return part;
    }
    if (row.noStopLine && deskButtonRect(r, DeskPart::protect).contains(at))
        return DeskPart::protect;
    // Buttons the row does not show fall through to here, so a click in their place counts as one
    // on the row.
    return DeskPart::row;
}

DeskTicket deskTicket(const QRectF& r, const Position& pos) {
    const DeskColumns k = DeskColumns::of(r);
    const OvText style = text::mini(QColor());
    DeskTicket t;
    t.idText = QStringLiteral("#") + pos.id;
    if (pos.openedAt) t.whenText = QStringLiteral(" · ") + deskWhen(*pos.openedAt);
    const qreal top = r.top() + 24, right = k.lotsR;
    // The time keeps its full width and the number gives way. In a row 600 wide both share 56 to
    // 239, that is 183, so a time 80 wide leaves the number at most 103. They may run under the
    // lots, which stand on the upper line only.
    const qreal whenWidth = t.whenText.isEmpty() ? 0 : std::ceil(textWidth(style, t.whenText)) + 1;
    const qreal idWidth = std::max<qreal>(
        0, std::min(std::ceil(textWidth(style, t.idText)) + 1, right - k.symbolL - whenWidth));
    t.id = QRectF(k.symbolL, top, idWidth, 16);
    t.when = QRectF(t.id.right(), top, whenWidth, 16);
    return t;
}

void paintDeskHeader(QPainter& p, const QRectF& r, const OvColors& c) {
    // These are the rows' columns, so the headings line up only if the header's rectangle has the
    // same left edge and width as the rows. The badge and the buttons have no heading.
    const DeskColumns k = DeskColumns::of(r);
    const OvText style = text::microBoldTightCaps(faint(c));
    auto cell = [&](qreal left, qreal right, Qt::Alignment align, const QString& text) {
        drawTextLine(p, QRectF(left, r.top(), right - left, r.height()), align | Qt::AlignVCenter,
                     style, text);
    };
    cell(k.symbolL, k.symbolR, Qt::AlignLeft, QStringLiteral("SYMBOL"));
    cell(k.lotsL, k.lotsR, Qt::AlignRight, QStringLiteral("LOTS"));
    cell(k.pricesL, k.pricesR, Qt::AlignRight, QStringLiteral("OPEN · NOW"));
    cell(k.levelsL, k.levelsR, Qt::AlignRight, QStringLiteral("SL · TP"));
    cell(k.pnlL, k.pnlR, Qt::AlignRight, QStringLiteral("P&L"));
    p.fillRect(QRectF(r.left(), r.bottom() - 1, r.width(), 1), withOpacity(c.text, 0.08));
}

void paintDeskRow(QPainter& p, const QRectF& r, const DeskRow& row, const OvColors& c,
                  DeskPart hover) {
    // The pen, brush and hints changed below are undone by the restore() at the end; an early
    // return would have to restore as well.
    p.save();
    const Position& pos = row.position;
    const QColor on = c.text;
    if (row.selected) p.fillRect(r, withOpacity(on, 0.05));
    // Drawn along the bottom of the whole row, so it lies under the extra line when there is one.
    p.fillRect(QRectF(r.left(), r.bottom() - 1, r.width(), 1), withOpacity(on, 0.08));
    const DeskColumns k = DeskColumns::of(r);
    const qreal top = r.top();

    // Side badge.
    const bool buy = pos.side == Side::buy;
    const QColor sideColour = buy ? QColor::fromRgba(kDeskGreen) : QColor::fromRgba(kDeskRed);
    const QRectF badge(k.sideL, top + (DeskModel::kRowHeight - 18) / 2.0, 36, 18);
    p.setRenderHint(QPainter::Antialiasing);
    paintBox(p, badge, 4, withOpacity(sideColour, 0.15), Qt::transparent);
    drawTextLine(p, badge, Qt::AlignCenter, text::microBold(sideColour),
                 buy ? QStringLiteral("BUY") : QStringLiteral("SELL"));

    // Symbol, pin, ticket and time.
    qreal x = k.symbolL;
    if (row.pinned) {
        // The pin's 10 and a gap of 4 move the symbol right by 14, while the ticket line below
        // keeps the column's edge.
        paintPinMark(p, QRectF(x, top + 9, 10, 13), c.accent);
        x += 14;
    }
    const qreal symbolRight = k.symbolR - 6;
    drawTextLine(p, QRectF(x, top + 6, std::max<qreal>(0, symbolRight - x), 18),
                 Qt::AlignLeft | Qt::AlignVCenter, text::bodyBold(on), pos.symbol);
    const DeskTicket ticket = deskTicket(r, pos);
    drawTextLine(p, ticket.id, Qt::AlignLeft | Qt::AlignVCenter, text::mini(faint(c)),
                 ticket.idText);
    if (!ticket.whenText.isEmpty())
        drawTextLine(p, ticket.when, Qt::AlignLeft | Qt::AlignVCenter, text::mini(faint(c)),
                     ticket.whenText);

    // Lots, on the symbol's line.
    drawTextLine(p, QRectF(k.lotsL, top + 6, k.lotsR - k.lotsL, 18),
                 Qt::AlignRight | Qt::AlignVCenter, text::footnote(on), fmtLots(pos.lots));

    // Open over now.
    twoLines(p, k.pricesL, k.pricesR, top, text::caption(withOpacity(on, 0.6)),
             deskPrice(pos.openPrice, row.digits), text::caption(row.stale ? c.muted : on),
             pos.currentPrice ? deskPrice(*pos.currentPrice, row.digits) : QStringLiteral("—"));

    // Stop loss over take profit, a missing level faint.
    auto level = [&](const char* name, const std::optional<double>& value) {
        return QLatin1String(name) + (value ? deskPrice(*value, row.digits) : QStringLiteral("—"));
    };
    // Each level is dimmed by itself: with a stop loss and no take profit only the lower line is
    // faint.
    twoLines(p, k.levelsL, k.levelsR, top, text::detail(pos.sl ? on : faint(c)),
             level("SL ", pos.sl), text::detail(pos.tp ? on : faint(c)), level("TP ", pos.tp));

    // Result and its share of equity.
    const std::optional<QString> share = deskEquityShare(pos.profit, row.equityMinor);
    const OvText profitStyle = text::bodyBold(row.stale ? c.muted : profitColour(c, pos.profit));
    // Without a share the result is centred in the main part, so no empty second line is left
    // under it.
    if (share)
        twoLines(p, k.pnlL, k.pnlR - 4, top, profitStyle, pos.profit.format(true),
                 text::mini(faint(c)), *share);
    else
        drawTextLine(p, QRectF(k.pnlL, top, k.pnlR - 4 - k.pnlL, DeskModel::kRowHeight),
                     Qt::AlignRight | Qt::AlignVCenter, profitStyle, pos.profit.format(true));

    // The two buttons.
    if (row.actions) {
        // The hover circle is drawn first so that the icon lies on top of it. Insets of 5 leave an
        // icon of 14 in the button's 24.
        for (DeskPart part : {DeskPart::modify, DeskPart::close}) {
            const QRectF b = deskButtonRect(r, part);
            if (hover == part) {
                p.setPen(Qt::NoPen);
                p.setBrush(withOpacity(on, 0.08));
                p.drawEllipse(b);
            }
            const QRectF icon = b.adjusted(5, 5, -5, -5);
            if (part == DeskPart::modify)
                paintEditIcon(p, icon, withOpacity(on, 0.6));
            else
                paintOvIcon(p, icon, OvIcon::close, QColor::fromRgba(kDeskRed));
        }
    }

    // The trailing stop the service runs, or the missing stop loss.
    if (const std::optional<QString> trailing = trailingText(pos)) {
        // This line lies below kRowHeight, so DeskRow::height() has to include it whenever either
        // case is drawn; otherwise it would fall on the next row. A trailing stop takes the place
        // of the missing stop loss warning.
        const qreal y = top + DeskModel::kRowHeight;
        paintShieldMark(p, QRectF(k.sideL + 3, y + 6, 12, 14), withOpacity(on, 0.6));
        const qreal w = std::max<qreal>(0, k.actionsR - k.sideL - 22);
        drawTextLine(p, QRectF(k.sideL + 22, y + 2, w, 22), Qt::AlignLeft | Qt::AlignVCenter,
                     text::caption(withOpacity(on, 0.6)),
                     *trailing + QStringLiteral(" · the stop follows the best price"));
    } else if (row.noStopLine) {
        const qreal y = top + DeskModel::kRowHeight;
        const QRectF button = deskButtonRect(r, DeskPart::protect);
        paintOvIcon(p, QRectF(k.sideL + 2, y + 6, 14, 14), OvIcon::warning,
                    QColor::fromRgba(kDeskAmber));
        // The text ends 8 before the button, and its width is held at 0 in a very narrow row.
        drawTextLine(
            p,
            QRectF(k.sideL + 22, y + 2, std::max<qreal>(0, button.left() - 8 - k.sideL - 22), 22),
            Qt::AlignLeft | Qt::AlignVCenter, text::caption(QColor::fromRgba(kDeskAmber)),
            QStringLiteral("No stop loss on this trade"));
        paintBox(p, button, 6,
                 hover == DeskPart::protect ? withOpacity(QColor::fromRgba(kDeskAmber), 0.12)
                                            : Qt::transparent,
                 withOpacity(QColor::fromRgba(kDeskAmber), 0.6));
        drawTextLine(p, button, Qt::AlignCenter, text::detailStrong(QColor::fromRgba(kDeskAmber)),
                     QStringLiteral("Protect"));
    }
    p.restore();
}

void DeskDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const {
    // The cast holds only while the view shows the DeskModel itself; a proxy model in between
    // would break it here and in sizeHint().
    const auto* model = static_cast<const DeskModel*>(index.model());
    // Hover is known only to a DeskListView parent; under any other parent the rows are painted
    // without it.
    const auto* view = dynamic_cast<const DeskListView*>(parent());
    paintDeskRow(*painter, option.rect, model->row(index.row()), OvContext::colors(),
                 view ? view->hoverPart(index.row()) : DeskPart::none);
}

QSize DeskDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    const auto* model = static_cast<const DeskModel*>(index.model());
    return QSize(200, model->row(index.row()).height());
}

DeskListView::DeskListView(DeskModel* model, QWidget* parent) : QListView(parent), m_model(model) {
    setObjectName(QStringLiteral("deskRows"));
    setModel(model);
    // setItemDelegate() does not take ownership, so the parent given here deletes the delegate. It
    // is also where paint() looks for the hovered part.
    setItemDelegate(new DeskDelegate(this));
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Qt's own selection stays off because the highlight is painted from DeskRow::selected.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows with an extra line are taller, so the view has to ask for each row's size.
    setUniformItemSizes(false);
    // Without tracking, move events arrive only while a button is held and the hover would not
    // follow the pointer.
    setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(QStringLiteral("Open positions"));
}

QRect DeskListView::partRect(int row, DeskPart part) const {
    if (row < 0 || row >= m_model->rowCount()) return {};
    const DeskRow& r = m_model->row(row);
    // A button the row does not show has no rectangle, in keeping with deskPartAt().
    if ((part == DeskPart::modify || part == DeskPart::close) && !r.actions) return {};
    if (part == DeskPart::protect && !r.noStopLine) return {};
    // In viewport coordinates, rounded outwards to whole pixels.
    return deskButtonRect(QRectF(visualRect(m_model->index(row))), part).toAlignedRect();
}

DeskPart DeskListView::partAt(const QPoint& at, int* row) const {
    // The pointer must not be null: it is written in either case, with -1 where there is no row.
    const QModelIndex index = indexAt(at);
    *row = index.isValid() ? index.row() : -1;
    if (*row < 0) return DeskPart::none;
    return deskPartAt(QRectF(visualRect(index)), m_model->row(*row), QPointF(at));
}

void DeskListView::setHover(int row, DeskPart part) {
    // The plain area of a row has no hover look of its own, so it counts as none and keeps the
    // arrow cursor.
    if (part == DeskPart::row) part = DeskPart::none;
    if (row == m_hoverRow && part == m_hoverPart) return;
    const int old = m_hoverRow;
    m_hoverRow = row;
    m_hoverPart = part;
    // The old row may have gone since it was hovered, hence the check against the current count.
    // When only the part changed, both rows are the same and this one update covers it.
    if (old >= 0 && old < m_model->rowCount()) update(m_model->index(old));
    if (row >= 0 && row != old) update(m_model->index(row));
    viewport()->setCursor(part == DeskPart::none ? Qt::ArrowCursor : Qt::PointingHandCursor);
}

bool DeskListView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        int row = -1;
        const DeskPart part = partAt(help->pos(), &row);
        if (part == DeskPart::modify || part == DeskPart::close) {
            // Passing the button's rectangle makes the tooltip close once the pointer leaves it.
            QToolTip::showText(
                help->globalPos(),
                part == DeskPart::modify ? QStringLiteral("Modify") : QStringLiteral("Close"),
                viewport(), partRect(row, part));
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        // True in both cases, so the base class does not handle the tooltip event again.
        return true;
    }
    return QListView::viewportEvent(event);
}

void DeskListView::mousePressEvent(QMouseEvent* event) {
    // Cleared for every mouse button, so a right press during a left one cancels it: the left
    // release then finds no row.
    m_pressPart = DeskPart::none;
    m_pressRow = -1;
    if (event->button() == Qt::LeftButton)
        m_pressPart = partAt(event->position().toPoint(), &m_pressRow);
    QListView::mousePressEvent(event);
}

void DeskListView::mouseMoveEvent(QMouseEvent* event) {
    int row = -1;
    const DeskPart part = partAt(event->position().toPoint(), &row);
    setHover(row, part);
    QListView::mouseMoveEvent(event);
}

void DeskListView::leaveEvent(QEvent* event) {
    setHover(-1, DeskPart::none);
    QListView::leaveEvent(event);
}

void DeskListView::mouseReleaseEvent(QMouseEvent* event) {
    // Taken and cleared before the base class runs, so one press can serve only one release.
    const int pressRow = m_pressRow;
    const DeskPart pressPart = m_pressPart;
    m_pressRow = -1;
    m_pressPart = DeskPart::none;
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || pressRow < 0) return;
    int row = -1;
    // Looked up afresh at the release point: a press on close that slides to modify or to another
    // row reports nothing.
    const DeskPart part = partAt(event->position().toPoint(), &row);
    // A press that ends where it began.
    if (row != pressRow || part != pressPart || part == DeskPart::none) return;
    // Nothing is read after this call, so the receiver may change the rows from within it.
    if (onPress) onPress(row, part);
}

}  // namespace ov
