/*
 * Builds the trade panel of a chart and turns its taps into market orders. setData brings in the
 * scope, quote and preferences, then refresh sets the controls from them and from m_state, which
 * holds the volume, busy flag and batch progress. A tap on a side runs quick, which checks, asks
 * where the mode needs it, and hands over to sendOne or runBatch. Position and distances go to the
 * preferences and show here once setData delivers them. The coroutines test a QPointer after a
 * wait before touching the dock again, as it may be gone.
 */
#include "ui/chart/tradedock.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QVBoxLayout>

#include <QCoro/QCoroTimer>

#include <cmath>
#include <exception>

#include <nlohmann/json.hpp>

#include "core/formats.h"
#include "core/sounds.h"
#include "state/live.h"
#include "state/prefs.h"
#include "state/refresh.h"
#include "state/session.h"
#include "state/volumerules.h"
#include "ui/common/metrics.h"
#include "ui/common/ovbutton.h"
#include "ui/common/ovchip.h"
#include "ui/common/ovcontext.h"
#include "ui/common/ovinput.h"
#include "ui/common/ovlabel.h"
#include "ui/common/ovpaint.h"
#include "ui/common/ovsheet.h"
#include "ui/common/screentext.h"
#include "ui/common/sheetheader.h"
#include "ui/common/textroles.h"
#include "ui/common/toast.h"
#include "ui/trade/aftertrade.h"
#include "ui/trade/modifysheet.h"
#include "ui/trade/ticketpanel.h"
#include "ui/trade/trademodesheet.h"
#include "ui/trade/tradewidgets.h"

namespace ov {

namespace {

// What the volume sheet closes with.
struct VolumeChoice {
    // Below zero stands for "no usable volume"; editLots refuses whatever is not above zero.
    double lots = -1;
    // Distances from the entry in points, not prices; 0 means none.
    double sl = 0;
    double tp = 0;
};

// Blank text, a lone "." and non-finite values all give the fallback. The volume sheet passes -1
// for lots, so an empty field is refused later, and 0 for distances, so an empty field means none.
double numberOr(const QString& text, double fallback) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(v) ? v : fallback;
}

}  // namespace

// ---- chips and round buttons

DockChip::DockChip(OvIcon icon, const QString& label, std::function<void()> onTap, QWidget* parent)
    : OvTappable(false, parent), m_icon(icon), m_label(label) {
    setOnTap(std::move(onTap));
    setAccessibleName(label);
    setFixedHeight(34);
}

void DockChip::setIcon(OvIcon icon) {
    m_icon = icon;
    update();
}

// refresh sets the labels on each pass, so an unchanged one returns early and costs no new layout.
// A changed one needs updateGeometry, because the chip's width follows its text.
void DockChip::setLabel(const QString& label) {
    if (label == m_label) return;
    m_label = label;
    setAccessibleName(label);
    updateGeometry();
    update();
}

QSize DockChip::sizeHint() const {
    // Must agree with paintEvent, which starts the text at 28 and gives it the box width less 38.
    // Text 60.7 wide makes a chip of 102, a box of 101 and 63 for the text, so it is not cut off.
    return {int(textWidth(text::footnoteStrong(QColor()), m_label)) + 42, 34};
}

void DockChip::paintEvent(QPaintEvent*) {
    const OvColors& c = OvContext::colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the one-pixel outline on pixel centres, which keeps it sharp under
    // antialiasing.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (!isEnabled()) p.setOpacity(0.5);
    paintBox(p, r, r.height() / 2, withOpacity(c.surface, 0.92), c.line);
    paintOvIcon(p, QRectF(10, r.center().y() - 7, 14, 14), m_icon,
                m_icon == OvIcon::stop ? c.down : c.text2);
    // The text starts at 28: the icon fills 10 to 24 and a gap of 4 follows. Changing either
    // number means changing sizeHint too.
    drawTextLine(p, QRectF(28, 0, r.width() - 38, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                 text::footnoteStrong(c.text), m_label);
    if (showsFocusRing()) paintFocusRing(p, r, r.height() / 2);
}

DockRound::DockRound(OvIcon icon, int size, bool accent, std::function<void()> onTap,
                     QWidget* parent)
    : OvTappable(false, parent), m_icon(icon), m_size(size), m_accent(accent) {
    setOnTap(std::move(onTap));
    setFixedSize(size, size);
}

void DockRound::setIcon(OvIcon icon) {
    m_icon = icon;
    update();
}

QSize DockRound::sizeHint() const {
    return {m_size, m_size};
}

void DockRound::paintEvent(QPaintEvent*) {
    const OvColors& c = OvContext::colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (m_accent) {
        for (int i = 3; i >= 1; --i) {  // a soft raised shadow
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 18 * i));
            // The first pass draws the widest ellipse, at alpha 54, and the last is inset by 2 at
            // the sides, at alpha 18. The accent disc painted afterwards covers the middle and
            // leaves a rim that is deeper at the bottom.
            p.drawEllipse(r.adjusted(3 - i, 4 - i, i - 3, i - 1));
        }
        p.setBrush(c.accent);
        p.drawEllipse(r.adjusted(2, 1, -2, -3));
    } else {
        paintBox(p, r, r.height() / 2, withOpacity(c.surface, 0.92), c.line);
    }
    // The accent disc is inset by 1 at the top and 3 at the bottom, which lifts its centre by one
    // pixel; the icon follows it.
    const QPointF o = m_accent ? r.center() - QPointF(0, 1) : r.center();
    paintOvIcon(p, QRectF(o.x() - m_size / 2.0, o.y() - m_size / 2.0, m_size, m_size), m_icon,
                m_accent ? c.onAccent : c.text2);
    if (showsFocusRing()) paintFocusRing(p, r, r.height() / 2);
}

