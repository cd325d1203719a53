// What the trader does to one open position from the positions tab: the actions sheet, the
// jump to the chart or a new order, break even, the trailing stop, pinning and hiding.

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "core/formats.h"
#include "data/uiprefs.h"
#include "state/live.h"
#include "state/prefs.h"
#include "state/refresh.h"
#include "ui/common/detailgrid.h"
#include "ui/common/metrics.h"
#include "ui/common/ovbutton.h"
#include "ui/common/ovcontext.h"
#include "ui/common/ovinput.h"
#include "ui/common/ovlabel.h"
#include "ui/common/ovmenu.h"
#include "ui/common/ovpaint.h"
#include "ui/common/ovsheet.h"
#include "ui/common/ovtappable.h"
#include "ui/common/screentext.h"
#include "ui/common/sheetheader.h"
#include "ui/common/textroles.h"
#include "ui/common/toast.h"
#include "ui/deals/dealstab.h"
#include "ui/trade/aftertrade.h"
#include "ui/trade/dealsrules.h"
#include "ui/trade/modifysheet.h"
#include "ui/trade/ordersheet.h"
#include "ui/trade/partialsheet.h"

namespace ov {

namespace {

// One entry of the actions sheet: 50 high, an icon and its label; an entry of its own colour
// draws both in it, any other its icon in the secondary text colour.
class ActionRow : public OvTappable {
public:
    // The label is stored as the widget's text, which paintEvent reads back, and as the accessible
    // name, because the row is painted by hand and has no child label.
    ActionRow(const QString& label, OvIcon icon, bool down, std::function<void()> onTap)
        : OvTappable(false), m_icon(icon), m_down(down) {
        setText(label);
        setAccessibleName(label);
        setOnTap(std::move(onTap));
        setFixedHeight(50);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // The icon box is centred in the fixed height: (50 - 20) / 2 puts it 15 from the top. It spans
    // 4 to 24 across, so the label starting at 40 leaves a gap of 16.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const OvColors& c = OvContext::colors();
        // Opacity is set before anything is drawn, so a disabled row fades as a whole, hairline
        // included.
        if (!isEnabled()) p.setOpacity(0.5);
        // The hover fill goes down first because the icon and label are painted over it.
        if (underMouse() && isEnabled()) p.fillRect(rect(), c.raised);
        paintOvIcon(p, QRectF(4, (height() - 20) / 2.0, 20, 20), m_icon, m_down ? c.down : c.text2);
        drawTextLine(p, QRectF(rect()).adjusted(40, 0, -4, 0), Qt::AlignLeft | Qt::AlignVCenter,
                     text::lead(m_down ? c.down : c.text), text());
        p.fillRect(QRectF(0, height() - 1, width(), 1), c.hairline);
    }

private:
    OvIcon m_icon;
    bool m_down;
};

}  // namespace

// Builds the label, value and optional colour of each line in the details grid. Values the
// position may lack show a dash instead of dropping their line, so the grid keeps the same twelve
// entries. `now` is passed in, which makes the held time a function of the arguments alone.
QList<DetailItem> positionDetails(const Position& p, int d, const OvColors& c,
                                  const QDateTime& now) {
    const QString none = QStringLiteral("—");
    return {
        {QStringLiteral("Ticket"), QStringLiteral("#") + p.id, std::nullopt},
        {QStringLiteral("Order ID"), p.orderId ? QStringLiteral("#") + *p.orderId : none,
         std::nullopt},
        {QStringLiteral("Opened"), dateTimeText(p.openedAt), std::nullopt},
        {QStringLiteral("Held"),
         p.openedAt ? fmtHeld(std::chrono::milliseconds(p.openedAt->msecsTo(now))) : none,
         std::nullopt},
        {QStringLiteral("Entry"), fmtPrice(p.openPrice, d), std::nullopt},
        {QStringLiteral("Current"), p.currentPrice ? fmtPrice(*p.currentPrice, d) : none,
         std::nullopt},
        {QStringLiteral("Stop loss"), stopText(p, d, QString()).value_or(none),
         p.sl || p.trailing ? std::optional<QColor>(c.down) : std::nullopt},
        {QStringLiteral("Take profit"), p.tp ? fmtPrice(*p.tp, d) : none,
         p.tp ? std::optional<QColor>(c.up) : std::nullopt},
        {QStringLiteral("Swap"), p.swap.format(true), std::nullopt},
        {QStringLiteral("Commission"), costText(p.commission), std::nullopt},
        {QStringLiteral("Volume"), fmtLots(p.lots) + QStringLiteral(" lots"), std::nullopt},
        {QStringLiteral("P&L"), p.profit.format(true), pnlColor(c, p.profit)},
    };
}

// Builds the entries shared by the actions sheet and the context menu. Each `act` captures copies
// of what it needs and receives the tab as an argument instead of capturing `this`, so the caller
// can check that the tab still exists before running it. Counts, tickets and enabled flags are a
// snapshot of the moment of the call: a position that appears later is not added to a "Close all"
// entry already on screen.
QList<DealsTab::PositionAction> DealsTab::positionActions(const Position& position,
                                                          int digits) const {
    // With no scope, or before the preferences have a value, nothing counts as pinned and the
    // entry offers to pin.
    const QStringList pinned =
        m_scope ? vo(m_scope->read(prefsProvider)).value_or(UiPrefs()).pinned() : QStringList();
    const bool isPinned = pinned.contains(position.symbol);
    // Tickets are gathered from m_shown, so the bulk entries close and count the positions held
    // there. sameSide is a subset of sameSymbol, which the conditions further down rely on.
    QStringList sameSymbol, sameSide;
    for (const Position& p : m_shown)
        if (p.symbol == position.symbol) {
            sameSymbol << p.id;
            if (p.side == position.side) sameSide << p.id;
        }
    QList<PositionAction> list;
    // The closing entries are disabled while m_closing is set, so a second close cannot be started
    // from here during a running one.
    list << PositionAction{
        QStringLiteral("Close position  ") + position.profit.format(true), OvIcon::close, true,
        [position](DealsTab* t) { t->closeMany({position.id}, QStringLiteral("this position")); },
        !m_closing};
    list << PositionAction{QStringLiteral("Open chart"), OvIcon::candles, false,
                           [position](DealsTab* t) { t->openChart(position, false); }};
    list << PositionAction{
        QStringLiteral("Modify stop loss / take profit"), OvIcon::tune, false,
        [position, digits](DealsTab* t) { showModifySheet(t, position, digits); }};
    list << PositionAction{QStringLiteral("Move stop to break even"), OvIcon::alignCenter, false,
                           [position, digits](DealsTab* t) { t->breakEven(position, digits); }};
    list << PositionAction{QStringLiteral("Trailing stop…"), OvIcon::trendFlat, false,
                           [position](DealsTab* t) { t->trailing(position); }};
    list << PositionAction{QStringLiteral("Partial close…"), OvIcon::scissors, false,
                           [position](DealsTab* t) { showPartialCloseSheet(t, position); }};
    list << PositionAction{QStringLiteral("Trade ") + position.symbol, OvIcon::lineChart, false,
                           [position](DealsTab* t) { t->openChart(position, true); }};
    list << PositionAction{
        isPinned ? QStringLiteral("Unpin ") + position.symbol
                 : QStringLiteral("Pin ") + position.symbol + QStringLiteral(" to the top"),
        isPinned ? OvIcon::pinFilled : OvIcon::pin, false,
        [position](DealsTab* t) { t->togglePinned(position.symbol); }};
    list << PositionAction{
        QStringLiteral("Hide ") + position.symbol + QStringLiteral(" from this list"),
        OvIcon::eyeOff, false, [position](DealsTab* t) { t->toggleMuted(position.symbol); }};
    // With a single position on the symbol this entry would repeat "Close position", so it needs
    // at least two.
    if (sameSymbol.size() > 1)
        list << PositionAction{
            QStringLiteral("Close all ") + position.symbol + QStringLiteral(" (") +
                QString::number(sameSymbol.size()) + QLatin1Char(')'),
            OvIcon::clearAll, true,
            [sameSymbol, position](DealsTab* t) {
                t->closeMany(sameSymbol, QStringLiteral("all ") + position.symbol +
                                             QStringLiteral(" positions"));
            },
            !m_closing};
    // Offered when it differs from both other closing entries. With three positions on a symbol,
    // two of them buys, a buy gets "(3)" for the symbol and "(2)" for the buys; the lone sell gets
    // just the first. If the three are buys, sameSide equals sameSymbol and this entry is left
    // out.
    if (sameSide.size() > 1 && sameSide.size() < sameSymbol.size()) {
        const QString side =
            position.side == Side::buy ? QStringLiteral("buys") : QStringLiteral("sells");
        list << PositionAction{
            QStringLiteral("Close all ") + side + QStringLiteral(" on ") + position.symbol +
                QStringLiteral(" (") + QString::number(sameSide.size()) + QLatin1Char(')'),
            OvIcon::clearAll, true,
            [sameSide, position, side](DealsTab* t) {
                t->closeMany(sameSide,
                             QStringLiteral("all ") + position.symbol + QLatin1Char(' ') + side);
            },
            !m_closing};
    }
    // Enters select mode with this position already ticked. The contains check keeps a ticket from
    // being listed twice, and the rebuild comes last so that the rows reflect both changes.
    list << PositionAction{QStringLiteral("Select several positions…"), OvIcon::checklist, false,
                           [position](DealsTab* t) {
                               t->m_selectMode = true;
                               if (!t->m_selection.contains(position.id))
                                   t->m_selection.append(position.id);
                               t->rebuild();
                           }};
    return list;
}

// Shows the details and the entries of positionActions in a sheet. The builder captures copies and
// a guarded pointer to the tab, so it does not depend on the model row the position came from. The
// sheet's bool result is not used: the rows run the actions themselves.
void DealsTab::actions(const Position& position, int digits) {
    const QPointer<DealsTab> self(this);
    const QList<PositionAction> entries = positionActions(position, digits);
    // Taken once, so the "Held" time is the one at opening and does not tick while the sheet is
    // up.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const SheetBuilder<bool> builder = [=](const SheetRef<bool>& sheet) -> QWidget* {
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("PositionActions"));
        QVBoxLayout* column =
            sheetScaffold(
                content,
                (position.side == Side::buy ? QStringLiteral("Buy ") : QStringLiteral("Sell ")) +
                    fmtLots(position.lots) + QLatin1Char(' ') + position.symbol,
                insetSheet(6))
                .column;
        column->addWidget(
            new DetailGrid(positionDetails(position, digits, OvContext::colors(), now)));
        auto* rule = new QWidget;
        rule->setFixedHeight(1);
        // A plain QWidget paints no background of its own unless this is on; with it, the Window
        // colour of the palette becomes the line.
        rule->setAutoFillBackground(true);
        QPalette palette = rule->palette();
        palette.setColor(QPalette::Window, OvContext::colors().hairline);
        rule->setPalette(palette);
        column->addWidget(rule);
        // Each entry closes the sheet first, then acts from the tab.
        for (const PositionAction& entry : entries) {
            // `act` is copied into the handler because the handler outlives this loop. `self` is
            // tested after the sheet has closed, since the tab may be gone by the time of the
            // click.
            auto* row =
                new ActionRow(entry.label, entry.icon, entry.down, [sheet, self, act = entry.act] {
                    sheet.close(true);
                    if (self) act(self);
                });
            row->setEnabled(entry.enabled);
            column->addWidget(row);
        }
        return content;
    };
    showOvSheet<bool>(this, builder);
}

