// The journal's Dashboard tab: the period's net result with its curve, twelve figures, the
// best and worst day and how many trades still lack an entry.

#include <nlohmann/json.hpp>

#include <QHBoxLayout>
#include <QKeySequence>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "core/formats.h"
#include "state/journal/journalformat.h"
#include "ui/common/emptynote.h"
#include "ui/common/ovcard.h"
#include "ui/common/ovcontext.h"
#include "ui/common/ovlabel.h"
#include "ui/common/ovpaint.h"
#include "ui/common/screentext.h"
#include "ui/common/textroles.h"
#include "ui/journal/journaldashboard.h"
#include "ui/journal/journalparts.h"

namespace ov {

// ---- the curve

EquityView::EquityView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("journalCurve"));
    setFixedHeight(90);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    repaintOnThemeChange(this);
}

// Only a changed series asks for a repaint; handing in equal points again costs no more than the
// comparison.
void EquityView::setPoints(std::vector<double> points) {
    if (points == m_points) return;
    m_points = std::move(points);
    update();
}

// Scales the series into the given size without touching the widget. Points 0, 50, -50 in 200 by
// 90 give a span of 100 and x values of 0, 100 and 200. The y values are 45, 0 and 90, zeroY is
// 45, and rising is false because the last point is below 0. Fewer than three points return the
// default Geometry, whose empty curve makes paintEvent draw nothing.
EquityView::Geometry EquityView::geometry(const std::vector<double>& points, QSizeF size) {
    Geometry g;
    if (points.size() < 3) return g;
    const auto [lo, hi] = std::minmax_element(points.begin(), points.end());
    // A flat series has no span, so 1 stands in to avoid dividing by zero; each of its points then
    // lands on the bottom edge.
    const double span = *hi - *lo == 0 ? 1.0 : *hi - *lo;
    const double n = double(points.size() - 1);
    auto y = [&](double p) { return size.height() - (p - *lo) / span * size.height(); };
    for (size_t i = 0; i < points.size(); ++i)
        g.curve << QPointF(double(i) * size.width() / n, y(points[i]));
    // The zero line uses the same scale as the points and may fall outside the widget. Points 10,
    // 20, 30 at a height of 90 put it at 135, below the bottom edge, where it isn't seen.
    g.zeroY = y(0);
    g.rising = points.back() >= 0;
    return g;
}