namespace {

// The bar behind Sell, the volume box and Buy.
class DockBar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        const OvColors& c = OvContext::colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintBox(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, withOpacity(c.surface, 0.95),
                 c.line);
    }
};

}  // namespace

// ---- the dock

TradeDock::TradeDock(QWidget* parent) : QWidget(parent) {
    // Creates each widget once; later passes only move, relabel, show or hide them. No scope or
    // quote exists yet, so the texts given here stand until setData runs refresh.
    setObjectName(QStringLiteral("TradeDock"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);

    // Made without a parent because setWidget below hands it to the scroll area, which then owns
    // it.
    m_chipRow = new QWidget;
    m_chipRow->setAttribute(Qt::WA_TranslucentBackground);
    auto* chips = new QHBoxLayout(m_chipRow);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(6);
    m_mode = new DockChip(
        OvIcon::hand, QStringLiteral("Confirm"), [this] { showTradeModeSheet(this); }, m_chipRow);
    m_batch = new DockChip(
        OvIcon::stop, QString(),
        [this] {
            // Only raises a flag, which runBatch reads before its next order. An order already on
            // its way is not called back.
            m_state.batchStop = true;
            refresh();
        },
        m_chipRow);
    // Opens the volume sheet, because that sheet also edits the stop loss and take profit
    // distances this chip shows.
    m_protect = new DockChip(
        OvIcon::shieldDock, QString(), [this] { editLots(); }, m_chipRow);
    m_pending = new DockChip(
        OvIcon::clock, QStringLiteral("Pending"),
        [this] { showOrderSheet(this, m_quote.id, OrderKind::buyLimit); }, m_chipRow);
    m_order = new DockChip(
        OvIcon::slidersDock, QStringLiteral("Order"), [this] { showOrderSheet(this, m_quote.id); },
        m_chipRow);
    m_mode->setObjectName(QStringLiteral("dockMode"));
    m_batch->setObjectName(QStringLiteral("dockBatch"));
    m_protect->setObjectName(QStringLiteral("dockProtect"));
    m_pending->setObjectName(QStringLiteral("dockPending"));
    m_order->setObjectName(QStringLiteral("dockOrder"));
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_mode, m_batch, m_protect, m_pending, m_order})
        chips->addWidget(w);
    chips->addStretch(1);
    m_chipScroll = new QScrollArea(this);
    m_chipScroll->setFrameShape(QFrame::NoFrame);
    m_chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The row is stretched to the viewport when there is room, and the trailing stretch then keeps
    // the chips at the left.
    m_chipScroll->setWidgetResizable(true);
    m_chipScroll->setFixedHeight(38);
    m_chipScroll->setStyleSheet(QStringLiteral("background:transparent;"));
    m_chipScroll->viewport()->setAutoFillBackground(false);
    m_chipScroll->setWidget(m_chipRow);
    // Lets eventFilter see the pointer leave the row, which is what releases a held batch chip.
    m_chipRow->installEventFilter(this);
    m_move = new DockRound(
        OvIcon::arrowUpDock, 38, false,
        [this] {
            // Only stores the opposite position. m_onTop changes when refresh next runs with
            // preferences that carry it.
            storeView({.dockPos = m_onTop ? QStringLiteral("bottom") : QStringLiteral("top")});
        },
        this);
    m_hide = new DockRound(
        OvIcon::closeDock, 38, false, [this] { storeView({.dockPos = QStringLiteral("off")}); },
        this);
    m_move->setObjectName(QStringLiteral("dockMove"));
    m_hide->setObjectName(QStringLiteral("dockHide"));
    m_hide->setToolTip(QStringLiteral("Hide trade panel"));
    m_hide->setAccessibleName(QStringLiteral("Hide trade panel"));

    m_meaning = new OvLabel(
        QString(), [](const OvColors& c) { return text::detail(c.text2); }, this);
    m_meaning->setObjectName(QStringLiteral("dockMeaning"));

    m_bar = new DockBar(this);
    auto* bar = new QHBoxLayout(m_bar);
    bar->setContentsMargins(5, 5, 5, 5);
    bar->setSpacing(5);
    // The task quick returns is dropped here. A QCoro coroutine starts at once and runs on without
    // its task object, so the order flow still completes.
    m_sell = new SideButton(
        Side::sell, [this] { quick(Side::sell); }, m_bar);
    m_buy = new SideButton(
        Side::buy, [this] { quick(Side::buy); }, m_bar);
    m_sell->setObjectName(QStringLiteral("dockSell"));
    m_buy->setObjectName(QStringLiteral("dockBuy"));
    m_sell->setTint(0.14, false);
    m_buy->setTint(0.14, false);
    // In a narrow chart the sides share what the stepper leaves rather than overlap it.
    m_sell->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_buy->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* box = new QWidget(m_bar);
    // refresh gives minus and plus 30 each, which leaves 58 for the volume itself.
    box->setFixedWidth(118);
    auto* boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(0, 0, 0, 0);
    boxRow->setSpacing(0);
    m_minus = new TradeBox(
        TradeBox::Look::minus, [this] { step(-1); }, box);
    m_lotsBox = new TradeBox(
        TradeBox::Look::value, [this] { editLots(); }, box);
    m_plus = new TradeBox(
        TradeBox::Look::plus, [this] { step(+1); }, box);
    m_minus->setAccessibleName(QStringLiteral("Decrease volume"));
    m_plus->setAccessibleName(QStringLiteral("Increase volume"));
    m_minus->setToolTip(QStringLiteral("Decrease volume"));
    m_plus->setToolTip(QStringLiteral("Increase volume"));
    m_lotsBox->setObjectName(QStringLiteral("dockLots"));
    boxRow->addWidget(m_minus);
    boxRow->addWidget(m_lotsBox, 1);
    boxRow->addWidget(m_plus);
    // Equal stretch on both sides makes Sell and Buy share what the fixed box leaves. refresh
    // repeats these factors when it swaps them.
    bar->addWidget(m_sell, 1);
    bar->addWidget(box);
    bar->addWidget(m_buy, 1);
    relayout();
}