// Offers the entries of positionActions as a context menu at the given global position. Read-only
// lists, select mode, rows out of range and pending orders get no menu.
void DealsTab::rowMenu(int row, QPoint globalPos) {
    if (m_readOnly || m_selectMode || row < 0 || row >= m_model->rowCount()) return;
    const DealRow& r = m_model->row(row);
    if (!r.position) return;
    const QList<PositionAction> entries = positionActions(*r.position, r.digits);
    QList<OvMenuEntry> menu;
    // The menu is filled in the order of `entries`, one item for each, so the index chosen below
    // can be used directly on `entries`.
    for (const PositionAction& entry : entries) {
        OvMenuEntry item{entry.label, entry.icon, {}, entry.enabled};
        if (entry.down) item.colour = [](const OvColors& c) { return c.down; };
        menu << item;
    }
    const QPointer<DealsTab> self(this);
    // The tab may be destroyed or its rows replaced while the menu is open. For that reason `self`
    // is checked afterwards and nothing below touches `r` again; `entries` holds its own copies.
    const std::optional<int> chosen = chooseFromMenu(this, globalPos, menu);
    if (chosen && self && entries[*chosen].enabled) entries[*chosen].act(self);
}

// Runs the action of a swipe pane, under the same conditions as rowMenu.
void DealsTab::swiped(int row, SwipeAction action) {
    if (m_readOnly || m_selectMode || row < 0 || row >= m_model->rowCount()) return;
    const DealRow& r = m_model->row(row);
    if (!r.position) return;
    // A copy, so the position stays valid even if an action causes the model to replace the row
    // that `r` refers to.
    const Position p = *r.position;
    switch (action) {
        case SwipeAction::pin:
            togglePinned(p.symbol);
            break;
        case SwipeAction::hide:
            toggleMuted(p.symbol);
            break;
        case SwipeAction::modify:
            showModifySheet(this, p, r.digits);
            break;
        case SwipeAction::partial:
            showPartialCloseSheet(this, p);
            break;
        case SwipeAction::close:
            closeMany({p.id}, QStringLiteral("this position"));
            break;
        case SwipeAction::none:
            break;
    }
}

