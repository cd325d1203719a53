/*
 * Lets the trader close part or all of one position, chosen by percentage, slider or typed lots.
 * All three inputs lead to set(), which clamps the amount into m_c, in hundredths of a lot, and
 * calls update() to bring the chips, slider, summary and button in line with it. close() sends the
 * chosen amount, then closes the sheet or shows the failure. The figures come from the position
 * handed in at opening and do not follow the live state.
 */
#include "ui/trade/partialsheet.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

#include "core/formats.h"
#include "core/sounds.h"
#include "state/live.h"
#include "state/refresh.h"
#include "ui/common/ovbutton.h"
#include "ui/common/ovcard.h"
#include "ui/common/ovchip.h"
#include "ui/common/ovcontext.h"
#include "ui/common/ovinput.h"
#include "ui/common/ovlabel.h"
#include "ui/common/scopeof.h"
#include "ui/common/screentext.h"
#include "ui/common/sectionlabel.h"
#include "ui/common/sheetheader.h"
#include "ui/common/textroles.h"
#include "ui/trade/aftertrade.h"
#include "ui/trade/dealsrules.h"

namespace ov {

namespace {

// update() pairs entry i with chip i, so the chips must be created in this order.
constexpr int kPercents[] = {25, 50, 75, 100};

QString lotsOf(qint64 hundredths) {
    return fmtLots(double(hundredths) / 100.0);
}

// The position's own lots: two decimals, or as many as it has beyond them (1.234).
QString exactLots(double lots) {
    const QString two = fmtLots(lots);
    // The text is read back and compared: if two decimals give the same number they are enough,
    // otherwise the full number is shown.
    return two.toDouble() == lots ? two : plainNumber(lots);
}

}  // namespace

void showPartialCloseSheet(QWidget* context, const Position& position) {
    Scope* scope = findScope(context);
    // Without a scope no request could be sent, so no sheet opens.
    if (!scope) return;
    const SheetBuilder<bool> builder = [scope, position](const SheetRef<bool>& sheet) {
        return new PartialCloseSheet(*scope, position, sheet);
    };
    showOvSheet<bool>(context, builder);
}

// Each initialiser feeds the next: m_amounts needs the lots in m_position, as the argument has
// been moved away, and m_c needs m_amounts. The members must be declared in that order.
PartialCloseSheet::PartialCloseSheet(Scope& scope, Position position, SheetRef<bool> sheet)
    : m_scope(scope)
    , m_position(std::move(position))
    , m_sheet(std::move(sheet))
    , m_amounts(PartialClose::of(m_position.lots))
    , m_c(m_amounts.start()) {
    setObjectName(QStringLiteral("PartialCloseSheet"));
    QVBoxLayout* column =
        sheetScaffold(this, QStringLiteral("Partial close · ") + m_position.symbol, insetSheet(10))
            .column;
    column->addWidget(new OvLabel(
        (m_position.side == Side::buy ? QStringLiteral("Buy ") : QStringLiteral("Sell ")) +
            fmtLots(m_position.lots) + QStringLiteral(" lots · now ") +
            m_position.profit.format(true),
        [](const OvColors& c) { return text::body(c.text2); }));

    // Below a hundredth of a lot there is no part to choose: only the whole close.
    auto* choice = new QWidget;
    auto* choices = new QVBoxLayout(choice);
    choices->setContentsMargins(0, 0, 0, 0);
    choices->setSpacing(10);
    // The choice is hidden but still built, because update() and set() use the chips and the field
    // regardless.
    choice->setVisible(!m_amounts.wholeOnly);
    column->addWidget(choice);
    choices->addWidget(new SectionLabel(QStringLiteral("By percentage")));
    auto* chips = new QHBoxLayout;
    chips->setSpacing(0);
    for (int pct : kPercents) {
        auto* chip = new OvChip(QString::number(pct) + QLatin1Char('%'), false,
                                [this, pct] { set(m_amounts.ofPct(pct), false); });
        m_chips.append(chip);
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    choices->addLayout(chips);

    // A total of 1 leaves nothing to slide between; m_slider then stays unset, and update() tests
    // for that.
    if (m_amounts.total >= 2) {
        m_slider = new QSlider(Qt::Horizontal);
        m_slider->setRange(1, int(m_amounts.total));
        m_slider->setSingleStep(1);
        // Set before the signal is connected, so the starting value does not call set() while
        // later widgets are still missing.
        m_slider->setValue(int(m_c));
        m_slider->setStyleSheet(
            QStringLiteral("QSlider::groove:horizontal{height:4px;background:%1;border-radius:2px;}"
                           "QSlider::sub-page:horizontal{background:%2;border-radius:2px;}"
                           "QSlider::handle:horizontal{background:%2;width:18px;height:18px;"
                           "margin:-7px 0;border-radius:9px;}")
                .arg(OvContext::colors().line.name(), OvContext::colors().accent.name()));
        connect(m_slider, &QSlider::valueChanged, this, [this](int value) {
            // Passes on only a value that differs from the current amount.
            if (value != m_c) set(value, false);
        });
        choices->addWidget(m_slider);
    }

    choices->addWidget(new SectionLabel(QStringLiteral("By lot size")));
    m_field = new QLineEdit(lotsOf(m_c));
    m_field->setObjectName(QStringLiteral("lotsToClose"));
    QFont font = m_field->font();
    font.setPixelSize(16);
    m_field->setFont(font);
    m_field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // textEdited fires for typing but not for setText(), so the text that set() writes does not
    // come back here.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString& text) {
        const std::optional<qint64> hundredths = parseMinor(text);
        // Typing 0.25 gives 25. Text that is unreadable, zero or above the total is passed over,
        // and m_c keeps the last accepted amount.
        if (hundredths && *hundredths > 0 && *hundredths <= m_amounts.total) set(*hundredths, true);
    });
    choices->addWidget(ovInput(m_field, {{},
                                         QStringLiteral("Lots to close (max ") +
                                             fmtLots(m_position.lots) + QLatin1Char(')'),
                                         nullptr,
                                         nullptr}));

