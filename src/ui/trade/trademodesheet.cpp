/*
 * Lets the user choose how chart orders are sent and stores that choice, with the batch settings,
 * in the preferences. The sheet starts from the stored values and keeps the choice in m_mode; a
 * tap or an edit only calls refresh(), and nothing is written before save(). The mode is spread
 * over two preferences, the chart map and the one-tap flag, so saving writes one after the other
 * and closes the sheet when both are done.
 */
#include "ui/trade/trademodesheet.h"

#include <QHBoxLayout>
#include <QIntValidator>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include "core/formats.h"
#include "core/theme/ovtext.h"
#include "state/prefs.h"
#include "ui/common/ovbutton.h"
#include "ui/common/ovcontext.h"
#include "ui/common/ovinput.h"
#include "ui/common/ovlabel.h"
#include "ui/common/ovpaint.h"
#include "ui/common/ovtappable.h"
#include "ui/common/scopeof.h"
#include "ui/common/sheetheader.h"
#include "ui/common/textroles.h"

namespace ov {

namespace {

// Holds pointers to string literals, which last for the whole run, so each card can keep a copy.
struct ModeText {
    TradeMode mode;
    const char* title;
    const char* line;
};

// The index here is also the index in m_cards. The constructor and refresh() both loop to 3, so a
// further mode needs those bounds and the array to grow with it.
constexpr ModeText kModes[] = {
    {TradeMode::confirm, "Confirm each order",
     "Every Buy or Sell from the chart asks before it is sent."},
    {TradeMode::oneClick, "Manual one-click",
     "Buy and Sell send instantly. Tap as many times as you like to stack entries."},
    {TradeMode::batch, "Automatic batch",
     "One tap opens a set number of positions at your chosen size, one after another."},
};

// Empty text, "1.5" and numbers too large for an int all give nullopt, which keeps a missing value
// apart from a real 0, a valid delay.
std::optional<int> intOf(const QString& text) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? std::optional<int>(v) : std::nullopt;
}

// Falls back to default preferences while none are loaded, so the sheet can open at any time.
UiPrefs currentPrefs(Scope& scope) {
    const auto& p = scope.read(prefsProvider);
    return p.hasValue() ? p.value() : UiPrefs();
}

// One selectable option: a round icon, the title, its explanation and a check mark when chosen.
class ModeCard : public OvTappable {
public:
    ModeCard(const ModeText& text, std::function<void()> onTap, QWidget* parent)
        : OvTappable(true, parent), m_text(text) {
        setOnTap(std::move(onTap));
        setAccessibleName(QString::fromUtf8(text.title));
        setMinimumHeight(72);
    }
    QSize sizeHint() const override { return {320, 72}; }

protected:
    void paintEvent(QPaintEvent*) override {
        const OvColors& c = OvContext::colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half a pixel inwards puts the centre of a one-pixel border on the pixel grid, so it is
        // drawn sharp and not cut off at the edge.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const bool on = isSelected();
        paintBox(p, r, 12, on ? c.accentSoft : c.surface, on ? c.accent : c.hairline);
        const QColor iconColour = on ? c.accent : c.text2;
        const QRectF icon(14, height() / 2.0 - 14, 28, 28);
        p.setPen(QPen(iconColour, 1.6));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(icon.adjusted(3, 3, -3, -3));
        // Confirm gets a tick and the other two a bolt; batch adds a short stroke beside it to
        // tell them apart.
        if (m_text.mode == TradeMode::confirm) {
            p.drawLine(icon.center() + QPointF(-4, 0), icon.center() + QPointF(-1, 4));
            p.drawLine(icon.center() + QPointF(-1, 4), icon.center() + QPointF(5, -4));
        } else {
            const QPointF o = icon.center();
            const QPointF bolt[] = {o + QPointF(2, -7), o + QPointF(-4, 1), o + QPointF(1, 1),
                                    o + QPointF(-2, 7), o + QPointF(4, -1), o + QPointF(-1, -1)};
            p.drawPolygon(bolt, 6);
            if (m_text.mode == TradeMode::batch) p.drawLine(o + QPointF(7, 4), o + QPointF(7, 8));
        }
        // A chosen card gives up more room on the right for its check mark. At a width of 320 the
        // text ends at 280 and the mark starts at 288; otherwise the text runs to 306.
        const qreal left = 54, right = width() - (on ? 40 : 14);
        drawTextLine(p, QRectF(left, 14, right - left, 20), Qt::AlignLeft | Qt::AlignVCenter,
                     text::rowStrong(c.text), QString::fromUtf8(m_text.title));
        const OvText small = text::footnote.lines(1.35)(c.text2);
        p.setFont(small.font);
        p.setPen(small.color);
        // The text starts at 36 and ends 4 pixels above the bottom: a card 72 high leaves it 32.
        p.drawText(QRectF(left, 36, right - left, height() - 40), Qt::TextWordWrap,
                   QString::fromUtf8(m_text.line));
        if (on) paintCheckMark(p, QRectF(width() - 32, height() / 2.0 - 9, 18, 18), c.accent);
        if (showsFocusRing()) paintFocusRing(p, r, 12);
    }

private:
    ModeText m_text;
};

QLineEdit* field(const QString& text, bool decimal) {
    auto* f = new QLineEdit(text);
    f->setInputMethodHints(decimal ? Qt::ImhFormattedNumbersOnly : Qt::ImhDigitsOnly);
    return f;
}

}  // namespace