// Switches to the chart of the position's instrument and, with `trade`, opens an order sheet for
// it. A negative instrument id means it is not known; the symbol is then looked up among the
// quotes, and if no quote matches nothing happens, not even the tab change.
void DealsTab::openChart(const Position& position, bool trade) {
    qint64 id = position.instrumentId;
    if (id < 0) {
        for (const Quote& q : vo(m_scope->read(quotesProvider)).value_or(QList<Quote>()))
            if (q.symbol == position.symbol) id = q.id;
    }
    if (id < 0) return;
    // The chart's symbol is set before the tab changes, so the new tab does not first come up with
    // the previous symbol selected.
    m_scope->notifier(chartSymbolProvider).set(id);
    m_scope->notifier(tabProvider).set(1);
    if (trade) showOrderSheet(this, id);
}

// Moves the stop to the entry price if the position is ahead after costs. The position is taken by
// value because a coroutine's reference parameters could dangle once it suspends.
QCoro::Task<> DealsTab::breakEven(Position position, int digits) {
    // Summed in minor units, with commission counted as a positive cost. Profit 500, swap -120 and
    // commission 400 give -20: the move is refused with the second message, since the profit
    // itself is above zero. A net of exactly 0 is refused too.
    const qint64 net =
        position.profit.minor() + position.swap.minor() - position.commission.minor();
    if (net <= 0) {
        toast(this,
              position.profit.minor() <= 0
                  ? QStringLiteral("Move into profit first, or a stop at your entry fires straight "
                                   "away.")
                  : QStringLiteral("Still behind once commission and swap are counted."),
              true);
        co_return;
    }
    // The take profit stays where it is.
    QCoro::Task<> settling = settle(
        m_scope->read(repoProvider)->modifyPosition(position.id, position.openPrice, position.tp),
        QStringLiteral("Stop moved to ") + fmtPrice(position.openPrice, digits));
    co_await std::move(settling);
}

