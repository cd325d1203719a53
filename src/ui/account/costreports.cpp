/*
 * Fetches the trading-cost and exposure reports, turns each JSON reply into finished words, and
 * lays those words out on a scrolling page. Control starts in pushReport(), which puts a page on
 * the navigator; the page listens to its provider, and each notification runs
 * ReportPage::update(), which picks a spinner, a failure text or the body. A body is made in two
 * steps: costReportView() or exposureView() settles figures, wording and tones without touching a
 * widget, then buildBody() arranges the result. A derived page must call start() from its own
 * constructor, because the base constructor cannot reach buildBody().
 */
#include "ui/account/costreports.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include <limits>

#include "core/formats.h"
#include "core/money.h"
#include "core/wire.h"
#include "data/repo.h"
#include "state/figures.h"
#include "state/live.h"
#include "ui/account/accountpages.h"
#include "ui/account/replyparts.h"
#include "ui/account/reportparts.h"
#include "ui/common/emptynote.h"
#include "ui/common/navigator.h"
#include "ui/common/ovcard.h"
#include "ui/common/ovcontext.h"
#include "ui/common/oviconbutton.h"
#include "ui/common/ovlabel.h"
#include "ui/common/scopeof.h"
#include "ui/common/screentext.h"
#include "ui/common/sectionlabel.h"
#include "ui/common/statepane.h"
#include "ui/common/textroles.h"

