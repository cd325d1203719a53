/*
 * Carries a finished watch view onto the screen and turns input back into row callbacks.
 * WatchModel holds the view and its quotes, and show() swaps them together after checking whether
 * the items kept their places. WatchDelegate reads the model directly and hands rows to painting
 * functions that take all they need as arguments; for a quote row, watchRowLayout() first decides
 * what fits and paintWatchRow() then draws at those positions. WatchListView follows a press from
 * down to up to tell a tap from a hold, and reports either through onTap and onLongPress.
 */
#include "ui/assets/watchmodel.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVarLengthArray>

#include <algorithm>
#include <tuple>

#include "core/formats.h"
#include "core/theme/ovtext.h"
#include "ui/assets/symbolterms.h"
#include "ui/common/ovcontext.h"
#include "ui/common/ovicon.h"
#include "ui/common/oviconbutton.h"
#include "ui/common/ovpaint.h"
#include "ui/common/pill.h"
#include "ui/common/pipprice.h"
#include "ui/common/sparkpainter.h"
#include "ui/common/textroles.h"

namespace ov {

namespace {

// Columns are laid out from the right: a margin of 16, the ask, a gap of 6, the bid. In a row 360
// wide the ask spans 262 to 344 and the bid 174 to 256.
constexpr qreal kSide = 16;
constexpr qreal kPriceColumn = 82;
constexpr qreal kPriceGap = 6;
constexpr qreal kSparkWidth = 48;
constexpr qreal kSparkGap = 8;

// The left column's least width beside a sparkline: room for the day's change, whole.
qreal dayChangeRoom() {
    // Measured from a sample text and not fixed in pixels, so the limit follows the font in use.
    return textWidth(text::captionStrong(QColor()), QStringLiteral("today \u22120.00%")) + 2;
}

}  // namespace

// A flat list: an index that is itself a row has no children.
int WatchModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_view.items.size());
}

QVariant WatchModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_view.items.size()) return {};
    const WatchItem& it = m_view.items[index.row()];
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        // The kind has to be tested before the quote is looked up, since a header's quote index is
        // -1.
        if (it.kind == WatchItem::Kind::header) return it.title;
        return m_quotes[it.quote].symbol;
    }
    return {};
}

int WatchModel::rowHeight(int row) const {
    if (m_view.items[row].kind == WatchItem::Kind::header) return kHeaderHeight;
    return m_compact ? kCompactRowHeight : kRowHeight;
}

// The comparison comes before anything is moved, because samePlace() needs the old and the new
// lists side by side. Compact mode counts as a change of place, as it alters the row heights,
// while stale affects colours alone and is left out of the test. The item counts are compared
// first so that the loop cannot run past the old items.
void WatchModel::show(WatchView view, QList<Quote> quotes, bool compact, bool stale) {
    bool same = compact == m_compact && view.items.size() == m_view.items.size();
    for (qsizetype i = 0; same && i < view.items.size(); ++i)
        same = view.items[i].samePlace(m_view.items[i], quotes, m_quotes);
    // View and quotes are replaced in one step, as the items index into the quotes. The lambda
    // refers to this function's parameters, so it has to run before show() returns.
    replaceRows(same, [&] {
        m_view = std::move(view);
        m_quotes = std::move(quotes);
        m_compact = compact;
        m_stale = stale;
    });
}

// Draws separate segments in place of one joined path: n points give n - 1 lines, and no joins
// have to be worked out. Up to 64 lines fit in the array without a heap allocation. It draws from
// the painter's origin, so the caller translates first.
void paintSparkFast(QPainter& p, const QSizeF& size, const QList<double>& values,
                    const QColor& colour) {
    const QList<QPointF> points = SparkPainter(values, colour).points(size);
    if (points.size() < 2) return;
    QVarLengthArray<QLineF, 64> lines;
    for (qsizetype i = 1; i < points.size(); ++i) lines.append(QLineF(points[i - 1], points[i]));
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, 1.4, Qt::SolidLine, Qt::FlatCap));
    p.drawLines(lines.constData(), int(lines.size()));
    p.restore();
}

