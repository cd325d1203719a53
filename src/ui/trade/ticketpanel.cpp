/*
 * Draws the order ticket and turns its input into one market or pending order, hosted by a sheet
 * that follows the live quote and session. Input changes a member and then calls refresh(), which
 * redraws the ticket from those members. An order passes through market() or pending(), which
 * check it and settle any confirmation, then send(), which blocks further orders until the request
 * ends. These are coroutines, so the ticket may be deleted while they wait: they hold a QPointer
 * and copies, and test the pointer before touching members again. The sheet body builds the ticket
 * once the instrument has a quote and drops it when the quote disappears.
 */
#include "ui/trade/ticketpanel.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

#include "core/formats.h"
#include "core/sounds.h"
#include "state/live.h"
#include "state/prefs.h"
#include "state/refresh.h"
#include "state/session.h"
#include "state/volumerules.h"
#include "ui/common/metrics.h"
#include "ui/common/ovbutton.h"
#include "ui/common/ovcontext.h"
#include "ui/common/ovinput.h"
#include "ui/common/ovlabel.h"
#include "ui/common/ovpaint.h"
#include "ui/common/ovsheet.h"
#include "ui/common/scopeof.h"
#include "ui/common/screentext.h"
#include "ui/common/sheetheader.h"
#include "ui/common/spinner.h"
#include "ui/common/textroles.h"
#include "ui/common/toast.h"
#include "ui/trade/aftertrade.h"
#include "ui/trade/modifysheet.h"
#include "ui/trade/tradewidgets.h"