// Rebuilds the column from nothing for the current m_onTop. Deleting the taken items frees layouts
// and spacers but not the widgets, which stay children of the dock and can be added again. The
// chip line is a layout, so it goes with its items and has to be made anew.
void TradeDock::relayout() {
    while (m_column->count() > 0) delete m_column->takeAt(0);
    auto* chipLine = new QHBoxLayout;
    chipLine->setSpacing(6);
    chipLine->addWidget(m_chipScroll, 1);
    chipLine->addWidget(m_move);
    chipLine->addWidget(m_hide);
    if (m_onTop) {
        m_column->addWidget(m_bar);
        // The gaps mirror those of the other branch, 4 beside the bar and 6 beside the chips, so
        // preferredHeight holds for both orders.
        m_column->addSpacing(4);
        m_column->addWidget(m_meaning);
        m_column->addSpacing(6);
        m_column->addLayout(chipLine);
    } else {
        m_column->addLayout(chipLine);
        m_column->addSpacing(6);
        m_column->addWidget(m_meaning);
        m_column->addSpacing(4);
        m_column->addWidget(m_bar);
    }
}

int TradeDock::preferredHeight() const {
    return 38 + 6 + 16 + 4 + m_bar->height();
}

// The scope is kept by address and must outlive its use here. m_state is left alone, so a new
// quote or preference does not reset the chosen volume or a running batch.
void TradeDock::setData(Scope& scope, const Quote& quote, const UiPrefs& prefs, bool readOnly) {
    m_scope = &scope;
    m_quote = quote;
    m_prefs = prefs;
    m_readOnly = readOnly;
    refresh();
}

// Taps decide on the notifier's current value, which can be newer than the copy setData last
// brought. Without a scope that copy is all there is.
UiPrefs TradeDock::prefsNow() const {
    if (!m_scope) return m_prefs;
    return m_scope->notifier(prefsProvider).cur();
}