// The zero line goes first so that the curve lies over it. Colours are fetched here on each paint,
// which is why a theme change needs just a repaint.
void EquityView::paintEvent(QPaintEvent*) {
    const Geometry g = geometry(m_points, size());
    if (g.curve.isEmpty()) return;
    const OvColors& c = OvContext::colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(c.line, 1));
    p.drawLine(QPointF(0, g.zeroY), QPointF(width(), g.zeroY));
    QPainterPath path;
    path.addPolygon(g.curve);
    p.setPen(QPen(g.rising ? c.up : c.down, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

// ---- the tiles

StatTiles::StatTiles(std::vector<Tile> tiles, QWidget* parent)
    : QWidget(parent), m_tiles(std::move(tiles)) {
    setObjectName(QStringLiteral("journalTiles"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    repaintOnThemeChange(this);
}

// Adding 2 before dividing rounds the row count up, so 12 tiles make 4 rows and 13 make 5. At
// width 540 a tile is 174.67 wide and 99.81 high; four rows and three gaps come to 423.24, rounded
// up to 424. The tile size is worked out again in tileRect, and the two must stay in step or the
// last row is cut off or leaves a gap.
int StatTiles::heightForWidth(int width) const {
    const int rows = int((m_tiles.size() + 2) / 3);
    const double tile = (width - 2 * kGap) / 3.0 / 1.75;
    return int(std::ceil(rows * tile + (rows - 1) * kGap));
}

QSize StatTiles::sizeHint() const {
    return QSize(540, heightForWidth(540));
}

// Tiles fill row by row: index 4 is column 1 of row 1, at x = w + 8 and y = h + 8. The size
// depends on the width alone, so the widget needs the height that heightForWidth asks for.
QRectF StatTiles::tileRect(int index) const {
    const double w = (width() - 2 * kGap) / 3.0;
    const double h = w / 1.75;
    return QRectF((index % 3) * (w + kGap), (index / 3) * (h + kGap), w, h);
}

// Each tile's colour function is called during painting and must not be empty, since calling an
// empty std::function throws.
void StatTiles::paintEvent(QPaintEvent*) {
    const OvColors& c = OvContext::colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    for (size_t i = 0; i < m_tiles.size(); ++i) {
        const Tile& t = m_tiles[i];
        const QRectF box = tileRect(int(i));
        paintBox(p, box, 12, c.surface, c.hairline);
        const QRectF inner = box.adjusted(12, 10, -12, -10);
        drawTextLine(p, QRectF(inner.left(), inner.top(), inner.width(), 16),
                     Qt::AlignLeft | Qt::AlignVCenter, text::miniStrongTightCaps(c.text2),
                     t.caption);
        // Shrunk to fit on one line.
        qreal size = std::clamp<qreal>(inner.height() - 24, 9, 22);
        // The starting size follows the tile's height within 9 to 22: an inner height of 40 gives
        // 16, and 46 or more gives 22.
        OvText style = ov(t.colour(c), size, 700);
        // Steps down by half a unit until the value fits the inner width. The style is rebuilt
        // each time because the width is measured from it. It stops at 9, so a very long value can
        // still be wider than the tile.
        while (size > 9 && textWidth(style, t.value) > inner.width()) {
            size -= 0.5;
            style = ov(t.colour(c), size, 700);
        }
        drawTextLine(p, QRectF(inner.left(), inner.top() + 20, inner.width(), size * 1.5),
                     Qt::AlignLeft | Qt::AlignVCenter, style, t.value);
    }
}

namespace {

using ColourFn = std::function<QColor(const OvColors&)>;

// This and the next three helpers return functions instead of colours, so that the choice is made
// once but the actual colour is looked up in whichever palette is current when painting.
ColourFn textColour() {
    return [](const OvColors& c) { return c.text; };
}
ColourFn upColour() {
    return [](const OvColors& c) { return c.up; };
}
ColourFn downColour() {
    return [](const OvColors& c) { return c.down; };
}
// Keeps just the sign, not the JSON value, so the function stays usable after the document is
// gone.
ColourFn bySign(int sign) {
    return [sign](const OvColors& c) { return signColour(c, sign); };
}

// The unit is added only to a value that was there; without one the dash stands alone, with no "%"
// or "R" behind it.
QString withUnit(const Json* value, const char* unit) {
    const auto text = asReceived(value);
    return text ? *text + QLatin1String(unit) : QStringLiteral("—");
}

// One line of the best and worst day card. The day label has the stretch, so it takes the spare
// width and pushes the amount to the right edge.
class DayLine : public QWidget {
public:
    DayLine(const QString& label, const QString& day, const QString& amount, ColourFn colour,
            QWidget* parent)
        : QWidget(parent) {
        setObjectName(QStringLiteral("journalDayLine"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 10, 16, 10);
        row->setSpacing(10);
        row->addWidget(new OvLabel(
            label, [](const OvColors& c) { return text::labelStrong(c.text); }, this));
        row->addWidget(new OvLabel(
                           day, [](const OvColors& c) { return text::body(c.text2); }, this),
                       1);
        auto* value = new OvLabel(
            amount, [colour](const OvColors& c) { return text::labelBold(colour(c)); }, this);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(value);
    }
};

class Dashboard : public AsyncView<JournalDoc> {
public:
    Dashboard(Scope& scope, int days)
        : AsyncView(scope, QStringLiteral("journal"), kShowLastResult, 2.5), m_days(days) {
        setObjectName(QStringLiteral("journalDashboard"));
        // The desktop's pull to refresh.
        for (const QKeySequence& key :
             {QKeySequence(Qt::Key_F5), QKeySequence(QKeySequence::Refresh)}) {
            auto* shortcut = new QShortcut(key, this);
            // Limits the shortcut to the time when the keyboard focus is in this tab or one of its
            // children.
            shortcut->setContext(Qt::WidgetWithChildrenShortcut);
            connect(shortcut, &QShortcut::activated, this, [this] { refreshJournal(m_scope); });
        }
        // The time zone offset is taken from the clock once, at construction, and is part of what
        // is asked for along with the number of days. Another period needs a new Dashboard.
        follow(journalStatsProvider(m_days, tzMinutes(m_scope.read(clockProvider)())));
    }

protected:
    // Invalidates the provider as such, without naming the days or offset that follow was given.
    void retry() override { m_scope.invalidate(journalStatsProvider); }
    // Without a document the tab shows a blank widget, so a widget is returned in either case.
    QWidget* content(const JournalDoc& doc) override { return doc ? build(*doc) : new QWidget; }

private:
    // Builds the whole page anew from one document, top to bottom. Texts, numbers and signs are
    // taken out here and no widget keeps a pointer into doc, so doc need only live for the length
    // of this call.
    QWidget* build(const Json& doc) {
        const QString cur = statsCurrency(doc);
        const Json* summary = member(&doc, "summary");
        auto field = [summary](const char* key) { return member(summary, key); };
        // A missing or unreadable count is taken as 0 and ends in the empty note. Below this check
        // the count is not 0, so no figures are drawn up for an empty period.
        const qint64 trades = wholeOf(field("trades")).value_or(0);
        if (trades == 0) {
            auto* note = new EmptyNote(
                QStringLiteral("No closed trades in this period yet.\nTrades from your linked "
                               "accounts appear here automatically."));
            note->setObjectName(QStringLiteral("journalEmpty"));
            return note;
        }
        const auto [scroll, page, column] = scrollPage(QMargins(0, 4, 0, 20), 12);

        // Net result and curve.
        auto* netBox = new QWidget;
        auto* netColumn = new QVBoxLayout(netBox);
        netColumn->setSpacing(6);
        netColumn->addWidget(new OvLabel(QStringLiteral("NET P&L"), [](const OvColors& c) {
            return text::miniStrongCaps(c.text2);
        }));
        // The sign is worked out now and captured by value; the label's style function can then
        // run again later without the document.
        const int netSign = signOf(field("net"));
        auto* net = new OvLabel(
            journalMoney(field("net"), cur, true),
            [netSign](const OvColors& c) { return text::bigFigureHeavy(signColour(c, netSign)); });
        net->setObjectName(QStringLiteral("journalNet"));
        netColumn->addWidget(net);
        auto* curve = new EquityView;
        // The curve comes from the document's calendar and not from the summary, so the net figure
        // can show above a blank band when there are fewer than three points.
        curve->setPoints(equityPoints(member(&doc, "calendar")));
        netColumn->addWidget(curve);
        column->addWidget(new OvCard(netBox, QMargins(16, 14, 16, 14)));

        // The twelve figures.
        const Json* pf = field("profit_factor");
        // No number here is shown as ∞ in the up colour. Otherwise 1 is the dividing line: 1.3 is
        // drawn in the up colour and 0.8 in the down colour.
        const auto pfValue = numberOf(pf);
        // A missing count is taken as 0, which makes the tile read "0 / 12" for 12 trades and
        // brings up the reminder at the end.
        const qint64 journaled = wholeOf(field("journaled")).value_or(0);
        // Each half of the streak tile falls back on its own: a win streak of 5 with no loss
        // streak reads "5W · —L".
        auto streak = [&](const char* key) {
            return asReceived(field(key)).value_or(QStringLiteral("—"));
        };
        // The order here is the order on screen, three to a row. Wins and losses have a fixed
        // colour, while expectancy and the two R figures are coloured by their sign.
        std::vector<StatTiles::Tile> tiles{
            {QStringLiteral("WIN RATE"), withUnit(field("win_rate"), "%"), textColour()},
            {QStringLiteral("PROFIT FACTOR"),
             pfValue ? fixedText(*pfValue, 2) : QStringLiteral("∞"),
             !pfValue || *pfValue >= 1 ? upColour() : downColour()},
            {QStringLiteral("EXPECTANCY"), journalMoney(field("expectancy"), cur, true),
             bySign(signOf(field("expectancy")))},
            {QStringLiteral("AVG WIN"), journalMoney(field("avg_win"), cur), upColour()},
            {QStringLiteral("AVG LOSS"), journalMoney(field("avg_loss"), cur), downColour()},
            {QStringLiteral("TRADES"), QString::number(trades), textColour()},
            {QStringLiteral("AVG R"), withUnit(field("avg_r"), "R"),
             bySign(signOf(field("avg_r")))},
            {QStringLiteral("TOTAL R"), withUnit(field("total_r"), "R"),
             bySign(signOf(field("total_r")))},
            {QStringLiteral("STREAKS"),
             streak("max_win_streak") + QStringLiteral("W · ") + streak("max_loss_streak") +
                 QStringLiteral("L"),
             textColour()},
            {QStringLiteral("LARGEST WIN"), journalMoney(field("largest_win"), cur), upColour()},
            {QStringLiteral("LARGEST LOSS"), journalMoney(field("largest_loss"), cur),
             downColour()},
            {QStringLiteral("JOURNALED"),
             QString::number(journaled) + QStringLiteral(" / ") + QString::number(trades),
             journaled >= trades ? upColour() : textColour()},
        };
        column->addWidget(new StatTiles(std::move(tiles)));

        // Best and worst day.
        const Json* best = field("best_day");
        const Json* worst = field("worst_day");
        // The card appears if at least one of the two days is an object. Each is tested again
        // below, so one day alone gives a card with a single line.
        if ((best && best->is_object()) || (worst && worst->is_object())) {
            auto* days = new QWidget;
            auto* dayColumn = new QVBoxLayout(days);
            // The margins are zero because each DayLine brings its own.
            dayColumn->setContentsMargins(0, 0, 0, 0);
            dayColumn->setSpacing(0);
            if (best && best->is_object())
                dayColumn->addWidget(new DayLine(
                    QStringLiteral("Best day"), textOf(member(best, "day")).value_or(QString()),
                    journalMoney(member(best, "net"), cur, true), upColour(), days));
            if (worst && worst->is_object())
                dayColumn->addWidget(new DayLine(
                    QStringLiteral("Worst day"), textOf(member(worst, "day")).value_or(QString()),
                    journalMoney(member(worst, "net"), cur, true), downColour(), days));
            column->addWidget(new OvCard(days));
        }

        // With 12 trades and 9 journaled the text counts 3. When the journaled count reaches or
        // passes the trades, there is no reminder.
        if (journaled < trades) {
            auto* reminder = new OvLabel(
                QString::number(trades - journaled) +
                    QStringLiteral(" trades are not journaled yet. Open Trades and tag your setup "
                                   "and mistakes; the Reports tab gets sharper with every one."),
                [](const OvColors& c) { return text::bodyParagraph(c.text2); });
            reminder->setObjectName(QStringLiteral("journalReminder"));
            reminder->setWordWrap(true);
            column->addWidget(reminder);
        }
        // Takes up the spare height so that the cards stay at the top of a tall window instead of
        // spreading out.
        column->addStretch(1);
        return scroll;
    }

    int m_days;
};

}  // namespace

// No parent is passed here, so the caller has to place the widget in a layout or delete it.
QWidget* makeJournalDashboard(Scope& scope, int days) {
    return new Dashboard(scope, days);
}

}  // namespace ov