// The count follows the measured width of the title, so both need the same text style. With the
// row starting at 0 the chevron spans 16 to 28, the title starts at 36 and the count comes 8
// pixels after the title's end. The 2 extra pixels in the title's box absorb rounding in the
// measurement.
void paintWatchHeader(QPainter& p, const QRectF& r, const WatchItem& item, const OvColors& c) {
    p.fillRect(r, c.surface);
    const QRectF chevron(r.left() + kSide, r.center().y() - 6, 12, 12);
    paintOvIcon(p, chevron, item.collapsed ? OvIcon::chevronRightMarket : OvIcon::chevronDownMarket,
                c.text2);
    const OvText title = text::tinyBold.tracked(1.1)(c.text2);
    const qreal x = chevron.right() + 8;
    const qreal w = textWidth(title, item.title);
    drawTextLine(p, QRectF(x, r.top(), std::min(w + 2, r.right() - x), r.height()),
                 Qt::AlignLeft | Qt::AlignVCenter, title, item.title);
    const OvText count = text::miniStrong(c.muted);
    drawTextLine(p, QRectF(x + w + 8, r.top(), 60, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                 count, QString::number(item.count));
}

// Works out the row without painting. The price columns are fixed, the left column gets the rest,
// and the sparkline is placed before the symbol and pills because it decides where the left column
// ends.
WatchRowLayout watchRowLayout(const QRectF& r, const WatchItem& item, const Quote& q, bool compact,
                              const OvColors& c) {
    WatchRowLayout out;
    out.ask = QRectF(r.right() - kSide - kPriceColumn, r.top(), kPriceColumn, r.height());
    out.bid = QRectF(out.ask.left() - kPriceGap - kPriceColumn, r.top(), kPriceColumn, r.height());
    out.left = r.left() + kSide;
    const bool description = !compact && !q.description.isEmpty();
    // Heights of the text block: 20 for the symbol line, 2 between and 16 for the day's change
    // make 38, and a description adds 18. paintWatchRow() steps down by the same 22 and 18, so the
    // numbers have to change together for the block to stay centred.
    const qreal lines = description ? 56 : 38;
    const qreal y = r.top() + (r.height() - lines) / 2;
    qreal x = out.left;
    if (item.hidden || item.favourite) {
        out.marker = QRectF(x, y + 3, 14, 14);
        x += 14 + 6;
    }

    QList<WatchRowLayout::Tag> tags;
    if (q.closeOnly())
        tags.append({QStringLiteral("CLOSE ONLY"), kPausedColour, kPausedBackground, {}});
    if (q.disabled())
        tags.append({QStringLiteral("DISABLED"), kPausedColour, kPausedBackground, {}});
    // Splits the list: tags before this index are trade-mode pills, those from it on are the
    // spread and the open count, which may be dropped to keep the symbol whole.
    const int paused = int(tags.size());
    tags.append(
        {QString::number(q.spreadPoints()) + QStringLiteral(" pts"), c.text2, c.raised, {}});
    if (item.open > 0)
        tags.append({QString::number(item.open) + QStringLiteral(" open"), c.text, c.raised, {}});

    const OvText symbolStyle = text::rowStrong(c.text);
    const qreal full = textWidth(symbolStyle, q.symbol) + 1;
    // Beside the trade-mode pill the symbol gets as narrow as three letters and an ellipsis.
    const qreal leastForMode =
        q.symbol.size() <= 4 ? full : textWidth(symbolStyle, q.symbol.left(3) + QChar(0x2026)) + 1;
    // What fits up to `end`: the trade-mode pills beside the symbol at its narrowest, then the
    // symbol whole, then the open count and the spread beside it. Those two are left out
    // before the symbol is cut.
    struct Fit {
        QList<int> kept;  // indices into tags, in order
        qreal used = 0;   // the kept pills' width, gaps included
        int modes = 0;
        bool whole = false;
        // Tuples compare from left to right: more trade-mode pills beat a whole symbol, which
        // beats a larger number of pills.
        std::tuple<int, bool, qsizetype> rank() const { return {modes, whole, kept.size()}; }
    };
    // Includes the gap of 6 before the pill, so widths can simply be added up.
    const auto width = [&](int i) { return 6 + pillSize(tags[i].text).width(); };
    // Depends on the end position alone, which lets the two possible sparkline places be tried
    // before one is chosen. With x = 16, a symbol of 60 and an end of 140, an open count of 55
    // fits at 131; the spread of 50 would then need 181 and is dropped.
    const auto fitting = [&](qreal end) {
        Fit fit;
        for (int i = 0; i < paused; ++i) {
            if (x + leastForMode + fit.used + width(i) > end) break;
            fit.used += width(i);
            fit.kept << i;
            ++fit.modes;
        }
        fit.whole = x + full + fit.used <= end;
        // As long as the symbol is cut or a trade-mode pill is missing, the optional pills get no
        // room.
        if (!fit.whole || fit.modes < paused) return fit;
        // Runs backwards so that the open count is offered room before the spread. A pill that
        // does not fit is skipped and the next one is still tried.
        for (int i = int(tags.size()) - 1; i >= paused; --i)
            if (x + full + fit.used + width(i) <= end) {
                fit.used += width(i);
                fit.kept << i;
            }
        // The loop above appended in reverse; sorting brings the pills back into their drawing
        // order.
        std::sort(fit.kept.begin(), fit.kept.end());
        return fit;
    };

    // The bid is drawn at the right of its column: what the price leaves free is the left
    // column's.
    const qreal bidWidth =
        std::min(kPriceColumn, pipPriceWidth(fmtPrice(q.bid, q.digits), compact ? 17 : 18));
    const qreal bidLeft = out.bid.right() - bidWidth;
    // The sparkline sits before the bid column, or closer to the price where that keeps more
    // in view, when the left column keeps the day's change and the trade-mode pill beside it.
    const auto sparkAt = [&](qreal right) {
        return QRectF(right - kSparkWidth, r.center().y() - 13, kSparkWidth, 26);
    };
    // Without trade-mode pills the second test holds by itself, and the room for the day's change
    // decides alone.
    const auto fits = [&](const QRectF& spark) {
        const qreal end = spark.left() - kSparkGap;
        return end - out.left >= dayChangeRoom() && fitting(end).modes >= paused;
    };
    // With the bid column from 174 to 256 and a price 60 wide, the price starts at 196. The
    // aligned sparkline spans 122 to 170 and the close one 140 to 188, which gives the left column
    // 18 more pixels. On equal rank the aligned place wins, so sparklines line up from row to row.
    const QRectF aligned = sparkAt(out.bid.left() - 4), close = sparkAt(bidLeft - kSparkGap);
    if (fits(aligned) &&
        fitting(aligned.left() - kSparkGap).rank() >= fitting(close.left() - kSparkGap).rank())
        out.spark = aligned;
    else if (fits(close))
        out.spark = close;
    // Without a sparkline the left column runs on to 8 pixels before the price.
    out.leftEnd = out.spark ? out.spark->left() - kSparkGap : bidLeft - kSparkGap;

    const Fit fit = fitting(out.leftEnd);
    QList<WatchRowLayout::Tag> shown;
    for (int i : fit.kept) shown << tags[i];
    tags = std::move(shown);
    // The room for the kept pills is taken off first, so the symbol is shortened and the pills
    // still end by leftEnd. The lower bound of 0 covers a row too narrow for either.
    const qreal symbolWidth = std::max<qreal>(0, std::min(full, out.leftEnd - x - fit.used));
    out.symbol = QRectF(x, y, symbolWidth, 20);
    out.symbolText =
        QFontMetricsF(symbolStyle.font).elidedText(q.symbol, Qt::ElideRight, symbolWidth);
    x += symbolWidth;
    for (WatchRowLayout::Tag& t : tags) {
        const QSizeF size = pillSize(t.text);
        x += 6;
        t.box = QRectF(QPointF(x, y + (20 - size.height()) / 2), size);
        x += size.width();
    }
    out.tags = std::move(tags);
    return out;
}

// Draws at the positions watchRowLayout() returns and must pass it the same row, compact flag and
// colours, or text and pills would not match their boxes.
void paintWatchRow(QPainter& p, const QRectF& r, const WatchItem& item, const Quote& q,
                   bool compact, const OvColors& c, bool stale) {
    // Hairline under the row.
    p.fillRect(QRectF(r.left(), r.bottom() - 1, r.width(), 1), c.hairline);
    const WatchRowLayout at = watchRowLayout(r, item, q, compact, c);

    // Right column: bid and ask in the tick colour (muted while they are not live), the session
    // range under them.
    const QColor tick = stale ? c.muted : tickColour(c, q);
    const qreal priceSize = compact ? 17 : 18;
    const QString range = compact ? QString() : sessionRangeText(q);
    // With a session range below, the prices move up to 12 pixels from the top; otherwise their 26
    // pixels are centred in the row.
    const qreal priceTop = range.isEmpty() ? r.center().y() - 13 : r.top() + 12;
    paintPipPrice(p, QRectF(at.bid.left(), priceTop, at.bid.width(), 26), fmtPrice(q.bid, q.digits),
                  tick, priceSize);
    paintPipPrice(p, QRectF(at.ask.left(), priceTop, at.ask.width(), 26), fmtPrice(q.ask, q.digits),
                  tick, priceSize);
    if (!range.isEmpty())
        drawTextLine(
            p, QRectF(at.bid.left() - 40, priceTop + 28, at.ask.right() - at.bid.left() + 40, 16),
            Qt::AlignRight | Qt::AlignVCenter, text::mini(c.text2), range);

    // Sparkline in the trend colour.
    const QColor trend = trendColour(c, q);
    if (at.spark) {
        p.save();
        // paintSparkFast() draws from the origin, so the painter is moved to the sparkline's
        // corner and restored afterwards.
        p.translate(at.spark->topLeft());
        paintSparkFast(p, at.spark->size(), q.spark, trend);
        p.restore();
    }

    // Left column.
    if (!at.marker.isEmpty()) {
        // A symbol that is both hidden and a favourite shows the crossed eye, as there is room for
        // one marker.
        if (item.hidden)
            paintOvIcon(p, at.marker, OvIcon::eyeOff, c.text2);
        else
            paintOvIcon(p, at.marker, OvIcon::starFilled, c.accent);
    }
    const OvText symbolStyle = text::rowStrong(c.text);
    p.setFont(symbolStyle.font);
    p.setPen(symbolStyle.color);
    // The layout has already shortened this text to its box, so it is drawn as it stands.
    p.drawText(at.symbol, int(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine),
               at.symbolText);
    for (const WatchRowLayout::Tag& t : at.tags)
        paintPill(p, t.box.topLeft(), t.text, t.colour, t.background);
    const bool description = !compact && !q.description.isEmpty();
    qreal y = at.symbol.top() + 22;
    if (description) {
        drawTextLine(p, QRectF(at.left, y, at.leftEnd - at.left, 16),
                     Qt::AlignLeft | Qt::AlignVCenter, text::caption(c.text2), q.description);
        y += 18;
    }
    // The trend colour is used only with a known day change. trendColour() would otherwise answer
    // from the spark values and tint the dash.
    drawTextLine(p, QRectF(at.left, y, at.leftEnd - at.left, 16), Qt::AlignLeft | Qt::AlignVCenter,
                 text::captionStrong(stale         ? c.muted
                                     : q.changePct ? trend
                                                   : c.text2),
                 dayChangeText(q));
}

void WatchDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const {
    // The cast relies on the view showing a WatchModel directly; a proxy model in between would
    // make it invalid.
    const auto* model = static_cast<const WatchModel*>(index.model());
    const WatchItem& item = model->item(index.row());
    const OvColors& c = OvContext::colors();
    if (item.kind == WatchItem::Kind::header)
        paintWatchHeader(*painter, option.rect, item, c);
    else
        paintWatchRow(*painter, option.rect, item, model->quoteAt(index.row()), model->compact(), c,
                      model->stale());
    if (option.state & QStyle::State_HasFocus && option.state & QStyle::State_Selected)
        paintFocusRing(*painter, QRectF(option.rect).adjusted(2, 2, -2, -2), 6);
}

QSize WatchDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    const auto* model = static_cast<const WatchModel*>(index.model());
    return QSize(200, model->rowHeight(index.row()));
}