// Safe to repeat: it derives everything from m_quote, m_prefs and m_state, and the two costly
// rearrangements run only when their setting has changed. Code that changes m_state calls this
// afterwards to make the change visible.
void TradeDock::refresh() {
    const ChartView view = chartViewOf(m_prefs.chart());
    const bool onTop = view.dockOnTop();
    const bool buyLeft = m_prefs.buyLeft();
    if (onTop != m_onTop) {
        m_onTop = onTop;
        relayout();
    }
    if (buyLeft != m_buyLeft) {
        m_buyLeft = buyLeft;
        auto* bar = static_cast<QHBoxLayout*>(m_bar->layout());
        // The stepper's container is not kept as a field, so it is reached through the volume box
        // inside it.
        QWidget* box = m_lotsBox->parentWidget();
        // removeWidget takes a widget out of the layout without deleting it. All three come out so
        // that they can go back in order, with the volume between the sides.
        bar->removeWidget(m_sell);
        bar->removeWidget(m_buy);
        bar->removeWidget(box);
        bar->addWidget(buyLeft ? m_buy : m_sell, 1);
        bar->addWidget(box);
        bar->addWidget(buyLeft ? m_sell : m_buy, 1);
    }
    const int barHeight = view.dockHeight();
    m_bar->setFixedHeight(barHeight);
    // The 10 is the bar's top and bottom margin of 5 each, so a bar of 50 leaves 40 for the boxes.
    const int inner = barHeight - 10;
    m_sell->setBoxHeight(inner);
    m_buy->setBoxHeight(inner);
    for (TradeBox* b : {m_minus, m_lotsBox, m_plus}) b->setBoxHeight(inner);
    m_minus->setFixedWidth(30);
    m_plus->setFixedWidth(30);

    const TradeMode mode = tradeModeOf(m_prefs.chart(), m_prefs.oneTap());
    const BatchCfg cfg = batchOf(m_prefs.chart());
    m_mode->setIcon(mode == TradeMode::confirm ? OvIcon::hand : OvIcon::boltDock);
    m_mode->setLabel(dockModeText(mode, cfg));
    // A total above zero is what marks a batch as running; runBatch sets it at the start and
    // clears it at the end.
    const bool running = m_state.batchTotal > 0;
    // When a batch ends with the pointer over the row, its chip stays in place. Hiding it would
    // slide the next chips under the pointer, and a tap meant for Stop would land on one of them.
    // A chip both visible and enabled shows that the previous pass was still running; on later
    // passes the hold simply persists until the pointer leaves.
    if (running)
        m_batchHeld = false;
    else if (m_batch->isVisible() && m_batch->isEnabled() && m_chipRow->underMouse())
        m_batchHeld = true;
    else if (!m_chipRow->underMouse())
        m_batchHeld = false;
    m_batch->setVisible(running || m_batchHeld);
    // Has to come after the hold is decided, since that reads whether the chip was enabled. A held
    // chip is shown disabled.
    m_batch->setEnabled(running);
    // Not touched once the batch is over, so a held chip keeps its last count, for example "Batch
    // 5/5 · Stop".
    if (running)
        m_batch->setLabel(QStringLiteral("Batch ") + QString::number(m_state.batchDone) +
                          QLatin1Char('/') + QString::number(m_state.batchTotal) +
                          QStringLiteral(" · Stop"));
    // Only distances above zero are listed: 150 and 300 give "SL 150 · TP 300", 150 and 0 give "SL
    // 150", and with neither the chip is hidden.
    QStringList protect;
    if (view.slPoints > 0)
        protect << QStringLiteral("SL ") + QString::number(std::llround(view.slPoints));
    if (view.tpPoints > 0)
        protect << QStringLiteral("TP ") + QString::number(std::llround(view.tpPoints));
    m_protect->setVisible(!protect.isEmpty());
    m_protect->setLabel(protect.join(QStringLiteral(" · ")));
    const QString moveTip =
        m_onTop ? QStringLiteral("Move trade panel down") : QStringLiteral("Move trade panel up");
    m_move->setToolTip(moveTip);
    m_move->setAccessibleName(moveTip);
    m_move->setIcon(m_onTop ? OvIcon::arrowDownDock : OvIcon::arrowUpDock);

    const QString meaning = dockLotMeaning(m_state.lots, m_quote);
    m_meaning->setText(meaning);
    const int d = m_quote.lotDigits();
    // quick puts the volume through the same function for a single order, so the box shows the
    // lots that would be sent.
    const double sent = dockLotsFor(m_state.lots, m_quote);
    m_lotsBox->setTexts(fixedText(sent, d), dockLotClass(sent));
    m_lotsBox->setAccessibleName(QStringLiteral("Volume ") + fixedText(sent, d) +
                                 QStringLiteral(" lots, ") + meaning +
                                 QStringLiteral(", tap to type"));
    // Offline, the last prices are not ones to trade at.
    const bool offline = this->offline();
    m_buy->setTexts(QStringLiteral("BUY"),
                    offline ? QStringLiteral("Offline") : fmtPrice(m_quote.ask, m_quote.digits));
    m_sell->setTexts(QStringLiteral("SELL"),
                     offline ? QStringLiteral("Offline") : fmtPrice(m_quote.bid, m_quote.digits));
    // The side standing on the right is the one aligned right, so the texts swap along with the
    // buttons.
    m_buy->setAlignRight(!m_buyLeft);
    m_sell->setAlignRight(m_buyLeft);
    // Without the preferences the default stop loss and take profit are unknown.
    const std::optional<QString> reason = disabledReason();
    // Busy blocks both sides without giving a reason; the tooltip then stays empty.
    const bool enabled = !reason && !m_state.busy;
    for (SideButton* b : {m_buy, m_sell}) {
        b->setEnabled(enabled);
        // An empty text is set too, which clears the reason of an earlier pass.
        b->setToolTip(reason.value_or(QString()));
        b->setAccessibleDescription(reason.value_or(QString()));
    }
    m_chipRow->adjustSize();
    // Comes after the bar's height is fixed, because preferredHeight reads it.
    setFixedHeight(preferredHeight());
}