namespace ov {

// The repo is held in a local shared_ptr, so it stays alive while the coroutine is suspended in
// costReport(). An exception from the request is not caught here but leaves through the task.
QCoro::Task<std::shared_ptr<const Json>> buildCostReport(Ref ref) {
    const std::shared_ptr<Repo> repo = ref.read(repoProvider);
    Json reply = co_await repo->costReport();
    // The reply moves into one shared, immutable object, so passing the provider's value around
    // copies a pointer and not the whole JSON tree.
    co_return std::make_shared<const Json>(std::move(reply));
}

QCoro::Task<std::shared_ptr<const Json>> buildExposureReport(Ref ref) {
    const std::shared_ptr<Repo> repo = ref.read(repoProvider);
    Json reply = co_await repo->exposureReport();
    co_return std::make_shared<const Json>(std::move(reply));
}

namespace {

// Stands in for the distance of a position that has no "points_to_stop_out".
const QString kDash = QStringLiteral("—");

// The objects of the list under key, in order; other items dropped.
std::vector<const Json*> objectsAt(const Json& map, const char* key) {
    // The pointers lead into map itself, so they hold only while the reply is alive and unchanged.
    // Both view functions use them up before they return.
    std::vector<const Json*> out;
    if (!map.is_object()) return out;
    const auto it = map.find(key);
    if (it == map.end() || !it->is_array()) return out;
    for (const Json& item : *it)
        if (item.is_object()) out.push_back(&item);
    return out;
}

// An amount in whole minor units, 0 when missing or unreadable.
qint64 minorAt(const Json& map, std::string_view key) {
    // A missing figure thus reads the same as a real zero. Where the two must differ, as for
    // "cushion", the caller tests intOrNull() first.
    return intOrNull({&map}, {key}).value_or(0);
}

// Flips the sign without overflow. The smallest qint64 has no positive counterpart, and negating
// it is undefined, so it becomes the largest value instead; 250 simply becomes -250.
qint64 negated(qint64 minor) {
    return minor == std::numeric_limits<qint64>::min() ? std::numeric_limits<qint64>::max()
                                                       : -minor;
}

// A value shown as the service sent it.
QString sentText(const Json& map, const char* key) {
    // A map that is no object, a missing key and a value scalarText() cannot read all end as an
    // empty text, never as a failure.
    if (!map.is_object()) return {};
    const auto it = map.find(key);
    if (it == map.end()) return {};
    return scalarText(*it).value_or(QString());
}

// A number with no decimals (or one), the minus sign U+2212 and no "−0".
QString plainNumber(double x, int decimals) {
    // The number is judged by its rounded text, not by x: -0.4 is below zero, yet with no decimals
    // it rounds to a zero that must not carry a minus.
    QString text = fixedText(x, decimals);
    if (!text.startsWith(QLatin1Char('-'))) return text;
    // Looks for a digit other than 0. "-0.0" has none and loses its sign, giving "0.0"; "-0.3" has
    // one and becomes "−0.3".
    bool zero = true;
    for (QChar ch : text)
        if (ch.isDigit() && ch != QLatin1Char('0')) zero = false;
    if (zero) return text.mid(1);
    return QStringLiteral("−") + text.mid(1);
}

// Falls back to USD when the reply is no object or its currency is missing or blank. Surrounding
// spaces are cut, so " EUR " gives "EUR".
QString reportCurrency(const Json& reply) {
    if (!reply.is_object()) return QStringLiteral("USD");
    const std::optional<QString> c = strOrNull({&reply}, {"currency"});
    return c && !c->trimmed().isEmpty() ? c->trimmed() : QStringLiteral("USD");
}

}  // namespace

// Builds the costs page's words from the "total" object and the "months" list. The currency is set
// first because every amount made through money() reads it from v.
CostReportView costReportView(const Json& reply) {
    CostReportView v;
    v.currency = reportCurrency(reply);
    const Json& total = replyObject(reply, "total");
    const qint64 trades = intOrNull({&total}, {"trades"}).value_or(0);
    // Without trades the view keeps empty at true and carries only the currency; buildBody() then
    // shows the note and reads nothing else.
    if (trades == 0) return v;
    v.empty = false;
    const QString count = QString::number(trades);
    auto money = [&](qint64 minor) { return Money(minor, v.currency); };
    // The share comes as a fraction, hence the factor of 100: 0.23 gives "Costs took 23% of your
    // gross". Without a share the headline falls back to the trade count.
    if (const std::optional<double> share = numOrNull({&total}, {"cost_share"}))
        v.headline = QStringLiteral("Costs took ") + plainNumber(*share * 100, 0) +
                     QStringLiteral("% of your gross");
    else
        v.headline = QStringLiteral("Across ") + count + QStringLiteral(" closed trades");
    v.subline = count + QStringLiteral(" closed trades");
    // Only a negative amount is coloured; zero and gains keep the plain text colour. The months
    // below differ, where zero or more counts as up.
    auto row = [&](const QString& label, qint64 minor, bool bold) {
        v.rows.append({label, money(minor).format(true),
                       minor < 0 ? FigureTone::down : FigureTone::text, bold});
    };
    row(QStringLiteral("Gross"), minorAt(total, "gross"), true);
    // The spread arrives as a cost with a positive sign, so it is negated to read as money taken:
    // 150 minor units become -150 and get the down tone. Swap is passed on with the sign it came
    // with, as it may go either way.
    row(QStringLiteral("Spread"), negated(minorAt(total, "spread")), false);
    row(QStringLiteral("Commission"), costMinor(minorAt(total, "commission")), false);
    row(QStringLiteral("Swap"), minorAt(total, "swap"), false);
    row(QStringLiteral("Net"), minorAt(total, "net"), true);
    // A missing count reads as 0 and leaves the note empty, which keeps it off the page.
    const qint64 unknown = intOrNull({&total}, {"spread_unknown"}).value_or(0);
    if (unknown >= 1)
        v.spreadNote = QStringLiteral("Spread was not recorded on ") + QString::number(unknown) +
                       QStringLiteral(
                           " of these trades, so it is missing from the figures above "
                           "rather than estimated.");
    if (const std::optional<double> slip = numOrNull({&total}, {"avg_slippage_points"}))
        v.slippageNote = QStringLiteral("Average slippage ") + plainNumber(*slip, 1) +
                         QStringLiteral(" points against you at entry.");
    // Months keep the order of the reply. Net, gross and swap keep their signs, while the spread
    // is negated as in the totals above, so both parts of the page read alike.
    for (const Json* m : objectsAt(reply, "months")) {
        const qint64 net = minorAt(*m, "net");
        v.months.append({sentText(*m, "month"), money(net).format(true),
                         net >= 0 ? FigureTone::up : FigureTone::down,
                         sentText(*m, "trades") + QStringLiteral(" trades · gross ") +
                             money(minorAt(*m, "gross")).format(true) +
                             QStringLiteral(" · spread ") +
                             money(negated(minorAt(*m, "spread"))).format(true) +
                             QStringLiteral(" · swap ") + money(minorAt(*m, "swap")).format(true)});
    }
    return v;
}

// Builds the exposure page's words. The report counts as empty only when both lists hold no
// objects; exposures without positions, or positions without exposures, still make a page.
ExposureView exposureView(const Json& reply) {
    ExposureView v;
    v.currency = reportCurrency(reply);
    const std::vector<const Json*> exposures = objectsAt(reply, "exposures");
    const std::vector<const Json*> positions = objectsAt(reply, "positions");
    // Past this point the reply is known to be an object, since objectsAt() finds nothing in any
    // other kind of value.
    if (exposures.empty() && positions.empty()) return v;
    v.empty = false;
    const Json& r = reply;
    auto money = [&](qint64 minor) { return Money(minor, v.currency); };
    // The cushion must be present and readable before an amount is shown. minorAt() alone would
    // turn a missing one into 0 and claim that equity cannot fall at all.
    if (r.contains("cushion") && intOrNull({&r}, {"cushion"}))
        v.headline = QStringLiteral("Equity can fall ") +
                     amountWithCode(money(minorAt(r, "cushion"))) +
                     QStringLiteral(" before a stop-out");
    else
        v.headline = QStringLiteral("No margin in use");
    // Both levels are percentages already and are not scaled, unlike the cost share: a margin
    // level of 350 with a stop-out of 50 reads "Margin level 350% · stop-out at 50%".
    const QString stopOut = plainNumber(numOrNull({&r}, {"stop_out_level"}).value_or(0), 0);
    if (const std::optional<double> level = numOrNull({&r}, {"margin_level"}))
        v.subline = QStringLiteral("Margin level ") + plainNumber(*level, 0) +
                    QStringLiteral("% · stop-out at ") + stopOut + QLatin1Char('%');
    else
        v.subline = QStringLiteral("Stop-out at ") + stopOut + QLatin1Char('%');
    for (const Json* e : exposures) {
        const qint64 net = minorAt(*e, "net");
        // Each currency's exposure is valued in the report's currency, which the amount names.
        v.exposures.append({str({e}, {"currency"}, QString()), amountWithCode(money(net), true),
                            net >= 0 ? FigureTone::up : FigureTone::down});
    }
    // The lots are shown as sent, while the margin is formatted from minor units. A position
    // without a distance gets the dash, so an unknown distance cannot be mistaken for 0 points.
    for (const Json* p : positions) {
        const bool buy = str({p}, {"side"}, QString()) == QLatin1String("buy");
        const std::optional<double> points = numOrNull({p}, {"points_to_stop_out"});
        v.positions.append({sentText(*p, "symbol"),
                            (buy ? QStringLiteral("Buy ") : QStringLiteral("Sell ")) +
                                sentText(*p, "lots") + QStringLiteral(" · margin ") +
                                amountWithCode(money(minorAt(*p, "margin"))),
                            points ? plainNumber(*points, 0) + QStringLiteral(" pts") : kDash});
    }
    // The plural follows the count: 1 gives "1 position left out", 3 gives "3 positions left out",
    // and 0 or a missing count gives no note.
    const qint64 unpriced = intOrNull({&r}, {"unpriced"}).value_or(0);
    if (unpriced > 0)
        v.unpricedNote = QString::number(unpriced) + QStringLiteral(" position") +
                         (unpriced == 1 ? QString() : QStringLiteral("s")) +
                         QStringLiteral(
                             " left out: no conversion rate, so the totals above are "
                             "partial rather than wrong.");
    return v;
}

namespace {

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a tone is added. The text tone leaves the switch and takes the return at the end.
QColor toneColour(const OvColors& c, FigureTone tone) {
    switch (tone) {
        case FigureTone::up:
            return c.up;
        case FigureTone::down:
            return c.down;
        case FigureTone::text:
            break;
    }
    return c.text;
}

// The size is captured by value because the label keeps the style function after this call has
// returned.
OvLabel* note(const QString& text, qreal size) {
    auto* label = new OvLabel(text, [size](const OvColors& c) { return ov(c.text2, size); });
    label->setWordWrap(true);
    return label;
}

// A card of rows with a hairline between rows and none after the last.
class RowsCard : public OvCard {
public:
    // The base class gets a fresh, empty widget as its child, and the rows' layout is then put on
    // that widget. Side margins come from the card; the space above and below a row comes from
    // add().
    RowsCard() : OvCard(new QWidget, QMargins(14, 4, 14, 4)) {
        m_rows = new QVBoxLayout(child());
        m_rows->setContentsMargins(0, 0, 0, 0);
        m_rows->setSpacing(0);
    }
    // Takes a layout that is not yet installed on a widget and gives it a holder of its own, which
    // then owns it. The row's outer margins are overwritten here, so setting them in the caller
    // has no effect.
    void add(QLayout* row) {
        // The line goes in before a row and not after it, as add() cannot know which row is the
        // last. Three rows give two hairlines.
        if (m_count++ > 0) m_rows->addWidget(new ReportHairline);
        auto* holder = new QWidget;
        row->setContentsMargins(0, 10, 0, 10);
        holder->setLayout(row);
        m_rows->addWidget(holder);
    }

private:
    QVBoxLayout* m_rows;
    int m_count = 0;
};

// The label at the left and the value at the right, one line.
QHBoxLayout* pairLine(OvLabel* left, OvLabel* right) {
    auto* line = new QHBoxLayout;
    line->setSpacing(12);
    right->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The left label has the stretch and takes the spare width, which pushes the value to the
    // right edge.
    line->addWidget(left, 1);
    line->addWidget(right);
    return line;
}

// A scrolling list that ends with 28 of empty space.
QWidget* scrolling(QWidget* column) {
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, so wrapping labels break anew when the page is
    // resized. With the horizontal bar off, wrapping is what keeps long texts readable.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    column->setAutoFillBackground(false);
    scroll->setWidget(accountPageColumn(column));
    return scroll;
}

// The list's column, opening with the headline (bold, in the text colour) over its sub-line.
QVBoxLayout* headedColumn(QWidget* column, const QString& headline, qreal size,
                          const QString& subline) {
    // The layout is returned so that the caller can append the rest of the page under the
    // sub-line. Its bottom margin of 28 is the empty space at the list's end.
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(16, 8, 16, 28);
    layout->setSpacing(10);
    auto* head = new OvLabel(headline, [size](const OvColors& c) { return ov(c.text, size, 700); });
    head->setWordWrap(true);
    layout->addWidget(head);
    layout->addWidget(note(subline, 12.5));
    return layout;
}

QWidget* centredNote(const QString& text) {
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(32, 24, 32, 24);
    auto* label = new OvLabel(text, [](const OvColors& c) { return text::labelOpen(c.text2); });
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    // Equal stretches above and below the label keep it in the middle of the height.
    layout->addStretch(1);
    layout->addWidget(label);
    layout->addStretch(1);
    return holder;
}

}  // namespace

// Builds the top bar and an empty pane. The report is not read here, because buildBody() is still
// pure virtual while this constructor runs; start() does that later. Scope and provider are kept
// as references, so both must outlive the page.
ReportPage::ReportPage(Scope& scope, const FutureProvider<std::shared_ptr<const Json>>& report,
                       const QString& title, const QString& name, QWidget* parent)
    : QWidget(parent), m_scope(scope), m_report(report) {
    setObjectName(name);
    repaintOnThemeChange(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 6, 16, 6);
    // The navigator is looked up at the click: the page is constructed without a parent and pushed
    // afterwards, so there is none to find yet.
    auto* back = new OvIconButton(OvIcon::back, QStringLiteral("Back"), [this] {
        if (Navigator* nav = Navigator::of(this)) nav->popPage(this);
    });
    back->setObjectName(QStringLiteral("reportBack"));
    back->setColour([](const OvColors& c) { return c.text; });
    bar->addWidget(back);
    bar->addWidget(
        new OvLabel(title, [](const OvColors& c) { return text::sheetTitleBold(c.text); }), 1);
    outer->addLayout(bar);
    m_pane = new StatePane(QStringLiteral("report"), this);
    outer->addWidget(m_pane, 1);
}

// Subscribes before the first update(), so the provider is already being watched when its state is
// read. The listener ignores the value it is handed and lets update() read the current one.
// Holding m_sub as a member ties the subscription to the page's life.
void ReportPage::start() {
    m_sub = m_scope.listen(m_report, [this](const auto&) { update(); });
    update();
}

// Colours are looked up at each paint, so after a theme change a repaint is enough to show the new
// background.
void ReportPage::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), OvContext::colors().background);
}

