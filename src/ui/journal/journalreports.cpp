// The journal's Reports tab: two insights and the period's seven breakdowns.

#include <nlohmann/json.hpp>

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "state/journal/journalformat.h"
#include "ui/common/emptynote.h"
#include "ui/common/ovcard.h"
#include "ui/common/ovcontext.h"
#include "ui/common/ovlabel.h"
#include "ui/common/ovpaint.h"
#include "ui/common/textroles.h"
#include "ui/journal/journalparts.h"

namespace ov {

namespace {

// The texts are read as Latin-1, so they must stay within that character set. The list name is
// both the key looked up in the document and the "list" property of the section's box.
struct Section {
    const char* title;
    const char* list;
    const char* emptyText;  // nullptr: the section is left out when empty
};

// Cards appear in this order. Only the mistakes have a hint, so theirs is the one card that shows
// even without rows.
constexpr Section kSections[] = {
    {"BY SETUP", "by_setup", nullptr},
    {"BY MISTAKE", "by_mistake", "Tag mistakes on your trades to see what they cost you."},
    {"BY SYMBOL", "by_symbol", nullptr},
    {"BY DAY OF WEEK", "by_weekday", nullptr},
    {"BY HOUR", "by_hour", nullptr},
    {"LONG VS SHORT", "by_side", nullptr},
    {"HOW TRADES CLOSED", "by_close_reason", nullptr},
};

// One breakdown row: the key and its counts, the net at the right, a bar under them.
class BreakdownRow : public QWidget {
public:
    // Copies what it needs out of the row and keeps no reference to it. maxAbs must be above 0,
    // which section ensures by starting from 1. A row with 12 trades, a win rate of 58 and an
    // average of 0.4 gets the detail "12t · 58% · 0.4R".
    BreakdownRow(const Json& row, double maxAbs, const QString& currency, QWidget* parent)
        : QWidget(parent) {
        setObjectName(QStringLiteral("journalBreakdownRow"));
        m_key = textOf(member(&row, "key")).value_or(QString());
        m_detail = asReceived(member(&row, "trades")).value_or(QStringLiteral("0")) +
                   QStringLiteral("t · ") +
                   asReceived(member(&row, "win_rate")).value_or(QStringLiteral("—")) +
                   QLatin1Char('%');
        // The R part is left out altogether when there is no value, unlike the win rate, which
        // shows a dash.
        if (auto r = asReceived(member(&row, "avg_r")))
            m_detail += QStringLiteral(" · ") + *r + QLatin1Char('R');
        m_net = journalMoney(member(&row, "net"), currency, true);
        m_sign = signOf(member(&row, "net"));
        // The bar's length ignores the sign, which only the colour shows: a net of -50 against a
        // largest of 200 gives 0.25. A missing net gives 0 and no bar.
        m_share = std::fabs(numberOf(member(&row, "net")).value_or(0)) / maxAbs;
        setAccessibleName(m_key + QLatin1Char(' ') + m_net);
        // The height is tied to the fixed positions in paintEvent, where the text takes 4 to 26
        // and the bar 32 to 37.
        setFixedHeight(44);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        repaintOnThemeChange(this);
    }
    double share() const { return m_share; }

protected:
    // The net is measured first because it is always given its full width; the key and the detail
    // share what is left.
    void paintEvent(QPaintEvent*) override {
        const OvColors& c = OvContext::colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor tone = signColour(c, m_sign);
        const OvText netStyle = text::labelBold(tone);
        const qreal netW = textWidth(netStyle, m_net);
        drawTextLine(p, QRectF(width() - netW - 2, 4, netW + 2, 22),
                     Qt::AlignRight | Qt::AlignVCenter, netStyle, m_net);
        const OvText detailStyle = text::note(c.text2);
        const qreal detailW = textWidth(detailStyle, m_detail);
        const qreal room = width() - netW - 12;
        const OvText keyStyle = text::labelMedium(c.text);
        // The key gives way to the detail, though its limit never drops below 40. In a width of
        // 300 with a net 60 wide, room is 228; a detail of 100 leaves the key 120. A key 150 wide
        // is held to those 120, and the detail starts at 128 with exactly its 100.
        const qreal keyW =
            std::min(textWidth(keyStyle, m_key) + 2, std::max<qreal>(40, room - detailW - 8));
        drawTextLine(p, QRectF(0, 4, keyW, 22), Qt::AlignLeft | Qt::AlignVCenter, keyStyle, m_key);
        drawTextLine(p, QRectF(keyW + 8, 4, std::max<qreal>(0, room - keyW - 8), 22),
                     Qt::AlignLeft | Qt::AlignVCenter, detailStyle, m_detail);
        const QRectF track(0, 32, width(), 5);
        paintBox(p, track, 2.5, c.raised, Qt::transparent);
        // A bar is at least as long as it is high, so that a tiny result still shows as a dot: a
        // share of 0.01 in a width of 300 would be 3 and is drawn as 5.
        if (m_share > 0)
            paintBox(p, QRectF(0, 32, std::max(5.0, track.width() * m_share), 5), 2.5, tone,
                     Qt::transparent);
    }

private:
    QString m_key;
    QString m_detail;
    QString m_net;
    int m_sign = 0;
    double m_share = 0;
};

// The insights card: a light bulb and "INSIGHTS" in the accent colour over the paragraphs.
class InsightsCard : public QWidget {
public:
    InsightsCard(const QStringList& insights, QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("journalInsights"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(16, 14, 16, 14);
        column->setSpacing(8);
        auto* head = new QHBoxLayout;
        head->setSpacing(6);
        auto* bulb = new QWidget(this);
        bulb->setFixedSize(16, 16);
        // The bulb is a plain QWidget; this card draws its icon by catching its paint events in
        // eventFilter.
        bulb->installEventFilter(this);
        m_bulb = bulb;
        head->addWidget(bulb);
        head->addWidget(new OvLabel(QStringLiteral("INSIGHTS"), [](const OvColors& c) {
            return text::detailBoldCaps(c.accentText);
        }));
        head->addStretch(1);
        // The heading's layout has no parent until it is added here, and with that its label
        // becomes a child of the card.
        column->addLayout(head);
        for (const QString& text : insights) {
            auto* line = new OvLabel(
                text, [](const OvColors& c) { return text::labelParagraph(c.text); }, this);
            line->setObjectName(QStringLiteral("journalInsight"));
            line->setWordWrap(true);
            column->addWidget(line);
        }
        repaintOnThemeChange(this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const OvColors& c = OvContext::colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintBox(p, QRectF(rect()), 12, c.accentSoft, Qt::transparent);
    }
    // Returning true ends the paint event here, so the bulb's own handler doesn't run. Other
    // events go on as usual.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_bulb && event->type() == QEvent::Paint) {
            QPainter p(m_bulb);
            paintOvIcon(p, QRectF(m_bulb->rect()), OvIcon::bulb, OvContext::colors().accent);
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    QWidget* m_bulb = nullptr;
};

// Returns null when there is nothing to show and no hint to give, and the caller must check for
// it. The collected rows point into stats and are used only during this call. Entries that aren't
// objects are dropped, so a list made up of nothing else counts as empty.
QWidget* section(const Section& s, const Json& stats, const QString& currency) {
    std::vector<const Json*> rows;
    if (const Json* list = member(&stats, s.list); list && list->is_array())
        for (const Json& row : *list)
            if (row.is_object()) rows.push_back(&row);
    if (rows.empty() && !s.emptyText) return nullptr;
    // The largest net, by size, sets the full bar: nets of 200, -50 and 10 give shares of 1, 0.25
    // and 0.05. Starting from 1 prevents a division by zero when all nets are 0, and it also means
    // a section whose largest net is 0.5 fills just half the bar.
    double maxAbs = 1.0;
    for (const Json* row : rows)
        maxAbs = std::max(maxAbs, std::fabs(numberOf(member(row, "net")).value_or(0)));
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("journalSection"));
    box->setProperty("list", QString::fromLatin1(s.list));
    auto* column = new QVBoxLayout(box);
    column->setSpacing(6);
    column->addWidget(new OvLabel(QString::fromLatin1(s.title),
                                  [](const OvColors& c) { return text::miniStrongCaps(c.text2); }));
    if (rows.empty()) {
        auto* hint = new OvLabel(QString::fromLatin1(s.emptyText),
                                 [](const OvColors& c) { return text::bodyCompact(c.text2); });
        hint->setWordWrap(true);
        column->addWidget(hint);
    }
    for (const Json* row : rows) column->addWidget(new BreakdownRow(*row, maxAbs, currency, box));
    return new OvCard(box, QMargins(16, 12, 16, 12));
}

class ReportsTab : public AsyncView<JournalDoc> {
public:
    ReportsTab(Scope& scope, int days)
        : AsyncView(scope, QStringLiteral("journal"), kShowLastResult, 2.5) {
        setObjectName(QStringLiteral("journalReports"));
        // As on the dashboard, the offset is taken from the clock once, when the tab is made.
        follow(journalStatsProvider(days, tzMinutes(m_scope.read(clockProvider)())));
    }

protected:
    void retry() override { m_scope.invalidate(journalStatsProvider); }