namespace ov {

namespace {

QString lotsText(int lotsC) {
    return fmtLots(lotsC / 100.0);
}

}  // namespace

QString orderKindLabel(OrderKind kind) {
    switch (kind) {
        case OrderKind::market:
            return QStringLiteral("Market");
        case OrderKind::buyLimit:
            return QStringLiteral("Buy Limit");
        case OrderKind::sellLimit:
            return QStringLiteral("Sell Limit");
        case OrderKind::buyStop:
            return QStringLiteral("Buy Stop");
        case OrderKind::sellStop:
            return QStringLiteral("Sell Stop");
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // when a new kind is left out.
    return QString();
}

// Market answers false although it has no side of its own, so callers ask this only once they know
// the order is pending.
bool isBuyKind(OrderKind kind) {
    return kind == OrderKind::buyLimit || kind == OrderKind::buyStop;
}

// Together with isBuyKind() this splits a pending kind into the two values the request needs:
// sellStop is neither buy nor limit, so it goes out as side sell, type "stop".
bool isLimitKind(OrderKind kind) {
    return kind == OrderKind::buyLimit || kind == OrderKind::sellLimit;
}

// Builds every widget first and fills them last: refresh() touches nearly all of them, so it must
// not run before they exist. The scope is kept by reference and has to outlive the panel.
TicketPanel::TicketPanel(Scope& scope, const Quote& quote, bool readOnly, OrderKind kind,
                         std::function<void()> onDone, QWidget* parent)
    : QWidget(parent)
    , m_scope(scope)
    , m_quote(quote)
    , m_readOnly(readOnly)
    , m_onDone(std::move(onDone)) {
    setObjectName(QStringLiteral("TicketPanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 16);
    column->setSpacing(10);

    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    m_kindBtn = new TradeBox(
        TradeBox::Look::menu, [this] { openKindMenu(); }, this);
    m_kindBtn->setToolTip(QStringLiteral("Order type"));
    top->addWidget(m_kindBtn);
    auto* minus = new TradeBox(
        TradeBox::Look::minus, [this] { step(-1); }, this);
    minus->setAccessibleName(QStringLiteral("Decrease volume"));
    minus->setToolTip(QStringLiteral("Decrease volume"));
    m_lotsBtn = new TradeBox(
        TradeBox::Look::value, [this] { editLots(); }, this);
    m_lotsBtn->setObjectName(QStringLiteral("ticketLots"));
    auto* plus = new TradeBox(
        TradeBox::Look::plus, [this] { step(+1); }, this);
    plus->setAccessibleName(QStringLiteral("Increase volume"));
    plus->setToolTip(QStringLiteral("Increase volume"));
    top->addWidget(minus);
    top->addWidget(m_lotsBtn, 1);
    top->addWidget(plus);
    m_toggle = new TradeBox(
        TradeBox::Look::toggle,
        [this] {
            // Switching the levels off hides the two fields but keeps their text. levels() ignores
            // that text while the switch is off, and it comes back when the switch is turned on
            // again.
            m_levelsOn = !m_levelsOn;
            refresh();
        },
        this);
    m_toggle->setTexts(QStringLiteral("SL / TP"));
    top->addWidget(m_toggle);
    column->addLayout(top);

    m_price = new QLineEdit;
    m_price->setObjectName(QStringLiteral("ticketPrice"));
    m_price->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    m_priceBox = new QWidget(this);
    auto* priceColumn = new QVBoxLayout(m_priceBox);
    priceColumn->setContentsMargins(0, 0, 0, 0);
    priceColumn->setSpacing(6);
    m_priceLabel = new OvLabel(
        QString(), [](const OvColors& c) { return text::label(c.text2); }, m_priceBox);
    priceColumn->addWidget(m_priceLabel);
    priceColumn->addWidget(ovInput(m_price));
    column->addWidget(m_priceBox);

    m_levelsBox = new QWidget(this);
    auto* lv = new QHBoxLayout(m_levelsBox);
    lv->setContentsMargins(0, 0, 0, 0);
    lv->setSpacing(10);
    m_sl = new QLineEdit;
    m_tp = new QLineEdit;
    m_sl->setObjectName(QStringLiteral("ticketSl"));
    m_tp->setObjectName(QStringLiteral("ticketTp"));
    m_sl->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    m_tp->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    lv->addWidget(ovInput(m_sl, {QString(), QStringLiteral("Stop loss")}), 1);
    lv->addWidget(ovInput(m_tp, {QString(), QStringLiteral("Take profit")}), 1);
    column->addWidget(m_levelsBox);

    m_sideRow = new QWidget(this);
    auto* sides = new QHBoxLayout(m_sideRow);
    sides->setContentsMargins(0, 0, 0, 0);
    sides->setSpacing(8);
    m_sell = new SideButton(
        Side::sell, [this] { market(Side::sell); }, m_sideRow);
    m_buy = new SideButton(
        Side::buy, [this] { market(Side::buy); }, m_sideRow);
    m_sell->setObjectName(QStringLiteral("ticketSell"));
    m_buy->setObjectName(QStringLiteral("ticketBuy"));
    column->addWidget(m_sideRow);
    // The chip is a child of the row but not in its layout, because it overlaps both buttons;
    // placeSpread() positions it by hand.
    m_spread = new OvLabel(
        QString(), [](const OvColors& c) { return text::detailStrong(c.text2); }, m_sideRow);
    m_spread->setAlignment(Qt::AlignCenter);
    // Mouse events pass through the chip to the button beneath it, so it leaves no dead spot in
    // the middle of the row.
    m_spread->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Installed after the chip is created, since the filter leads to placeSpread(), which uses it.
    m_sell->installEventFilter(this);
    m_buy->installEventFilter(this);

    m_place = new SideButton(
        Side::buy, [this] { pending(); }, this);
    m_place->setObjectName(QStringLiteral("ticketPlace"));
    column->addWidget(m_place);

    // Until the preferences have a value the defaults apply. The side order is read once here, so
    // a later change shows only in a new ticket; refresh() and placeSpread() rely on m_buyLeft
    // matching the layout built below.
    const UiPrefs prefs =
        m_scope.read(prefsProvider).hasValue() ? m_scope.read(prefsProvider).value() : UiPrefs();
    m_buyLeft = prefs.buyLeft();
    if (m_buyLeft) {
        sides->addWidget(m_buy, 1);
        sides->addWidget(m_sell, 1);
    } else {
        sides->addWidget(m_sell, 1);
        sides->addWidget(m_buy, 1);
    }
    m_kind = OrderKind::market;
    // A pending kind goes through setKind() so that the price field gets its starting price too; a
    // market order has no price to fill in. Both branches end in refresh().
    if (kind != OrderKind::market)
        setKind(kind);
    else
        refresh();
}

OvTappable* TicketPanel::buyButton() const {
    return m_buy;
}

OvTappable* TicketPanel::sellButton() const {
    return m_sell;
}

OvTappable* TicketPanel::placeButton() const {
    return m_place;
}

OvTappable* TicketPanel::levelsToggle() const {
    return m_toggle;
}

OvTappable* TicketPanel::lotsButton() const {
    return m_lotsBtn;
}

OvTappable* TicketPanel::kindButton() const {
    return m_kindBtn;
}

// Replaces the quote under whatever the user has typed: the price, stop and target fields keep
// their text. Orders waiting on a confirmation hold their own copy of the earlier quote.
void TicketPanel::setQuote(const Quote& quote) {
    m_quote = quote;
    refresh();
}

void TicketPanel::setReadOnly(bool readOnly) {
    m_readOnly = readOnly;
    refresh();
}

void TicketPanel::setKind(OrderKind kind) {
    m_kind = kind;
    // A switch to a pending kind overwrites the typed price, because a price valid for one kind
    // can lie on the wrong side of the market for another. Switching to market leaves the field's
    // text alone, as it is hidden.
    if (kind != OrderKind::market)
        m_price->setText(fmtPrice(pendingStartPrice(kind, m_quote), m_quote.digits));
    refresh();
}

void TicketPanel::step(int direction) {
    // The quote goes along because the step depends on the instrument. The direction is -1 or +1
    // from the two buttons.
    m_lotsC = ticketStepOn(m_lotsC, direction, m_quote);
    refresh();
}

// Brings every widget in line with the members, and can be called as often as needed. It never
// writes to the input fields, so a quote arriving while the user types does not disturb them.
void TicketPanel::refresh() {
    const bool market = m_kind == OrderKind::market;
    auto* kindBox = m_kindBtn;
    kindBox->setTexts(orderKindLabel(m_kind));
    kindBox->setTone(market ? TradeBox::Tone::plain
                            : (isBuyKind(m_kind) ? TradeBox::Tone::up : TradeBox::Tone::down));
    auto* lots = m_lotsBtn;
    lots->setTexts(lotsText(m_lotsC), QStringLiteral("lots"));
    lots->setAccessibleName(QStringLiteral("Volume ") + lotsText(m_lotsC) +
                            QStringLiteral(" lots, tap to type"));
    m_toggle->setSelected(m_levelsOn);
    m_priceBox->setVisible(!market);
    m_priceLabel->setText(orderKindLabel(m_kind) + QStringLiteral(" price"));
    m_levelsBox->setVisible(m_levelsOn);
    m_sideRow->setVisible(market);
    m_place->setVisible(!market);
    // View-only sessions and a request under way disable the order buttons alone; volume, kind and
    // levels can still be changed. market() and pending() repeat both tests, since they are public
    // and can be called without a button.
    const bool enabled = !m_readOnly && !m_sending;
    auto* buy = m_buy;
    auto* sell = m_sell;
    buy->setTexts(QStringLiteral("BUY"), fmtPrice(m_quote.ask, m_quote.digits));
    sell->setTexts(QStringLiteral("SELL"), fmtPrice(m_quote.bid, m_quote.digits));
    // The left button's text is left-aligned and the right one's is right-aligned, whichever side
    // buy is on, so the texts keep away from the spread chip in the middle.
    buy->setAlignRight(!m_buyLeft);
    sell->setAlignRight(m_buyLeft);
    buy->setEnabled(enabled);
    sell->setEnabled(enabled);
    m_spread->setText(QString::number(m_quote.spreadPoints()) + QStringLiteral(" pts"));
    // Must follow setText(), as the chip's width comes from the new text: going from 9 to 10
    // points makes it wider.
    placeSpread();
    auto* place = m_place;
    if (!market) {
        const bool buyKind = isBuyKind(m_kind);
        // The same limit the rule applies to a tap now.
        const PendingLimit limit = pendingLimit(m_kind, m_quote).value_or(PendingLimit{});
        // One button serves all four pending kinds, so its side and texts are set again on each
        // pass. The limit in the second line moves with the quote.
        place->setSide(buyKind ? Side::buy : Side::sell);
        place->setTexts(QStringLiteral("Place ") + orderKindLabel(m_kind),
                        QStringLiteral("Must be ") +
                            (limit.below ? QStringLiteral("below") : QStringLiteral("above")) +
                            QLatin1Char(' ') + fmtPrice(limit.price, m_quote.digits));
        place->setCentered(true);
    }
    place->setEnabled(enabled);
}

bool TicketPanel::eventFilter(QObject* watched, QEvent* event) {
    // The side buttons get their places from the layout only after the first refresh.
    if ((watched == m_sell || watched == m_buy) &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        placeSpread();
    // The event is only observed: passing it on lets the buttons handle their own move or resize.
    return QWidget::eventFilter(watched, event);
}

void TicketPanel::placeSpread() {
    const QSize sh = m_spread->sizeHint();
    // Eight pixels of padding on each side of the text.
    const int w = sh.width() + 16;
    const int h = 18;
    const QRect left = m_buyLeft ? m_buy->geometry() : m_sell->geometry();
    const QRect right = m_buyLeft ? m_sell->geometry() : m_buy->geometry();
    // QRect::right() is the last pixel inside, hence the + 1. With a left button at 0 to 99 and
    // the right one starting at 108, the middle is (99 + 1 + 108) / 2 = 104, and a chip 50 wide
    // starts at 79. Without two valid rectangles the middle of the row stands in. All coordinates
    // are those of m_sideRow, the parent of all three.
    const int gap = left.isValid() && right.isValid() ? (left.right() + 1 + right.left()) / 2
                                                      : m_sideRow->width() / 2;
    m_spread->setGeometry(gap - w / 2, (m_sideRow->height() - h) / 2, w, h);
    // The chip overlaps its sibling buttons, so it has to be on top of them to be seen whole.
    m_spread->raise();
}

void TicketPanel::openKindMenu() {
    auto* menu = new QMenu(this);
    // popup() below returns at once, so the menu lives on the heap and deletes itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (OrderKind k : {OrderKind::market, OrderKind::buyLimit, OrderKind::sellLimit,
                        OrderKind::buyStop, OrderKind::sellStop}) {
        QAction* a = menu->addAction(orderKindLabel(k));
        a->setCheckable(true);
        a->setChecked(k == m_kind);
        // The panel is the context object, so the connection ends with it; k is copied because the
        // loop variable is gone by the time an entry is chosen.
        connect(a, &QAction::triggered, this, [this, k] { setKind(k); });
    }
    const OvColors& c = OvContext::colors();
    menu->setStyleSheet(QStringLiteral("QMenu{background:%1;color:%2;border:1px solid %3;}"
                                       "QMenu::item:selected{background:%4;}")
                            .arg(c.higher.name(), c.text.name(), c.line.name(), c.raised.name()));
    menu->popup(m_kindBtn->mapToGlobal(QPoint(0, m_kindBtn->height())));
}

// Reports a refusal found before anything is sent. Failures of the request itself do not come
// here: send() leaves them to awaitTrade().
void TicketPanel::fail(const QString& text) {
    Sounds::play(TradeSound::error);
    toast(this, text, true);
}

// Builds the confirmation text, one line per fact. A level that is not set gets no line, so the
// question lists just what will be sent.
QString TicketPanel::summary(const QString& first, std::optional<double> sl,
                             std::optional<double> tp) const {
    QStringList lines{first};
    if (sl) lines << QStringLiteral("Stop loss ") + fmtPrice(*sl, m_quote.digits);
    if (tp) lines << QStringLiteral("Take profit ") + fmtPrice(*tp, m_quote.digits);
    return lines.join(QLatin1Char('\n'));
}

// The outer optional tells whether the order may go on; the inner two hold the levels. An order
// without levels returns a pair of empty values, while nullopt means a refusal the user has
// already been told about. The reference is the ask or bid for a market order and the typed price
// for a pending one.
std::optional<std::pair<std::optional<double>, std::optional<double>>> TicketPanel::levels(
    Side side, double ref) {
    std::optional<double> sl, tp;
    if (m_levelsOn) {
        sl = ticketNumber(m_sl->text());
        tp = ticketNumber(m_tp->text());
        // An empty field means no level, but text that is not a number must stop the order. Taking
        // "1.08x" as empty would send the order without the stop the user meant to set.
        if ((!sl && !m_sl->text().trimmed().isEmpty()) ||
            (!tp && !m_tp->text().trimmed().isEmpty())) {
            fail(QStringLiteral("Stop loss and take profit must be prices."));
            return std::nullopt;
        }
    }
    if (const auto message = protectRule(side, sl, tp, m_quote.digits, ref)) {
        fail(*message);
        return std::nullopt;
    }
    return std::pair{sl, tp};
}

// Asks for a volume in a sheet and takes it over only if it passes both checks; otherwise the old
// one stays. The builder captures the starting text alone and no pointer to the panel.
QCoro::Task<> TicketPanel::editLots() {
    QPointer<TicketPanel> self(this);
    const QString start = lotsText(m_lotsC);
    const SheetBuilder<qint64> builder = [start](const SheetRef<qint64>& sheet) -> QWidget* {
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("TicketVolumeSheet"));
        const SheetScaffold frame = sheetScaffold(content, QStringLiteral("Volume"));
        QVBoxLayout* body = frame.addBody(8, kBodyGap);
        auto* field = new QLineEdit(start);
        field->setObjectName(QStringLiteral("volumeLots"));
        field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        body->addWidget(ovInput(field, {QString(), QStringLiteral("Lots")}));
        // Unreadable text closes the sheet with -1, which fails the range check below and so gives
        // a message. Dismissing the sheet gives no result at all and ends quietly. The button and
        // the Return key share this handler.
        auto done = [sheet, field] { sheet.close(parseMinor(field->text()).value_or(-1)); };
        auto* set = new OvButton(QStringLiteral("Set volume"), done, BtnKind::primary, content);
        set->setObjectName(QStringLiteral("volumeSet"));
        QObject::connect(field, &QLineEdit::returnPressed, set, done);
        body->addWidget(set);
        if (OvSheet* shown = sheet.sheet()) shown->focusWhenShown(field, true);
        return content;
    };
    const std::optional<qint64> result = co_await showOvSheet<qint64>(this, builder);
    // The panel may have gone while the sheet was open, so this test comes before any member is
    // used.
    if (!self || !result) co_return;
    if (*result < kMinLotsC || *result > kMaxLotsC) {
        fail(QStringLiteral("Volume must be between 0.01 and 1,000 lots."));
        co_return;
    }
    // A volume the instrument cannot trade keeps the one before.
    if (const auto refused = volumeRefusal(*result / 100.0, m_quote)) {
        fail(*refused);
        co_return;
    }
    // The range check above comes before this narrowing, so the value fits an int.
    m_lotsC = int(*result);
    refresh();
}

QCoro::Task<> TicketPanel::market(Side side) {
    if (m_readOnly) {
        fail(QStringLiteral("This session is view-only (investor password)."));
        co_return;
    }
    // A second tap during a request is dropped without a message, which keeps it to one order at a
    // time.
    if (m_sending) co_return;
    QPointer<TicketPanel> self(this);
    // The checks, the question and the request all use this copy, so they name the same instrument
    // and price even if setQuote() runs while the question is open.
    const Quote quote = m_quote;
    if (const auto refused = volumeRefusal(m_lotsC / 100.0, quote)) {
        fail(*refused);
        co_return;
    }
    const double price = side == Side::buy ? quote.ask : quote.bid;
    const auto lv = levels(side, price);
    if (!lv) co_return;
    // Copied before the question, so the volume sent is the one the user confirmed even if the
    // ticket's volume changes meanwhile.
    const int lotsC = m_lotsC;
    const QString word = side == Side::buy ? QStringLiteral("Buy") : QStringLiteral("Sell");
    // Only a loaded preference can skip the question; while the preferences have no value, the
    // order is confirmed.
    const bool oneTap =
        m_scope.read(prefsProvider).hasValue() && m_scope.read(prefsProvider).value().oneTap();
    if (!oneTap) {
        QCoro::Task<bool> asking =
            confirmSheet(this,
                         summary(word + QLatin1Char(' ') + lotsText(lotsC) +
                                     QStringLiteral(" lots at market (now ") +
                                     fmtPrice(price, quote.digits) + QLatin1Char(')'),
                                 lv->first, lv->second),
                         word, word + QLatin1Char(' ') + quote.symbol);
        const bool yes = co_await std::move(asking);
        if (!yes || !self) co_return;
    }
    // The action shares ownership of the repository, and send() keeps the action for as long as
    // the request runs. The price shown in the question is not part of the request: a market order
    // carries just the side, levels and volume.
    const std::shared_ptr<Repo> repo = m_scope.read(repoProvider);
    const qint64 id = quote.id;
    const auto sl = lv->first, tp = lv->second;
    auto action = [repo, id, side, sl, tp, lotsC]() -> QCoro::Task<> {
        return repo->marketOrder(id, side, sl, tp, lotsC / 100.0);
    };
    co_await send(action,
                  (side == Side::buy ? QStringLiteral("Bought ") : QStringLiteral("Sold ")) +
                      lotsText(lotsC) + QLatin1Char(' ') + quote.symbol);
}

// Works like market() but takes its price from the field, always asks, and checks the price rule
// twice. The cheap checks come first, so the question is only put for an order that can be placed
// at that moment.
QCoro::Task<> TicketPanel::pending() {
    if (m_readOnly) {
        fail(QStringLiteral("This session is view-only (investor password)."));
        co_return;
    }
    if (m_sending) co_return;
    QPointer<TicketPanel> self(this);
    const Quote quote = m_quote;
    const OrderKind kind = m_kind;
    const std::optional<double> price = ticketNumber(m_price->text());
    if (!price) {
        fail(QStringLiteral("Enter the ") + orderKindLabel(kind) + QStringLiteral(" price."));
        co_return;
    }
    if (const auto broken = pendingRule(kind, quote, *price)) {
        fail(*broken);
        co_return;
    }
    if (const auto refused = volumeRefusal(m_lotsC / 100.0, quote)) {
        fail(*refused);
        co_return;
    }
    const Side side = isBuyKind(kind) ? Side::buy : Side::sell;
    // Stop and target are measured from the order's own price, not from the market, since that is
    // where the position would open.
    const auto lv = levels(side, *price);
    if (!lv) co_return;
    const int lotsC = m_lotsC;
    QCoro::Task<bool> asking = confirmSheet(
        this,
        summary(orderKindLabel(kind) + QLatin1Char(' ') + lotsText(lotsC) +
                    QStringLiteral(" lots at ") + fmtPrice(*price, quote.digits),
                lv->first, lv->second),
        QStringLiteral("Place order"), orderKindLabel(kind) + QLatin1Char(' ') + quote.symbol);
    const bool yes = co_await std::move(asking);
    if (!yes || !self) co_return;
    // The price may have moved while the question was open: the rule holds for the quote the
    // button shows as the order goes.
    if (const auto broken = pendingRule(kind, m_quote, *price)) {
        fail(*broken);
        co_return;
    }
    const std::shared_ptr<Repo> repo = m_scope.read(repoProvider);
    const qint64 id = quote.id;
    const QString type = isLimitKind(kind) ? QStringLiteral("limit") : QStringLiteral("stop");
    const auto sl = lv->first, tp = lv->second;
    const double at = *price;
    auto action = [repo, id, type, side, sl, tp, lotsC, at]() -> QCoro::Task<> {
        return repo->pendingOrder(id, type, side, sl, tp, lotsC / 100.0, at);
    };
    co_await send(action, orderKindLabel(kind) + QStringLiteral(" placed on ") + quote.symbol);
}

// Runs one request and reports its outcome. The action and text are taken by value, so they live
// in the coroutine even if the caller and the panel are gone.
QCoro::Task<> TicketPanel::send(std::function<QCoro::Task<>()> action, QString successText) {
    QPointer<TicketPanel> self(this);
    Scope* scope = &m_scope;
    // Copied because it is called after the wait, when the panel that owns the member may no
    // longer exist.
    const std::function<void()> onDone = m_onDone;
    // Set before action() is called, since a QCoro task starts running at once rather than when it
    // is awaited.
    m_sending = true;
    refresh();
    QCoro::Task<Outcome> sending = awaitTrade(action(), *scope,
                                              {.on = this,
                                               .sound = TradeSound::fill,
                                               .errorSound = ErrorSound::whileShown,
                                               .done = successText});
    const std::exception_ptr failure = (co_await std::move(sending)).failure;
    // Called even if the ticket is gone, as the order did go through. It may close the sheet that
    // holds the panel, so the pointer is tested only afterwards. After a failure it is skipped,
    // and the ticket stays open with its input for another try.
    if (!failure && onDone) onDone();
    if (self) {
        m_sending = false;
        refresh();
    }
}

namespace {

// The order sheet's content: the ticket once the instrument is among the quotes, following the
// live quote and the session.
class OrderSheetBody : public QWidget {
public:
    OrderSheetBody(Scope& scope, qint64 instrumentId, OrderKind kind, SheetRef<bool> sheet)
        : m_scope(scope), m_id(instrumentId), m_kind(kind), m_sheet(std::move(sheet)) {
        setObjectName(QStringLiteral("OrderSheet"));
        m_column = new QVBoxLayout(this);
        m_column->setContentsMargins(0, 0, 0, 8);
        m_column->setSpacing(0);
        m_spinner = new Spinner(this, 20, 2);
        m_wait = new QWidget(this);
        m_wait->setFixedHeight(160);
        auto* w = new QVBoxLayout(m_wait);
        w->addWidget(m_spinner, 0, Qt::AlignCenter);
        m_column->addWidget(m_wait);
        m_subs.push_back(scope.listen(quotesProvider, [this](const auto&) { follow(); }));
        m_subs.push_back(scope.listen(sessionProvider, [this](const auto&) { follow(); }));
        // The first call is made by hand, so values already present show without waiting for the
        // next change.
        follow();
    }

private:
    // Runs on each change of quotes or session and reads both afresh, so the order in which they
    // arrive does not matter.
    void follow() {
        std::optional<Quote> quote;
        const auto quotes = vo(m_scope.read(quotesProvider));
        if (quotes)
            for (const Quote& q : *quotes)
                if (q.id == m_id) {
                    quote = q;
                    break;
                }
        const auto session = vo(m_scope.read(sessionProvider));
        const bool readOnly = session && *session && (*session)->readOnly;
        if (!quote) {
            // An instrument gone from the quotes takes its ticket with it: no order goes out
            // at its last price. The spinner waits for it to come back.
            if (quotes && m_ticket) {
                // deleteLater() acts when control is back in the event loop, so the widgets are
                // hidden first. Clearing the pointers makes the next quote build a new ticket
                // instead of updating the old one.
                m_header->hide();
                m_ticket->hide();
                m_header->deleteLater();
                m_ticket->deleteLater();
                m_header = nullptr;
                m_ticket = nullptr;
                m_wait->show();
            }
            return;
        }
        // A ticket built after the instrument returns starts afresh, with the default volume and
        // the kind the sheet was opened with; earlier input is not carried over.
        if (!m_ticket) {
            m_wait->hide();
            m_header = new SheetHeader(QStringLiteral("New order · ") + quote->symbol, this);
            m_column->addWidget(m_header);
            // A local copy lets the callback work without this body, which may be deleted before
            // the request ends.
            const SheetRef<bool> sheet = m_sheet;
            // Closes this sheet only: another one may be on top by the time an order is placed.
            m_ticket = new TicketPanel(
                m_scope, *quote, readOnly, m_kind, [sheet] { sheet.close(true); }, this);
            m_column->addWidget(m_ticket);
            return;
        }
        m_ticket->setQuote(*quote);
        m_ticket->setReadOnly(readOnly);
    }

    Scope& m_scope;
    qint64 m_id;
    OrderKind m_kind;
    SheetRef<bool> m_sheet;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_wait = nullptr;
    Spinner* m_spinner = nullptr;
    SheetHeader* m_header = nullptr;
    TicketPanel* m_ticket = nullptr;
    // Declared last and therefore destroyed first, before the other members that the listeners
    // use.
    std::vector<Subscription> m_subs;
};

}  // namespace

// Opens the sheet and returns without waiting for its result. A context with no scope opens
// nothing.
void showOrderSheet(QWidget* context, qint64 instrumentId, OrderKind kind) {
    Scope* scope = findScope(context);
    if (!scope) return;
    const SheetBuilder<bool> builder = [scope, instrumentId, kind](const SheetRef<bool>& sheet) {
        return new OrderSheetBody(*scope, instrumentId, kind, sheet);
    };
    showOvSheet<bool>(context, builder);
}

}  // namespace ov