// Counts in hundredths of a lot: "5" positions of "0.20" give 5 * 20 / 100 = 1 lot. The product is
// formed in double, so large input cannot overflow an integer. Input that is unreadable or below 1
// gives a single space instead of a total. Upper limits are left to save(), so 60 positions still
// show a total here.
QString batchTotalText(const QString& countText, const QString& lotsText) {
    const int count = intOf(countText).value_or(0);
    const qint64 lots = parseMinor(lotsText).value_or(0);
    if (count < 1 || lots < 1) return QStringLiteral(" ");
    return QStringLiteral("Total per run: ") + fmtLots(double(count) * double(lots) / 100.0) +
           QStringLiteral(" lots in ") + QString::number(count) + QStringLiteral(" positions.");
}

TradeModeSheet::TradeModeSheet(Scope& scope, SheetRef<bool> sheet, QWidget* parent)
    : QWidget(parent), m_scope(scope), m_sheet(std::move(sheet)) {
    setObjectName(QStringLiteral("TradeModeSheet"));
    const UiPrefs prefs = currentPrefs(scope);
    // The mode is not stored as one value but worked out from the chart map and the one-tap flag,
    // the two things save() writes.
    m_mode = tradeModeOf(prefs.chart(), prefs.oneTap());
    const BatchCfg cfg = batchOf(prefs.chart());

    const SheetScaffold frame = sheetScaffold(this, QStringLiteral("One-click trading"));

    QVBoxLayout* body = frame.addBody(8, 10);
    for (int i = 0; i < 3; ++i) {
        // A copy for the handler, which outlives the loop.
        const TradeMode mode = kModes[i].mode;
        m_cards[size_t(i)] = new ModeCard(
            kModes[i], [this, mode] { select(mode); }, this);
        body->addWidget(m_cards[size_t(i)]);
    }

    m_batchBox = new QWidget(this);
    auto* batch = new QVBoxLayout(m_batchBox);
    batch->setContentsMargins(0, 4, 0, 0);
    batch->setSpacing(8);
    auto* fields = new QHBoxLayout;
    fields->setSpacing(10);
    m_count = field(QString::number(cfg.count), false);
    m_lots = field(fmtLots(cfg.lotsC / 100.0), true);
    m_delay = field(QString::number(cfg.delayMs), false);
    m_count->setObjectName(QStringLiteral("batchCount"));
    m_lots->setObjectName(QStringLiteral("batchLots"));
    m_delay->setObjectName(QStringLiteral("batchDelay"));
    fields->addWidget(ovInput(m_count, {QString(), QStringLiteral("Positions")}), 1);
    fields->addWidget(ovInput(m_lots, {QString(), QStringLiteral("Lots each")}), 1);
    fields->addWidget(ovInput(m_delay, {QString(), QStringLiteral("Delay ms")}), 1);
    batch->addLayout(fields);
    m_total = new OvLabel(
        QString(), [](const OvColors& c) { return text::body(c.text2); }, m_batchBox);
    batch->addWidget(m_total);
    body->addWidget(m_batchBox);
    // Connected after the fields have their first texts, so filling them triggers nothing. The
    // delay has no part in the total and needs no connection.
    for (QLineEdit* f : {m_count, m_lots})
        connect(f, &QLineEdit::textChanged, this, [this] { refresh(); });

    m_note = new OvLabel(
        QString(), [](const OvColors& c) { return text::bodyCompact(c.warning); }, this);
    m_note->setWordWrap(true);
    body->addWidget(m_note);
    m_error = new OvLabel(
        QString(), [](const OvColors& c) { return text::bodyCompact(c.down); }, this);
    m_error->setWordWrap(true);
    m_error->setObjectName(QStringLiteral("tradeModeError"));
    body->addWidget(m_error);
    m_saveBtn = new OvButton(
        QStringLiteral("Save"), [this] { save(); }, BtnKind::primary, this);
    body->addSpacing(4);
    body->addWidget(m_saveBtn);
    // Comes last because refresh() uses every widget made above.
    refresh();
}