// The hold callback checks m_pressRow because a drag off the row or a release resets it to -1.
WatchListView::WatchListView(WatchModel* model, QWidget* parent)
    : QListView(parent), m_hold(this, [this] {
        if (m_pressRow >= 0 && onLongPress) onLongPress(m_pressRow);
    }) {
    setModel(model);
    // setItemDelegate() does not take ownership, so the view is given as the parent that deletes
    // the delegate.
    setItemDelegate(new WatchDelegate(this));
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Without tracking, move events arrive only while a button is down, which is what
    // mouseMoveEvent() is written for.
    setMouseTracking(false);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(QStringLiteral("Symbols"));
}

// Anything but a left press on a row stores -1, meaning no press to follow. The held flag is
// cleared here because the release after a long press still needs it; left set, it would swallow
// the next tap.
void WatchListView::mousePressEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    m_pressRow = event->button() == Qt::LeftButton && index.isValid() ? index.row() : -1;
    m_hold.clearHeld();
    if (m_pressRow >= 0) m_hold.start();
    QListView::mousePressEvent(event);
}

void WatchListView::mouseMoveEvent(QMouseEvent* event) {
    // Dragging off the row cancels the press.
    if (m_pressRow >= 0 && indexAt(event->position().toPoint()).row() != m_pressRow) {
        // Over empty space indexAt() gives row -1, so leaving the rows altogether cancels as well.
        // With m_pressRow at -1, moving back does not revive the press.
        m_hold.stop();
        m_pressRow = -1;
    }
    QListView::mouseMoveEvent(event);
}

// The row is copied and the press reset before anything else runs, and onTap comes last, so a
// callback that rebuilds the list finds the view done with the event. A release after a long press
// is not a tap, nor is one on a different row.
void WatchListView::mouseReleaseEvent(QMouseEvent* event) {
    m_hold.stop();
    const int row = m_pressRow;
    m_pressRow = -1;
    QListView::mouseReleaseEvent(event);
    if (row < 0 || m_hold.held() || event->button() != Qt::LeftButton) return;
    if (indexAt(event->position().toPoint()).row() == row && onTap) onTap(row);
}

// Gives a context menu request the same result as a long press. The event is accepted even off the
// rows, so it does not go on to the parent widget.
void WatchListView::contextMenuEvent(QContextMenuEvent* event) {
    const QModelIndex index = indexAt(event->pos());
    if (index.isValid() && onLongPress) onLongPress(index.row());
    event->accept();
}

// Enter and Space act as a tap on the current row and are not passed on. With no current row or no
// callback they reach QListView like other keys.
void WatchListView::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
         event->key() == Qt::Key_Space) &&
        currentIndex().isValid() && onTap) {
        onTap(currentIndex().row());
        return;
    }
    QListView::keyPressEvent(event);
}

}  // namespace ov