// Ends the hold on a finished batch chip. The chip is already disabled by then, so refresh cannot
// take up the hold again and hides it. The event is passed on, not consumed.
bool TradeDock::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_chipRow && event->type() == QEvent::Leave && m_batchHeld) {
        m_batchHeld = false;
        refresh();
    }
    return QWidget::eventFilter(watched, event);
}

bool TradeDock::prefsLoaded() const {
    if (!m_scope) return false;
    // Until the service's copy is in, the value shown is the defaults or an older copy.
    const Async<UiPrefs> prefs = m_scope->read(prefsProvider);
    // All three are needed: a value exists, no load is under way, and the value came from the
    // service, not from defaults or an older copy.
    return prefs.hasValue() && !prefs.isLoading() && m_scope->notifier(prefsProvider).fromService();
}

void TradeDock::storeView(const ChartView::Change& change) {
    if (!m_scope) return;
    // The returned task is not awaited, so callers go on before the write is done. editLots awaits
    // the same call because it has more to do afterwards.
    m_scope->notifier(prefsProvider).updateChartView(change);
}

// The direction is -1 or +1. The result lives in m_state only and is not written to the
// preferences.
void TradeDock::step(int direction) {
    m_state.lots = dockStep(m_state.lots, direction, m_quote);
    refresh();
}

void TradeDock::fail(const QString& text) {
    Sounds::play(TradeSound::error);
    toast(this, text, true);
}

void TradeDock::refreshTrading() {
    // The ov:: prefix is needed: the member of the same name hides the free function inside this
    // class.
    if (m_scope) ov::refreshTrading(*m_scope);
}