// Sends a request through awaitTrade, with `done` as the text for success. The Outcome is dropped,
// so breakEven and trailing finish the same way whether or not the request failed.
QCoro::Task<> DealsTab::settle(QCoro::Task<> request, QString done) {
    QCoro::Task<Outcome> sending = awaitTrade(
        std::move(request), *m_scope, {.on = this, .errorSound = ErrorSound::none, .done = done});
    co_await std::move(sending);
}

// Asks for a distance and sends it. The sheet answers with one number: above 0 is the distance in
// points, 0 turns trailing off, and below 0 means no usable input. No answer at all also ends it
// without a request.
QCoro::Task<> DealsTab::trailing(Position position) {
    const QPointer<DealsTab> self(this);
    Scope* scope = m_scope;
    const SheetBuilder<double> builder = [position](const SheetRef<double>& sheet) -> QWidget* {
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("TrailingSheet"));
        QVBoxLayout* column =
            sheetScaffold(content, QStringLiteral("Trailing stop · ") + position.symbol,
                          insetSheet(kBodyGap))
                .column;
        auto* field = new QLineEdit;
        field->setObjectName(QStringLiteral("trailingPoints"));
        // Digits alone are accepted, so a sign or decimal point cannot be typed and a typed number
        // is never negative. That leaves -1 free as the marker for unusable input.
        field->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), field));
        QFont font = field->font();
        font.setPixelSize(20);
        font.setWeight(QFont::DemiBold);
        field->setFont(font);
        column->addWidget(
            ovInput(field, {{}, QStringLiteral("Distance in points"), nullptr, nullptr}));
        auto* note = new OvLabel(
            QStringLiteral(
                "The stop follows this far behind the best price reached and never "
                "moves back. It runs on our servers, so it keeps working when the app is "
                "closed."),
            [](const OvColors& c) { return text::note(c.text2); });
        note->setWordWrap(true);
        column->addWidget(note);
        // "250" closes with 250. An empty field fails to parse and closes with -1, so nothing is
        // sent. "0" has the same effect as the button that turns trailing off.
        column->addWidget(new OvButton(QStringLiteral("Set trailing stop"), [sheet, field] {
            bool ok = false;
            const double points = field->text().trimmed().toDouble(&ok);
            sheet.close(ok ? points : -1);
        }));
        column->addWidget(new OvButton(
            QStringLiteral("Turn trailing off"), [sheet] { sheet.close(0); }, BtnKind::ghost));
        if (OvSheet* shown = sheet.sheet()) shown->focusWhenShown(field);
        return content;
    };
    QCoro::Task<std::optional<double>> asking = showOvSheet<double>(this, builder);
    const std::optional<double> distance = co_await std::move(asking);
    // `self` must be tested before settle, a member function, is called: the tab can be destroyed
    // while the sheet waits for an answer.
    if (!distance || *distance < 0 || !self) co_return;
    const bool off = *distance == 0;
    // Turning off sends no value for both arguments; otherwise both are given.
    QCoro::Task<> settling =
        settle(scope->read(repoProvider)
                   ->setTrailing(position.id, off ? std::nullopt : distance,
                                 off ? std::nullopt : std::optional<double>(10.0)),
               off ? QStringLiteral("Trailing stop off")
                   : QStringLiteral("Trailing ") + QString::number(*distance, 'f', 0) +
                         QStringLiteral(" points behind"));
    co_await std::move(settling);
}

// The change goes to the preferences, the same place positionActions reads the pinned symbols
// from, so no copy is kept here. Pinning is by symbol and so covers each position on it.
void DealsTab::togglePinned(const QString& symbol) {
    m_scope->notifier(prefsProvider).togglePinned(symbol);
}

void DealsTab::toggleMuted(const QString& symbol) {
    m_scope->notifier(prefsProvider).toggleMuted(symbol);
}

}  // namespace ov