    auto* card = new QWidget;
    auto* rows = new QVBoxLayout(card);
    rows->setContentsMargins(14, 10, 14, 10);
    rows->setSpacing(8);
    // Hands back the value label, empty for now, so that update() can fill it.
    auto addRow = [rows](const QString& label) {
        auto* line = new QHBoxLayout;
        line->addWidget(new OvLabel(label, [](const OvColors& c) { return text::body(c.text2); }),
                        1);
        auto* value =
            new OvLabel(QString(), [](const OvColors& c) { return text::labelStrong(c.text); });
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        line->addWidget(value);
        rows->addLayout(line);
        return value;
    };
    m_closing = addRow(QStringLiteral("Closing"));
    m_stays = addRow(QStringLiteral("Stays open"));
    m_estimate = addRow(QStringLiteral("Realises about"));
    column->addWidget(new OvCard(card));

    m_error = new OvLabel(QString(), [](const OvColors& c) { return text::body(c.down); });
    m_error->setWordWrap(true);
    m_error->hide();
    column->addWidget(m_error);
    m_close = new OvButton(
        QString(), [this] { close(); }, BtnKind::danger);
    m_close->setObjectName(QStringLiteral("closePartial"));
    column->addWidget(m_close);
    auto* note = new OvLabel(QStringLiteral("Fills at market. The final amount depends on the fill "
                                            "price."),
                             [](const OvColors& c) { return text::footnote(c.muted); });
    note->setWordWrap(true);
    column->addWidget(note);
    // Last, because it writes to the labels and the button made above.
    update();
}

QString PartialCloseSheet::closingText() const {
    return m_closing->text();
}
QString PartialCloseSheet::staysText() const {
    return m_stays->text();
}
QString PartialCloseSheet::estimateText() const {
    return m_estimate->text();
}