// Opens the volume sheet, waits for it to close, then checks the choice, sets the volume and
// stores changed distances. A refused volume ends the method early, so distances typed with it are
// not stored either.
QCoro::Task<> TradeDock::editLots() {
    QPointer<TradeDock> self(this);
    // A copy, so the limits and step the sheet shows are also the ones its result is checked
    // against, even if setData brings another quote meanwhile.
    const Quote quote = m_quote;
    const int d = quote.lotDigits();
    const double step = dockLotStep(quote), min = quote.lotMin(), max = dockMaxLots(quote);
    const ChartView view = chartViewOf(prefsNow().chart());
    // The fields start from the volume and the stored distances.
    const QString lotsStart = fixedText(m_state.lots, d);
    const QString slStart =
        view.slPoints > 0 ? QString::number(std::llround(view.slPoints)) : QString();
    const QString tpStart =
        view.tpPoints > 0 ? QString::number(std::llround(view.tpPoints)) : QString();
    // Captures copies of the values above and nothing of the dock, so the sheet's contents do not
    // depend on it.
    const SheetBuilder<VolumeChoice> builder = [=](const SheetRef<VolumeChoice>& sheet) {
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("DockVolumeSheet"));
        const SheetScaffold frame = sheetScaffold(content, QStringLiteral("Volume"));
        QVBoxLayout* body = frame.addBody(8, kBodyGap);
        auto* lots = new QLineEdit(lotsStart);
        lots->setObjectName(QStringLiteral("volumeLots"));
        lots->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        // With two lot digits this accepts "0.25", "12." and ".5" and blocks "0.255". Empty and
        // lone "." also get through, which numberOr deals with.
        lots->setValidator(new QRegularExpressionValidator(
            QRegularExpression(QStringLiteral("^\\d*\\.?\\d{0,%1}$").arg(d)), lots));
        body->addWidget(ovInput(lots, {QString(), QStringLiteral("Lots")}));
        auto* range = new OvLabel(
            quote.symbol + QStringLiteral(": ") + fixedText(min, d) + QStringLiteral(" to ") +
                fmtLots(max) + QStringLiteral(" lots, in steps of ") + fixedText(step, d),
            [](const OvColors& c) { return text::footnote(c.text2); }, content);
        range->setObjectName(QStringLiteral("volumeRange"));
        body->addWidget(range);
        auto* sl = new QLineEdit(slStart);
        auto* tp = new QLineEdit(tpStart);
        sl->setObjectName(QStringLiteral("volumeSl"));
        tp->setObjectName(QStringLiteral("volumeTp"));
        for (QLineEdit* f : {sl, tp}) {
            f->setInputMethodHints(Qt::ImhDigitsOnly);
            f->setValidator(new QRegularExpressionValidator(
                QRegularExpression(QStringLiteral("^\\d{0,%1}$").arg(kDistanceDigits)), f));
        }
        // Every button in the sheet closes through here, so a preset chip also carries the
        // distances typed so far.
        auto closeWith = [sheet, sl, tp](double v) {
            sheet.close({v, numberOr(sl->text(), 0), numberOr(tp->text(), 0)});
        };
        auto* presets = new QHBoxLayout;
        presets->setSpacing(6);
        const std::pair<const char*, double> chips[] = {
            {"Micro 0.01", 0.01}, {"Mini 0.10", 0.1}, {"Standard 1.00", 1.0}};
        for (const auto& [label, v] : chips) {
            // Leaves out presets the instrument does not allow: with a minimum of 0.1 the Micro
            // chip goes and Mini stays. The tolerance keeps a preset that equals a limit but for
            // floating-point error.
            if (v < min - 1e-9 || v > max + 1e-9) continue;
            const double value = v;
            // Closes at once with its own volume and ignores what is typed in the lots field.
            auto* chip = new OvChip(
                QString::fromUtf8(label), false, [closeWith, value] { closeWith(value); }, content);
            presets->addWidget(chip);
        }
        presets->addStretch(1);
        body->addLayout(presets);
        auto* points = new QHBoxLayout;
        points->setSpacing(10);
        points->addWidget(ovInput(sl, {QString(), QStringLiteral("Stop loss (points)")}), 1);
        points->addWidget(ovInput(tp, {QString(), QStringLiteral("Take profit (points)")}), 1);
        body->addLayout(points);
        auto* note = new OvLabel(
            QStringLiteral("Optional. A distance from your entry, so it works "
                           "on a buy or a sell. Leave both empty to trade "
                           "without them."),
            [](const OvColors& c) { return text::footnoteCompact(c.text2); }, content);
        note->setWordWrap(true);
        body->addWidget(note);
        // Shared by the button and the Return key. An unreadable volume becomes -1 and is refused
        // after the sheet has closed.
        auto done = [closeWith, lots] { closeWith(numberOr(lots->text(), -1)); };
        auto* set = new OvButton(QStringLiteral("Set volume"), done, BtnKind::primary, content);
        set->setObjectName(QStringLiteral("volumeSet"));
        QObject::connect(lots, &QLineEdit::returnPressed, set, done);
        body->addWidget(set);
        if (OvSheet* shown = sheet.sheet()) shown->focusWhenShown(lots, true);
        return content;
    };
    const std::optional<VolumeChoice> choice = co_await showOvSheet<VolumeChoice>(this, builder);
    // No choice means the sheet was dismissed, which changes nothing. The dock is tested first
    // because the lines below use its members.
    if (!self || !choice) co_return;
    if (!(choice->lots > 0)) {
        fail(QStringLiteral("Enter a volume in lots, for example ") + fixedText(min, d) +
             QLatin1Char('.'));
        co_return;
    }
    // Beyond the instrument's limits the volume is refused, not moved onto the limit: the trader
    // would send a volume never typed.
    if (const auto refused = volumeOutsideLimits(choice->lots, quote)) {
        fail(*refused);
        co_return;
    }
    const double v = quote.snapLots(choice->lots);
    m_state.lots = v;
    refresh();
    // Read again after the wait, so the comparison is with what is stored now and an unchanged
    // pair causes no write.
    const ChartView now = chartViewOf(prefsNow().chart());
    if (choice->sl != now.slPoints || choice->tp != now.tpPoints) {
        // Both distances are set together, so a field left empty stores 0 and removes that level.
        const ChartView::Change distances{.slPoints = choice->sl, .tpPoints = choice->tp};
        QCoro::Task<> saving = m_scope->notifier(prefsProvider).updateChartView(distances);
        co_await std::move(saving);
        if (!self) co_return;
    }
    // Said only when snapping really moved the volume; the tolerance ignores floating-point noise.
    if (std::fabs(v - choice->lots) > 1e-9)
        toast(this, QStringLiteral("Rounded to ") + fixedText(v, d) + QStringLiteral(" lots · ") +
                        quote.symbol + QStringLiteral(" trades in steps of ") + fixedText(step, d));
}

// ---- quick sending

bool TradeDock::offline() const {
    // The link value is true while the service cannot be reached. Without a scope this is false,
    // and disabledReason then falls through to its loading message.
    return m_scope && m_scope->read(linkProvider);
}