// Brings the pane in line with the provider's state. The name hides QWidget::update(), so a plain
// update() inside this class rebuilds content; to ask for a repaint, call QWidget::update() by its
// full name.
void ReportPage::update() {
    const Async<std::shared_ptr<const Json>> state = m_scope.read(m_report);
    const Shown shown = shownOf(state, kKeepValue);
    if (shown == Shown::spinner) {
        // m_error is cleared in each branch that shows no failure, so errorShown() returns a text
        // only for a state that failed.
        m_error = nullptr;
        m_pane->showSpinner();
        return;
    }
    if (shown == Shown::value && state.value()) {
        // Nothing refreshes while the page is open: the body is built once.
        if (m_built) return;
        // Set before the body is built, so later notifications with a value leave the widgets, and
        // with them the scroll position, as they are.
        m_built = true;
        m_error = nullptr;
        m_pane->showContent(buildBody(*state.value()));
        return;
    }
    // Each failure makes a new label and box. The pointer is kept beside the pane so that
    // errorShown() can read the text back.
    m_error = new OvLabel(errorText(state.error()),
                          [](const OvColors& c) { return text::labelOpen(c.text2); });
    m_error->setWordWrap(true);
    m_error->setAlignment(Qt::AlignCenter);
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(32, 24, 32, 24);
    layout->addWidget(m_error);
    m_pane->showContent(box, Shown::failure);
}

