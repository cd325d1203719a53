/*
 * Shows one open position in a sheet where its stop loss and take profit can be changed or the
 * position closed. The constructor builds the widgets and listens to quotes and positions; each
 * change runs update(), which reads both again and rewrites the texts but not the two level
 * fields. save() and close() send a request, wait for its outcome and hand it to endSheet(). They
 * share m_saving and m_closing, so one request runs at a time, and buttons() must follow each
 * change of these flags to bring the taps in line.
 */
#include "ui/trade/modifysheet.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

#include "core/formats.h"
#include "core/sounds.h"
#include "state/live.h"
#include "state/refresh.h"
#include "ui/common/metrics.h"
#include "ui/common/ovbutton.h"
#include "ui/common/ovcontext.h"
#include "ui/common/oviconbutton.h"
#include "ui/common/ovinput.h"
#include "ui/common/ovlabel.h"
#include "ui/common/ovtappable.h"
#include "ui/common/scopeof.h"
#include "ui/common/screentext.h"
#include "ui/common/sheetheader.h"
#include "ui/common/textroles.h"
#include "ui/trade/aftertrade.h"
#include "ui/trade/dealsrules.h"

namespace ov {

void showModifySheet(QWidget* context, const Position& position, int digits) {
    Scope* scope = findScope(context);
    // Without a scope there is nothing to read quotes from or send through, so no sheet opens.
    if (!scope) return;
    // The position is captured by value because the reference belongs to the caller.
    const SheetBuilder<bool> builder = [scope, position, digits](const SheetRef<bool>& sheet) {
        return new ModifySheet(*scope, position, digits, sheet);
    };
    showOvSheet<bool>(context, builder);
}

namespace {

// The − and + beside a level: 44 by 48 on the raised colour.
class StepButton : public OvTappable {
public:
    // The direction only picks the drawn sign; the move itself is in onTap, so the two must be
    // given to match.
    StepButton(int direction, const QString& tip, std::function<void()> onTap)
        : OvTappable(false), m_direction(direction) {
        setOnTap(std::move(onTap));
        setToolTip(tip);
        setAccessibleName(tip);
        setFixedSize(44, 48);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const OvColors& c = OvContext::colors();
        p.setPen(Qt::NoPen);
        p.setBrush(c.raised);
        p.drawRoundedRect(QRectF(rect()), 10, 10);
        p.setPen(QPen(c.text, 2, Qt::SolidLine, Qt::RoundCap));
        const QPointF mid = QRectF(rect()).center();
        // Both signs share the horizontal stroke; the vertical one makes it a plus.
        p.drawLine(mid - QPointF(7, 0), mid + QPointF(7, 0));
        if (m_direction > 0) p.drawLine(mid - QPointF(0, 7), mid + QPointF(0, 7));
    }

private:
    int m_direction;
};

}  // namespace

// m_position is declared before m_live, so it is copied before the argument is moved away.
// Reversing the two declarations would copy from a moved-from position.
ModifySheet::ModifySheet(Scope& scope, Position position, int digits, SheetRef<bool> sheet)
    : m_scope(scope)
    , m_position(position)
    , m_live(std::move(position))
    , m_digits(digits)
    , m_sheet(std::move(sheet)) {
    setObjectName(QStringLiteral("ModifySheet"));
    // The title is empty here because update() writes it from the live side, lots and symbol.
    const SheetScaffold frame = sheetScaffold(this, QString(), insetSheet(kBodyGap));
    m_header = frame.header;
    QVBoxLayout* column = frame.column;

    auto* nowRow = new QHBoxLayout;
    m_now = new OvLabel(QString(), [](const OvColors& c) { return text::body(c.text2); });
    m_profit = new OvLabel(QString(), [](const OvColors& c) { return text::titleStrong(c.text); });
    m_profit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    nowRow->addWidget(m_now, 1);
    nowRow->addWidget(m_profit);
    column->addLayout(nowRow);

    m_sl = new QLineEdit;
    m_sl->setObjectName(QStringLiteral("stopLoss"));
    m_tp = new QLineEdit;
    m_tp->setObjectName(QStringLiteral("takeProfit"));
    // A level the position lacks leaves its field empty, which save() reads as no level. The
    // fields are filled from the position only here, so live changes do not overwrite typing.
    if (m_position.sl) m_sl->setText(fmtPrice(*m_position.sl, m_digits));
    if (m_position.tp) m_tp->setText(fmtPrice(*m_position.tp, m_digits));
    column->addWidget(levelRow(QStringLiteral("Stop loss"), m_sl));
    // The service moves the stop loss of a trailing stop: say so beside the level.
    m_trailing = new OvLabel(QString(), [](const OvColors& c) { return text::footnote(c.text2); });
    m_trailing->setObjectName(QStringLiteral("trailingNote"));
    m_trailing->setWordWrap(true);
    m_trailing->hide();
    column->addWidget(m_trailing);
    column->addWidget(levelRow(QStringLiteral("Take profit"), m_tp));

    // The 10 points named here are the factor in nudge(); the two must change together.
    auto* note = new OvLabel(QStringLiteral("Leave empty to remove a level. \u2212 / + move it 10 "
                                            "points."),
                             [](const OvColors& c) { return text::footnote(c.muted); });
    note->setWordWrap(true);
    column->addWidget(note);
    m_error = new OvLabel(QString(), [](const OvColors& c) { return text::body(c.down); });
    m_error->setObjectName(QStringLiteral("modifyError"));
    m_error->setWordWrap(true);
    m_error->hide();
    column->addWidget(m_error);

    // Neither button gets a tap handler here; buttons() installs them at the end of the
    // constructor.
    m_save = new OvButton(QStringLiteral("Save SL / TP"));
    m_save->setObjectName(QStringLiteral("saveLevels"));
    column->addWidget(m_save);
    m_close = new OvButton(QString(), {}, BtnKind::danger);
    m_close->setObjectName(QStringLiteral("closePosition"));
    column->addWidget(m_close);

    // One callback serves both providers: it ignores the value it is given, since update() reads
    // quotes and positions itself.
    auto again = [this](const auto&) { update(); };
    m_quotesSub = m_scope.listen(quotesProvider, again);
    m_positionsSub = m_scope.listen(positionsProvider, again);
    // Comes after all widgets are made, because update() writes to the header, the labels and the
    // close button.
    update();
    buttons();
}

double ModifySheet::reference() const {
    // Both sides of the quote must be present before it is used. With a bid of 1.08410 and an ask
    // of 1.08420, a buy gets 1.08410 and a sell 1.08420.
    if (m_bid && m_ask) return m_live.side == Side::buy ? *m_bid : *m_ask;
    return m_live.currentPrice.value_or(m_live.openPrice);
}

QString ModifySheet::trailingNote() const {
    return m_trailing->text();
}

QString ModifySheet::error() const {
    // isVisible() is also false while the sheet itself is not on screen, so the result is then
    // empty even if a message is set.
    return m_error->isVisible() ? m_error->text() : QString();
}

QWidget* ModifySheet::levelRow(const QString& label, QLineEdit* field) {
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    QFont font = field->font();
    font.setPixelSize(16);
    field->setFont(font);
    field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // Clearing the field emits textChanged, which in turn hides this button through the connection
    // below.
    auto* clear = new OvIconButton(OvIcon::close, QStringLiteral("Remove ") + label,
                                   [field] { field->clear(); });
    clear->setFixedSize(28, 28);
    // Sets the first state from the text already in the field, as the signal reports only later
    // changes.
    clear->setVisible(!field->text().isEmpty());
    connect(field, &QLineEdit::textChanged, clear,
            [clear](const QString& text) { clear->setVisible(!text.isEmpty()); });
    line->addWidget(ovInput(field, {{}, label, nullptr, clear}), 1);
    line->addWidget(
        new StepButton(-1, QStringLiteral("Lower ") + label, [this, field] { nudge(field, -1); }));
    line->addWidget(
        new StepButton(+1, QStringLiteral("Raise ") + label, [this, field] { nudge(field, +1); }));
    return row;
}

void ModifySheet::update() {
    const QList<Quote> quotes = vo(m_scope.read(quotesProvider)).value_or(QList<Quote>());
    // Cleared before the search, so a symbol that has left the quotes does not keep its last
    // prices and reference() falls back to the position.
    m_bid.reset();
    m_ask.reset();
    for (const Quote& q : quotes)
        if (q.symbol == m_position.symbol) {
            m_bid = q.bid;
            m_ask = q.ask;
            break;
        }
    // Starts from the position as opened, which stands when the list is not loaded or no longer
    // holds this id. This and the prices must be set before the texts below, since reference()
    // uses them.
    m_live = m_position;
    for (const Position& p : vo(m_scope.read(positionsProvider)).value_or(QList<Position>()))
        if (p.id == m_position.id) {
            m_live = p;
            break;
        }
    m_header->setTitle(
        (m_live.side == Side::buy ? QStringLiteral("Buy ") : QStringLiteral("Sell ")) +
        fmtLots(m_live.lots) + QLatin1Char(' ') + m_live.symbol);
    m_now->setText(QStringLiteral("Open ") + fmtPrice(m_live.openPrice, m_digits) +
                   QStringLiteral("  ·  now ") + fmtPrice(reference(), m_digits));
    const std::optional<QString> trailing = trailingText(m_live);
    m_trailing->setText(trailing ? *trailing + QStringLiteral(" · runs on our servers and moves "
                                                              "the stop loss")
                                 : QString());
    m_trailing->setVisible(bool(trailing));
    // A local copy for the style function to capture, so the colour belongs to the same profit as
    // the text.
    const Money profit = m_live.profit;
    m_profit->setText(profit.format(true));
    m_profit->setTextStyle(
        [profit](const OvColors& c) { return text::titleStrong(pnlColor(c, profit)); });
    m_close->setLabel(QStringLiteral("Close position  ") + profit.format(true));
}

void ModifySheet::nudge(QLineEdit* field, int direction) {
    // With 5 digits a point is 0.00001, so one step up takes 1.08412 to 1.08422.
    const double point = 1.0 / std::pow(10.0, m_digits);
    // An empty field, or text that gives no number, starts from the current closing price.
    const double base = ticketNumber(field->text()).value_or(reference());
    field->setText(fmtPrice(base + direction * 10 * point, m_digits));
}

// While one request runs, the other button loses its handler and its own button shows busy.
void ModifySheet::buttons() {
    m_save->setBusy(m_saving);
    m_close->setBusy(m_closing);
    if (m_closing)
        m_save->setOnTap({});
    else
        m_save->setOnTap([this] { save(reference()); });
    if (m_saving)
        m_close->setOnTap({});
    else
        m_close->setOnTap([this] { close(); });
}

// For input refused before anything is sent; a failed request goes straight to showError() from
// endSheet().
void ModifySheet::fail(const QString& text) {
    Sounds::play(TradeSound::error);
    showError(text);
}

void ModifySheet::showError(const QString& text) {
    m_error->setText(text);
    m_error->show();
    // Both flags are dropped before buttons(), which then restores the two handlers so that the
    // trader can try again.
    m_saving = false;
    m_closing = false;
    buttons();
}

QCoro::Task<> ModifySheet::save(double ref) {
    // A second line of defence behind the removed handlers: a call during a running request does
    // nothing.
    if (m_saving || m_closing) co_return;
    const QString slText = m_sl->text(), tpText = m_tp->text();
    const std::optional<double> sl = ticketNumber(slText), tp = ticketNumber(tpText);
    // A missing number has two meanings: blank text, even just spaces, removes the level, while
    // other text without a number is an error.
    if ((!sl && !slText.trimmed().isEmpty()) || (!tp && !tpText.trimmed().isEmpty())) {
        fail(QStringLiteral("Enter prices, or leave a field empty to remove it."));
        co_return;
    }
    // Checked against the live side and the price passed in; a problem comes back as the text to
    // show.
    if (auto problem = protectRule(m_live.side, sl, tp, m_digits, ref)) {
        fail(*problem);
        co_return;
    }
    m_saving = true;
    m_error->hide();
    buttons();
    // The sheet can be destroyed during the wait, so what is needed afterwards is held in locals
    // of the coroutine: self turns null by itself, and the sheet handle is a copy.
    const QPointer<ModifySheet> self(this);
    Scope* scope = &m_scope;
    const SheetRef<bool> sheet = m_sheet;
    const std::shared_ptr<Repo> repo = scope->read(repoProvider);
    // The failure is heard also when the sheet was put away meanwhile.
    QCoro::Task<Outcome> sending =
        awaitTrade(repo->modifyPosition(m_position.id, sl, tp), *scope, {});
    // From here on no member may be touched directly; endSheet() is static and reaches the sheet
    // only through self.
    const Outcome outcome = co_await std::move(sending);
    endSheet(self, sheet, outcome);
}

void ModifySheet::endSheet(const QPointer<ModifySheet>& self, const SheetRef<bool>& sheet,
                           const Outcome& outcome) {
    if (!outcome.failure) {
        // A reply that was lost and found carried out is told over the window.
        if (self && !outcome.confirmed.isEmpty()) toast(self->window(), outcome.confirmed);
        // Runs even when self is null. The toast comes before it because it needs the widget's
        // window, which closing may take away.
        sheet.close(true);
    } else if (self) {
        // With the widget gone there is no place for the message, so only a living sheet shows it.
        self->showError(errorText(outcome.failure));
    }
}

QCoro::Task<> ModifySheet::close() {
    if (m_saving || m_closing) co_return;
    // Set before the wait, so that a tap on either button meanwhile finds the flag.
    m_closing = true;
    m_error->hide();
    buttons();
    Sounds::userAction();
    const QPointer<ModifySheet> self(this);
    Scope* scope = &m_scope;
    const SheetRef<bool> sheet = m_sheet;
    const std::shared_ptr<Repo> repo = scope->read(repoProvider);
    // Without lots: the whole position as it is at the service, not as it was when the sheet
    // opened.
    QCoro::Task<Outcome> sending =
        awaitTrade(repo->closePosition(m_position.id), *scope, {.sound = TradeSound::close});
    const Outcome outcome = co_await std::move(sending);
    endSheet(self, sheet, outcome);
}

}  // namespace ov