// The first matching reason wins, so a view-only session is told that even when it is also
// offline. refresh uses this to disable the sides and quick to refuse.
std::optional<QString> TradeDock::disabledReason() const {
    if (m_readOnly) return QStringLiteral("This session is view-only (investor password).");
    if (offline()) return QStringLiteral("Can't reach OrvaneTrader. Check your connection.");
    if (!prefsLoaded())
        return QStringLiteral("Your trading settings are still loading. Try again in a moment.");
    return std::nullopt;
}

QCoro::Task<> TradeDock::quick(Side side) {
    // Asked again at the tap, since the link or the preferences may have changed since the last
    // refresh.
    if (const std::optional<QString> reason = disabledReason()) {
        fail(*reason);
        co_return;
    }
    QPointer<TradeDock> self(this);
    // Quote and preferences are fixed here, so the question and the order that follows rest on the
    // same instrument, price and levels.
    const Quote quote = m_quote;
    const UiPrefs prefs = prefsNow();
    const TradeMode mode = tradeModeOf(prefs.chart(), prefs.oneTap());
    const QString word = side == Side::buy ? QStringLiteral("Buy") : QStringLiteral("Sell");
    const QString price = fmtPrice(side == Side::buy ? quote.ask : quote.bid, quote.digits);
    // The levels that go with the order, checked and shown before the trader is asked.
    const Levels levels = dockProtectFor(side, quote, chartViewOf(prefs.chart()));
    if (const auto message = levelsRefusal(side, quote, levels, mode != TradeMode::batch)) {
        fail(*message);
        co_return;
    }
    const QString attached = levelsText(levels, quote.digits);
    if (mode == TradeMode::batch) {
        const BatchCfg cfg = batchOf(prefs.chart());
        // lotsC counts hundredths of a lot: with 25 and a count of 4, each order is 0.25 lots and
        // the total 1.
        const QString each = fmtLots(cfg.lotsC / 100.0);
        QCoro::Task<bool> asking = confirmSheet(
            this,
            QStringLiteral("Opens ") + QString::number(cfg.count) +
                QStringLiteral(" separate market positions of ") + each +
                QStringLiteral(" lots each (") + fmtLots(cfg.count * cfg.lotsC / 100.0) +
                QStringLiteral(" lots in total), ") + QString::number(cfg.delayMs) +
                QStringLiteral(" ms apart. Now ") + price + QLatin1Char('.') +
                (attached.isEmpty() ? QString()
                                    : QLatin1Char(' ') + attached + QStringLiteral(" on each.")),
            QStringLiteral("Run batch"),
            word + QLatin1Char(' ') + QString::number(cfg.count) + QStringLiteral(" × ") + each +
                QLatin1Char(' ') + quote.symbol);
        const bool yes = co_await std::move(asking);
        if (yes && self) co_await runBatch(side, quote, cfg, levels);
        co_return;
    }
    // Taken before the question is asked, so a step made while the sheet is open does not alter
    // the order being confirmed.
    const double lots = dockLotsFor(m_state.lots, quote);
    if (mode == TradeMode::confirm) {
        QCoro::Task<bool> asking = confirmSheet(
            this,
            word + QLatin1Char(' ') + fmtLots(lots) + QStringLiteral(" lots at market (now ") +
                price + QLatin1Char(')') +
                (attached.isEmpty() ? QString()
                                    : QStringLiteral(". ") + attached + QLatin1Char('.')),
            word, word + QLatin1Char(' ') + quote.symbol);
        const bool yes = co_await std::move(asking);
        if (!yes || !self) co_return;
    }
    // One-tap mode arrives here without a question and passes false, which leaves both sides
    // usable while the order is sent.
    co_await sendOne(side, quote, mode == TradeMode::confirm, lots, levels);
}

std::optional<QString> TradeDock::levelsRefusal(Side side, const Quote& quote, const Levels& levels,
                                                bool single) {
    const auto [sl, tp] = levels;
    if (const auto message = dockLevelsAboveZero(sl, tp)) return message;
    // Only a single order is measured against the current price, on the side it would fill: ask
    // for a buy, bid for a sell. A batch gets just the above-zero check, as its orders are spread
    // over time.
    if (single && (sl || tp)) {
        const double ref = side == Side::buy ? quote.ask : quote.bid;
        return protectRule(side, sl, tp, quote.digits, ref);
    }
    return std::nullopt;
}

QString TradeDock::levelsText(const Levels& levels, int digits) {
    QStringList parts;
    if (levels.first) parts << QStringLiteral("Stop loss ") + fmtPrice(*levels.first, digits);
    if (levels.second) parts << QStringLiteral("take profit ") + fmtPrice(*levels.second, digits);
    if (parts.isEmpty()) return QString();
    QString text = parts.join(QStringLiteral(", "));
    // Capitalises a text that starts with the second part: a take profit alone reads "Take profit
    // …", while both read "Stop loss …, take profit …". The list is not empty here, so a first
    // character exists.
    text[0] = text[0].toUpper();
    return text;
}