bool ReportPage::isLoading() const {
    return m_pane->spinnerShown();
}

QString ReportPage::errorShown() const {
    return m_error ? m_error->text() : QString();
}

// Searches the shown content at every depth, so labels nested in cards are found too. Labels with
// an empty text are left out, and a pane without content gives an empty list.
QStringList ReportPage::bodyTexts() const {
    QStringList out;
    const QWidget* shown = m_pane->current();
    if (!shown) return out;
    // OvLabel has no meta-object of its own: findChildren<OvLabel*> would match every widget.
    for (const QWidget* w : shown->findChildren<QWidget*>())
        if (const auto* label = dynamic_cast<const OvLabel*>(w); label && !label->text().isEmpty())
            out.append(label->text());
    return out;
}

CostReportScreen::CostReportScreen(Scope& scope, QWidget* parent)
    : ReportPage(scope, costReportProvider, QStringLiteral("Trading costs"),
                 QStringLiteral("CostReportScreen"), parent) {
    // Here the object is already a CostReportScreen, so a report that is ready at once reaches the
    // buildBody() below.
    start();
}

// Turns the reply into a view and the view into widgets. The view is a local that dies on return,
// so whatever a label's style function needs later must be copied out of it.
QWidget* CostReportScreen::buildBody(const Json& reply) {
    const CostReportView v = costReportView(reply);
    if (v.empty) return centredNote(kNoCostsNote);
    auto* column = new QWidget;
    QVBoxLayout* list = headedColumn(column, v.headline, 21, v.subline);

    auto* rows = new RowsCard;
    for (const CostReportView::Row& r : v.rows) {
        // Weight and tone are copied because the lambdas outlive r, which refers into the local
        // view.
        const bool bold = r.bold;
        const FigureTone tone = r.tone;
        rows->add(pairLine(new OvLabel(r.label,
                                       [bold](const OvColors& c) {
                                           return text::label.weighted(bold ? 700 : 400)(c.text);
                                       }),
                           new OvLabel(r.amount, [bold, tone](const OvColors& c) {
                               return text::label.weighted(bold ? 700 : 500)(toneColour(c, tone));
                           })));
    }
    list->addWidget(rows);
    if (!v.spreadNote.isEmpty()) list->addWidget(note(v.spreadNote, 12));
    if (!v.slippageNote.isEmpty()) list->addWidget(note(v.slippageNote, 12));

    list->addSpacing(6);
    list->addWidget(new SectionLabel(QStringLiteral("By month")));
    auto* months = new RowsCard;
    for (const CostReportView::Month& m : v.months) {
        const FigureTone tone = m.tone;
        // One month is a block of two lines, the month with its net over the detail. It goes into
        // the card as a single row, so no hairline separates the two.
        auto* block = new QVBoxLayout;
        block->setSpacing(4);
        block->addLayout(pairLine(
            new OvLabel(m.month, [](const OvColors& c) { return text::labelStrong(c.text); }),
            new OvLabel(m.net, [tone](const OvColors& c) {
                return text::labelBold(toneColour(c, tone));
            })));
        auto* detail =
            new OvLabel(m.detail, [](const OvColors& c) { return text::caption(c.text2); });
        detail->setWordWrap(true);
        block->addWidget(detail);
        months->add(block);
    }
    list->addWidget(months);
    // Takes up spare height when the list is shorter than the viewport; otherwise the rows would
    // be spread apart.
    list->addStretch(1);
    return scrolling(column);
}