void PartialCloseSheet::set(qint64 amount, bool fromField) {
    // Clamped here for all inputs, so the rest of the class can count on 1 … total.
    m_c = m_amounts.clamp(amount);
    m_error->hide();
    // An amount typed in the field is not written back, as reformatting would disturb the text and
    // cursor while typing.
    if (!fromField) m_field->setText(lotsOf(m_c));
    update();
}

void PartialCloseSheet::update() {
    const QString pctText = shareOfLotsText(m_c, m_amounts.total);
    for (int i = 0; i < m_chips.size(); ++i)
        m_chips[i]->setSelected(m_amounts.ofPct(kPercents[i]) == m_c);
    if (m_slider) {
        // Without the blocker a changed value would be signalled and could lead back into set().
        const QSignalBlocker quiet(m_slider);
        m_slider->setValue(int(m_c));
        m_slider->setToolTip(pctText);
    }
    // Asks the same function that close() uses for the request, so the texts and what is sent
    // agree on whether this is the whole position.
    const bool whole = !m_amounts.lotsFor(m_c);
    // A whole close names the exact size: 1.234 lots have a total of 123 but are shown as 1.234,
    // not 1.23.
    m_closing->setText((whole ? exactLots(m_position.lots) : lotsOf(m_c)) +
                       QStringLiteral(" lots · ") + pctText);
    // With total 50 and 20 chosen, 30 hundredths stay; a whole close leaves 0, also when the size
    // has further decimals.
    m_stays->setText(lotsOf(whole ? 0 : m_amounts.total - m_c) + QStringLiteral(" lots"));
    // The chosen share of the profit known at opening: 20 of 50 on a profit of 1000 minor units
    // gives 400.
    const Money estimate = m_amounts.estimate(m_position.profit, m_c);
    m_estimate->setText(estimate.format(true));
    m_estimate->setTextStyle(
        [estimate](const OvColors& c) { return text::labelStrong(pnlColor(c, estimate)); });
    m_close->setLabel(whole ? QStringLiteral("Close whole position")
                            : QStringLiteral("Close ") + lotsOf(m_c) + QStringLiteral(" lots"));
    m_close->setBusy(m_busy);
}

QString PartialCloseSheet::error() const {
    // Also empty while the sheet is not on screen, since isVisible() depends on the parents too.
    return m_error->isVisible() ? m_error->text() : QString();
}

QCoro::Task<> PartialCloseSheet::close() {
    // A second tap during a running request ends here.
    if (m_busy) co_return;
    m_busy = true;
    m_error->hide();
    // Shows the busy state at once, before the wait begins.
    update();
    Sounds::userAction();
    // The widget may be gone when the reply arrives, so the code after the wait relies on these
    // locals and tests self before it touches a member.
    const QPointer<PartialCloseSheet> self(this);
    Scope* scope = &m_scope;
    const SheetRef<bool> sheet = m_sheet;
    // The whole position goes without lots, so the service closes exactly what is open.
    QCoro::Task<Outcome> sending =
        awaitTrade(scope->read(repoProvider)->closePosition(m_position.id, m_amounts.lotsFor(m_c)),
                   *scope, {.sound = TradeSound::close});
    // The lots were worked out before this wait, so a later change of m_c does not alter the
    // running request.
    const Outcome outcome = co_await std::move(sending);
    if (!outcome.failure) {
        // A reply that was lost and found carried out is told over the window.
        if (self && !outcome.confirmed.isEmpty()) toast(self->window(), outcome.confirmed);
        // Closes through the copied handle, which does not need the widget to be alive.
        sheet.close(true);
        co_return;
    }
    if (!self) co_return;
    // Must precede update(), which passes the flag to the button; otherwise the button would stay
    // busy. The chosen amount is kept for another try.
    m_busy = false;
    m_error->setText(errorText(outcome.failure));
    m_error->show();
    update();
}

}  // namespace ov