// The arguments are taken by value because the coroutine keeps them across its waits, when a
// caller's references might no longer hold.
QCoro::Task<> TradeDock::sendOne(Side side, Quote quote, bool busy, double lots, Levels levels) {
    QPointer<TradeDock> self(this);
    const auto [sl, tp] = levels;
    if (const auto message = levelsRefusal(side, quote, levels, true)) {
        fail(*message);
        co_return;
    }
    if (!m_scope) co_return;
    Scope* scope = m_scope;
    if (busy) {
        m_state.busy = true;
        refresh();
    }
    // A one-click send keeps Buy and Sell only while the outcome of a lost reply is looked up.
    std::function<void(bool)> checking;
    // May be called after the dock is gone, so it holds the guarded pointer rather than relying on
    // the dock.
    if (!busy)
        checking = [self](bool on) {
            if (!self) return;
            self->m_state.busy = on;
            self->refresh();
        };
    QCoro::Task<Outcome> sending =
        awaitTrade(scope->read(repoProvider)->marketOrder(quote.id, side, sl, tp, lots), *scope,
                   {.on = this,
                    .sound = TradeSound::fill,
                    .errorSound = ErrorSound::whileShown,
                    .checking = checking});
    co_await std::move(sending);
    // Undoes only the busy flag set above; in a one-tap send that flag belongs to the checking
    // callback.
    if (busy && self) {
        m_state.busy = false;
        refresh();
    }
}

// Sends the orders one after another, each awaited before the next. A failed order is counted and
// the run goes on; one summary is given at the end.
QCoro::Task<> TradeDock::runBatch(Side side, Quote quote, BatchCfg cfg, Levels levels) {
    QPointer<TradeDock> self(this);
    if (!m_scope) co_return;
    // Kept in a local because it is still used after waits, when the dock and its member may be
    // gone.
    Scope* scope = m_scope;
    const auto [sl, tp] = levels;
    if (const auto message = levelsRefusal(side, quote, levels, false)) {
        fail(*message);
        co_return;
    }
    m_state.busy = true;
    m_state.batchDone = 0;
    // Set before refresh, which then shows the chip as "Batch 0/5 · Stop" for a count of five.
    m_state.batchTotal = cfg.count;
    m_state.batchStop = false;
    refresh();
    int opened = 0, failed = 0;
    QString firstFailure;
    // The dock is tested before m_state, which must not be read once it is destroyed. Losing the
    // dock therefore ends the batch just as Stop does.
    for (int i = 0; i < cfg.count && self && !m_state.batchStop; ++i) {
        QCoro::Task<Outcome> sending = attemptTrade(
            scope->read(repoProvider)->marketOrder(quote.id, side, sl, tp, cfg.lotsC / 100.0),
            *scope);
        const std::exception_ptr failure = (co_await std::move(sending)).failure;
        if (failure) {
            // Keeps the first message only; later failures just add to the count.
            if (failed++ == 0) firstFailure = errorText(failure);
        } else {
            ++opened;
        }
        if (self) {
            // Counts orders attempted, failed ones included, so the chip reaches its total even
            // when some fail.
            m_state.batchDone = i + 1;
            refresh();
        }
        // No wait follows the last order: five orders 200 ms apart wait four times. A Stop tapped
        // during a wait takes effect when the wait is over.
        if (i < cfg.count - 1 && cfg.delayMs > 0)
            co_await QCoro::sleepFor(std::chrono::milliseconds(cfg.delayMs));
    }
    std::optional<QString> failure;
    if (failed > 0)
        failure = QStringLiteral("Opened ") + QString::number(opened) + QStringLiteral(", ") +
                  QString::number(failed) + QStringLiteral(" failed: ") + firstFailure;
    QString done;
    // Must be read before the flag is cleared at the end of the method.
    if (self && m_state.batchStop)
        done = QStringLiteral("Stopped. Opened ") + QString::number(opened) +
               QStringLiteral(" of ") + QString::number(cfg.count) + QStringLiteral(" positions");
    // Stopped before any opened: heard as a failure, though not told as one.
    endTrade(*scope,
             {.on = self.data(),
              .sound = opened == 0 ? TradeSound::error : TradeSound::fill,
              .done = done,
              .refreshAfterFailure = true},
             failure);
    // The summary above is given even when the dock is gone; only the reset below needs it.
    if (!self) co_return;
    m_state.busy = false;
    m_state.batchDone = 0;
    // Back to zero means no batch is running, so the refresh below hides the chip or starts
    // holding it.
    m_state.batchTotal = 0;
    m_state.batchStop = false;
    refresh();
}

}  // namespace ov