ExposureScreen::ExposureScreen(Scope& scope, QWidget* parent)
    : ReportPage(scope, exposureProvider, QStringLiteral("Exposure"),
                 QStringLiteral("ExposureScreen"), parent) {
    start();
}

// Follows the same steps as the costs page: an empty view gives only the note, otherwise the
// headline is followed by one card by currency and one by position.
QWidget* ExposureScreen::buildBody(const Json& reply) {
    const ExposureView v = exposureView(reply);
    if (v.empty) return centredNote(kNoExposureNote);
    auto* column = new QWidget;
    QVBoxLayout* list = headedColumn(column, v.headline, 20, v.subline);

    list->addSpacing(6);
    list->addWidget(new SectionLabel(QStringLiteral("Net exposure")));
    auto* lines = new RowsCard;
    for (const ExposureView::Line& l : v.exposures) {
        const FigureTone tone = l.tone;
        lines->add(pairLine(
            new OvLabel(l.currency, [](const OvColors& c) { return text::labelStrong(c.text); }),
            new OvLabel(l.net, [tone](const OvColors& c) {
                return text::labelStrong(toneColour(c, tone));
            })));
    }
    list->addWidget(lines);
    list->addWidget(note(QStringLiteral("A buy is long the first currency and short the second, "
                                        "so two trades can be one bet. Negative is short."),
                         12));

    list->addSpacing(6);
    list->addWidget(new SectionLabel(QStringLiteral("How far each can move")));
    auto* positions = new RowsCard;
    for (const ExposureView::Pos& p : v.positions) {
        // Built by hand and not with pairLine(), since the left side holds two stacked labels. The
        // stretch on the names keeps the points at the right edge.
        auto* line = new QHBoxLayout;
        line->setSpacing(12);
        auto* names = new QVBoxLayout;
        names->setSpacing(3);
        names->addWidget(
            new OvLabel(p.symbol, [](const OvColors& c) { return text::labelStrong(c.text); }));
        names->addWidget(
            new OvLabel(p.detail, [](const OvColors& c) { return text::caption(c.text2); }));
        line->addLayout(names, 1);
        auto* points =
            new OvLabel(p.points, [](const OvColors& c) { return text::labelBold(c.text); });
        points->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        line->addWidget(points);
        positions->add(line);
    }
    list->addWidget(positions);
    if (!v.unpricedNote.isEmpty()) list->addWidget(note(v.unpricedNote, 12));
    list->addStretch(1);
    return scrolling(column);
}

namespace {

// Opens a page of the given type over the widget's navigator. Both lookups come before the page is
// made, so when either finds nothing no page is created and no report is fetched.
template <typename Page>
void pushReport(QWidget* context) {
    Navigator* nav = Navigator::of(context);
    Scope* scope = findScope(context);
    if (!nav || !scope) return;
    nav->push(new Page(*scope));
}

}  // namespace

void openCostReportScreen(QWidget* context) {
    pushReport<CostReportScreen>(context);
}

void openExposureScreen(QWidget* context) {
    pushReport<ExposureScreen>(context);
}

}  // namespace ov