    // Without a document an empty object takes its place, so the trade count comes out as 0 and
    // the empty note is shown. The object is static because stats is only a reference to it.
    QWidget* content(const JournalDoc& doc) override {
        static const Json kEmpty = Json::object();
        const Json& stats = doc ? *doc : kEmpty;
        const QString currency = statsCurrency(stats);
        if (wholeOf(member(member(&stats, "summary"), "trades")).value_or(0) == 0) {
            auto* note = new EmptyNote(QStringLiteral("No closed trades in this period yet."));
            note->setObjectName(QStringLiteral("journalEmpty"));
            return note;
        }
        const auto [scroll, page, column] = scrollPage(QMargins(0, 4, 0, 20), 12);
        const QStringList insights = reportInsights(stats, currency);
        // The insights card is added only if there are any, so its heading never stands over
        // nothing.
        if (!insights.isEmpty()) column->addWidget(new InsightsCard(insights, page));
        for (const Section& s : kSections)
            if (QWidget* card = section(s, stats, currency)) column->addWidget(card);
        // Keeps the cards together at the top when they don't fill the height.
        column->addStretch(1);
        return scroll;
    }
};

}  // namespace

QWidget* makeJournalReports(Scope& scope, int days) {
    return new ReportsTab(scope, days);
}

}  // namespace ov
