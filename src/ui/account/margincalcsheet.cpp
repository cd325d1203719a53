/*
 * Works out a trade's margin figures from live quotes and shows them in a sheet. Edits of symbol,
 * side, lots or leverage, and news of the quotes or the account, lead to recompute(), which reads
 * the providers afresh, hands the raw field texts to calc::marginFigures() and writes the results
 * into rows built once by the constructor. The figures are present exactly when the form is shown;
 * without a quote the spinner takes its place. Rows and fields must exist before the first
 * recompute(), so the constructor subscribes and calls it last.
 */
#include "ui/account/margincalcsheet.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include "state/live.h"
#include "ui/account/accountpages.h"
#include "ui/account/reportparts.h"
#include "ui/common/metrics.h"
#include "ui/common/ovcard.h"
#include "ui/common/ovcontext.h"
#include "ui/common/oviconbutton.h"
#include "ui/common/ovinput.h"
#include "ui/common/ovlabel.h"
#include "ui/common/ovsheet.h"
#include "ui/common/scopeof.h"
#include "ui/common/segmented.h"
#include "ui/common/sheetheader.h"
#include "ui/common/spinner.h"
#include "ui/common/textroles.h"

namespace ov {

namespace {

QColor toneColour(const OvColors& c, calc::Tone tone) {
    switch (tone) {
        case calc::Tone::down:
            return c.down;
        case calc::Tone::warning:
            return c.warning;
        case calc::Tone::text:
            break;
    }
    return c.text;
}

// A colour for a style sheet, its opacity kept (name() would drop it).
QString css(const QColor& c) {
    // HexArgb puts the alpha first, so opaque red becomes #ffff0000, a form Qt style sheets read
    // as alpha, red, green, blue.
    return c.name(QColor::HexArgb);
}

// The symbol drop-down with its chevron drawn in the theme's colours.
class SymbolPicker : public QComboBox {
public:
    // The chevron is painted by hand, so a theme change must trigger a repaint; the style sheet
    // carries no colour for it.
    SymbolPicker() { repaintOnThemeChange(this); }

protected:
    void paintEvent(QPaintEvent* event) override {
        QComboBox::paintEvent(event);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The 16 square starts 30 from the right edge, centred in height: at 300 by 44 it covers x
        // 270 to 286 and y 14 to 30, inside the 36 of right padding the style sheet reserves.
        const QRectF box(width() - 30, (height() - 16) / 2.0, 16, 16);
        paintOvIcon(p, box, OvIcon::chevronDown, OvContext::colors().text2);
    }
};

QLineEdit* numberField(const QString& text, const QString& name) {
    auto* field = new QLineEdit(text);
    field->setObjectName(name);
    // A hint for on-screen keyboards only: other text can still be typed and reaches
    // marginFigures() as it stands.
    field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    return field;
}

}  // namespace

void showMarginCalcSheet(QWidget* context) {
    Scope* scope = findScope(context);
    if (!scope) return;
    const SheetBuilder<bool> builder = [scope](const SheetRef<bool>&) {
        return new MarginCalcSheet(*scope);
    };
    showOvSheet<bool>(context, builder);
}

MarginCalcSheet::MarginCalcSheet(Scope& scope, QWidget* parent) : QWidget(parent), m_scope(scope) {
    setObjectName(QStringLiteral("MarginCalcSheet"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    m_waiting = new QWidget;
    m_waiting->setFixedHeight(200);
    auto* waiting = new QVBoxLayout(m_waiting);
    waiting->addWidget(new Spinner(m_waiting, 24), 0, Qt::AlignCenter);
    outer->addWidget(m_waiting);

    m_form = new QWidget;
    QVBoxLayout* column =
        sheetScaffold(m_form, QStringLiteral("Margin calculator"), insetSheet(kBodyGap)).column;

    m_picker = new SymbolPicker;
    m_picker->setObjectName(QStringLiteral("calcSymbol"));
    m_picker->setMinimumHeight(44);
    m_picker->setAccessibleName(QStringLiteral("Symbol"));
    // activated comes from the user's own choice, not from setCurrentIndex(), so m_symbolId stays
    // empty until someone picks; until then the chart's symbol can lead.
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        // m_pickerIds runs parallel to the items, so an item's index finds its id.
        if (index < 0 || index >= m_pickerIds.size()) return;
        m_symbolId = m_pickerIds[index];
        recompute();
    });
    applyPickerLook();
    connect(&OvContext::instance(), &OvContext::themeChanged, m_picker,
            [this] { applyPickerLook(); });
    column->addWidget(m_picker);

    m_side = new Segmented({QStringLiteral("Buy"), QStringLiteral("Sell")}, 0);
    m_side->setObjectName(QStringLiteral("calcSide"));
    m_side->setOnChanged([this](int i) {
        m_sideValue = i == 1 ? Side::sell : Side::buy;
        m_side->setIndex(i == 1 ? 1 : 0);
        recompute();
    });
    column->addWidget(m_side);

    // The leverage starts as the account's, read once: later polls do not overwrite it.
    const std::optional<Me> me = vo(m_scope.read(meProvider));
    const QString leverage =
        me && me->leverage ? QString::number(*me->leverage) : QStringLiteral("100");
    m_lots = numberField(QStringLiteral("1.00"), QStringLiteral("calcLots"));
    m_lev = numberField(leverage, QStringLiteral("calcLeverage"));
    connect(m_lots, &QLineEdit::textChanged, this, [this] { recompute(); });
    connect(m_lev, &QLineEdit::textChanged, this, [this] { recompute(); });
    auto* fields = new QHBoxLayout;
    fields->setSpacing(10);
    fields->addWidget(ovInput(m_lots, {{}, QStringLiteral("Lots"), nullptr, nullptr}), 1);
    fields->addWidget(ovInput(m_lev, {{}, QStringLiteral("Leverage 1:"), nullptr, nullptr}), 1);
    column->addLayout(fields);

    auto* card = new QWidget;
    auto* rows = new QVBoxLayout(card);
    rows->setContentsMargins(14, 10, 14, 10);
    rows->setSpacing(8);
    // This label holds only until recompute() puts in the one that comes with the figures.
    m_price = addRow(rows, QStringLiteral("Price (ask)"), false);
    m_contract = addRow(rows, QStringLiteral("Contract size"), false);
    m_notional = addRow(rows, QStringLiteral("Notional"), false);
    m_point = addRow(rows, QStringLiteral("Value per point"), false);
    m_margin = addRow(rows, QStringLiteral("Margin required"), true);
    // These rows share one holder so that recompute() can hide them together, rule included, while
    // no account is known.
    m_after = new QWidget;
    auto* after = new QVBoxLayout(m_after);
    after->setContentsMargins(0, 0, 0, 0);
    after->setSpacing(8);
    after->addWidget(new ReportHairline);
    m_freeAfter = addRow(after, QStringLiteral("Free margin after"), false);
    m_levelAfter = addRow(after, QStringLiteral("Margin level after"), false);
    rows->addWidget(m_after);
    column->addWidget(new OvCard(card));

    auto* note = new OvLabel(QStringLiteral("Estimates in USD using standard contract sizes and "
                                            "live prices. The server's figure at order time is "
                                            "final."),
                             [](const OvColors& c) { return text::footnoteCompact(c.muted); });
    note->setWordWrap(true);
    column->addWidget(note);
    outer->addWidget(m_form);

    m_quotesSub = m_scope.listen(quotesProvider, [this](const auto&) { recompute(); });
    m_meSub = m_scope.listen(meProvider, [this](const auto&) { recompute(); });
    recompute();
}

// Adds one line to the layout and returns its two labels, so recompute() can rewrite them later;
// strong changes the style of the value only.
MarginCalcSheet::Row MarginCalcSheet::addRow(QVBoxLayout* rows, const QString& label, bool strong) {
    auto* line = new QHBoxLayout;
    Row row;
    row.label = new OvLabel(label, [](const OvColors& c) { return text::body(c.text2); });
    row.value = new OvLabel(QString(), [strong](const OvColors& c) {
        return strong ? text::emphasisStrong(c.text) : text::labelMedium(c.text);
    });
    row.value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    line->addWidget(row.label, 1);
    line->addWidget(row.value);
    rows->addLayout(line);
    return row;
}

void MarginCalcSheet::applyPickerLook() {
    const OvColors& c = OvContext::colors();
    // The places follow the order of the arguments below, not of their use: %1 raised, %2 text, %3
    // hairline, %4 higher, %5 font, %6 accentSoft, %7 accent. A new colour goes at the end, or the
    // numbers shift.
    m_picker->setStyleSheet(
        QStringLiteral(
            "QComboBox{background:%1;color:%2;border:1px solid %3;border-radius:10px;"
            "padding:6px 36px 6px 12px;font-family:'%5';font-size:15px;}"
            "QComboBox:focus{border-color:%7;}"
            "QComboBox::drop-down{border:none;width:32px;}"
            "QComboBox QAbstractItemView{background:%4;color:%2;border:1px solid %3;"
            "selection-background-color:%6;selection-color:%2;font-family:'%5';font-size:15px;"
            "outline:0;}")
            .arg(css(c.raised), css(c.text), css(c.hairline), css(c.higher), kOvFontFamily,
                 css(c.accentSoft), css(c.accent)));
}

bool MarginCalcSheet::waitingForQuotes() const {
    return !m_figures.has_value();
}

OvLabel* MarginCalcSheet::valueLabel(const QString& label) const {
    // Compares the labels' current texts, so the price row answers to the label last set by
    // recompute(). isVisibleTo(m_form) finds rows hidden inside the form without needing the
    // window on screen, but ignores the form's own state, hence the separate isHidden() test.
    for (const Row* r :
         {&m_price, &m_contract, &m_notional, &m_point, &m_margin, &m_freeAfter, &m_levelAfter})
        if (r->label && r->label->text() == label && r->label->isVisibleTo(m_form) &&
            !m_form->isHidden())
            return r->value;
    return nullptr;
}

QString MarginCalcSheet::valueOf(const QString& label) const {
    const OvLabel* value = valueLabel(label);
    return value ? value->text() : QString();
}

void MarginCalcSheet::fillPicker(const QList<Quote>& quotes, qint64 selectedId) {
    QList<qint64> ids;
    ids.reserve(quotes.size());
    for (const Quote& q : quotes) ids.append(q.id);
    // Refilled only when the list of instruments changed, not on every price poll, so an open
    // drop-down stays as it is.
    if (ids != m_pickerIds) {
        // Clearing and adding items move the current index, so the signals stay quiet meanwhile
        // and the selection is set again below.
        const QSignalBlocker quiet(m_picker);
        m_picker->clear();
        for (const Quote& q : quotes) m_picker->addItem(q.symbol);
        m_pickerIds = ids;
    }
    // Checked even when the list is unchanged, as the chart's symbol may have moved. With ids 7,
    // 3, 9 a selected 3 gives index 1; an id not in the list gives -1, which leaves nothing
    // selected.
    const int index = int(m_pickerIds.indexOf(selectedId));
    if (m_picker->currentIndex() != index) {
        const QSignalBlocker quiet(m_picker);
        m_picker->setCurrentIndex(index);
    }
}

void MarginCalcSheet::recompute() {
    const QList<Quote> quotes = vo(m_scope.read(quotesProvider)).value_or(QList<Quote>{});
    // Once the user has picked a symbol the chart's is no longer read, so it cannot take the
    // choice back.
    const std::optional<qint64> chart =
        m_symbolId ? std::nullopt : m_scope.read(chartSymbolProvider);
    const std::optional<Quote> quote = calc::selectedQuote(quotes, m_symbolId, chart);
    if (!quote) {
        // Dropped together with the form, so figures() does not offer numbers that are not on
        // show.
        m_figures.reset();
        m_form->hide();
        m_waiting->show();
        return;
    }
    const std::optional<Me> me = vo(m_scope.read(meProvider));
    m_figures = calc::marginFigures(*quote, quotes, m_sideValue, m_lots->text(), m_lev->text(), me);
    // Refers into m_figures, so m_figures must not be assigned again before the last use below.
    const calc::MarginFigures& f = *m_figures;
    fillPicker(quotes, quote->id);
    m_price.label->setText(f.priceLabel);
    m_price.value->setText(f.priceText);
    m_contract.value->setText(f.contractText);
    m_notional.value->setText(f.notionalText);
    m_point.value->setText(f.pointText);
    m_margin.value->setText(f.marginText);
    m_after->setVisible(me.has_value());
    m_freeAfter.value->setText(f.freeAfterText);
    m_levelAfter.value->setText(f.levelAfterText);
    // Copied out because the style functions outlive this call and may run again with new colours,
    // when a reference into m_figures could be stale.
    const calc::Tone free = f.freeAfterTone;
    const calc::Tone level = f.levelAfterTone;
    m_freeAfter.value->setTextStyle(
        [free](const OvColors& c) { return text::labelMedium(toneColour(c, free)); });
    m_levelAfter.value->setTextStyle(
        [level](const OvColors& c) { return text::labelMedium(toneColour(c, level)); });
    m_waiting->hide();
    m_form->show();
}

}  // namespace ov