void TradeModeSheet::select(TradeMode mode) {
    m_mode = mode;
    refresh();
}

QString TradeModeSheet::error() const {
    // isHidden() tells whether the label itself was hidden, so the answer is right even while the
    // sheet is not on screen, where isVisible() would be false.
    return m_error->isHidden() ? QString() : m_error->text();
}

QString TradeModeSheet::totalText() const {
    return m_total->text();
}

void TradeModeSheet::refresh() {
    for (int i = 0; i < 3; ++i) m_cards[size_t(i)]->setSelected(kModes[i].mode == m_mode);
    m_batchBox->setVisible(m_mode == TradeMode::batch);
    m_total->setText(batchTotalText(m_count->text(), m_lots->text()));
    m_note->setVisible(m_mode != TradeMode::confirm);
    // The second text is also set in confirm mode, where the note is hidden.
    m_note->setText(m_mode == TradeMode::batch
                        ? QStringLiteral("A batch asks once before it runs, and you can stop it "
                                         "part-way from the chart.")
                        : QStringLiteral("Orders go out the moment you tap, at the current market "
                                         "price. There is no undo."));
    // The label follows its text, so save() shows or clears an error by setting the text and
    // calling refresh().
    m_error->setVisible(!m_error->text().isEmpty());
}

// Checks the input, writes both preferences and closes the sheet. After the first wait it uses
// local copies only, because the sheet may be dismissed while the writes run.
QCoro::Task<> TradeModeSheet::save() {
    if (m_saving) co_return;
    const BatchCfg stored = batchOf(currentPrefs(m_scope).chart());
    const std::optional<int> count = intOf(m_count->text());
    const std::optional<qint64> lots = parseMinor(m_lots->text());
    const std::optional<int> delay = intOf(m_delay->text());
    // The limits are enforced only when batch is chosen; in the other modes a half-filled hidden
    // field must not block saving. The first problem found is the one shown, and each test for a
    // value comes before it is read.
    if (m_mode == TradeMode::batch) {
        QString problem;
        if (!count || *count < 1 || *count > 50)
            problem = QStringLiteral("Positions per batch must be between 1 and 50.");
        else if (!lots || *lots < 1 || *lots > 100000)
            problem = QStringLiteral("Lots per position must be between 0.01 and 1,000.");
        else if (!delay || *delay < 0 || *delay > 5000)
            problem = QStringLiteral("Delay must be between 0 and 5,000 ms.");
        if (!problem.isEmpty()) {
            m_error->setText(problem);
            refresh();
            co_return;
        }
    }
    m_saving = true;
    m_saveBtn->setBusy(true);
    m_error->setText(QString());
    refresh();
    // Lots beyond an int are out of range whatever they are; the reader clamps them.
    const BatchCfg cfg{count.value_or(stored.count),
                       lots ? int(std::min<qint64>(*lots, 1'000'000'000)) : stored.lotsC,
                       delay.value_or(stored.delayMs)};
    const TradeMode mode = m_mode;
    const SheetRef<bool> sheet = m_sheet;
    PrefsN& prefs = m_scope.notifier(prefsProvider);
    // The map as it stands when the change applies, not as the sheet found it.
    const PrefsN::ChartEdit edit = [mode, cfg](const Json& chart) -> std::optional<Json> {
        return withTradeMode(chart, mode, cfg);
    };
    QCoro::Task<> writing = prefs.updateChart(edit);
    co_await std::move(writing);
    // True for one-click alone, so choosing confirm or batch also switches off an earlier one-tap
    // setting. It is written after the chart map, and the sheet closes only when both writes have
    // finished.
    QCoro::Task<> oneTap = prefs.setOneTap(mode == TradeMode::oneClick);
    co_await std::move(oneTap);
    sheet.close(true);
}

// Returns at once; the builder captures the scope pointer, and without a scope no sheet opens.
void showTradeModeSheet(QWidget* context) {
    Scope* scope = findScope(context);
    if (!scope) return;
    const SheetBuilder<bool> builder = [scope](const SheetRef<bool>& sheet) {
        return new TradeModeSheet(*scope, sheet);
    };
    showOvSheet<bool>(context, builder);
}

}  // namespace ov
