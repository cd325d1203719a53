/*
 * Paints a period's summary as four stacked cards inside a scroll area, with an error label or a
 * spinner in their place while there are no figures. The screen listens to the history and to the
 * period; a change in either runs update(), which reads both again, chooses the state and passes
 * new figures to the body. The body has one layout routine for both measuring and painting, so its
 * fixed height and its drawing stay in step. The widgets have to exist before the screen
 * subscribes, since update() uses them without a null check.
 */
#include "ui/history/historysummary.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "state/history.h"
#include "ui/common/metrics.h"
#include "ui/common/navigator.h"
#include "ui/common/ovcontext.h"
#include "ui/common/oviconbutton.h"
#include "ui/common/ovlabel.h"
#include "ui/common/ovpaint.h"
#include "ui/common/pagescroll.h"
#include "ui/common/screentext.h"
#include "ui/common/statepane.h"
#include "ui/common/textroles.h"

namespace ov {

namespace {

// Holds what line() stacks: the label at 4 to 24, the bar at 28 to 35 and the note at 38 to 56,
// with 6 pixels left before the next line.
constexpr qreal kLineHeight = 62;
constexpr qreal kRowHeight = 30;
constexpr qreal kTitleHeight = 34;
constexpr qreal kTotalHeight = 44;
constexpr qreal kCardGap = 12;

}  // namespace

// The four cards, painted from the summary's figures.
class SummaryBody : public QWidget {
public:
    explicit SummaryBody(QWidget* parent) : QWidget(parent) { repaintOnThemeChange(this); }

    // The figures are stored before measuring because the height depends on them: 930 pixels
    // without an unaccounted note, 956 with one. The width plays no part, so a resize needs no new
    // height.
    void setSummary(const HistorySummary& s) {
        m_s = s;
        setFixedHeight(int(layoutHeight()));
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintAll(&p);
    }

private:
    // A null painter turns the drawing off while y still advances, which leaves just the height.
    qreal layoutHeight() { return paintAll(nullptr); }

    // Paints when given a painter; returns the height used either way.
    qreal paintAll(QPainter* p) {
        const OvColors& c = OvContext::colors();
        const qreal w = width() - 2 * kPagePad;
        qreal y = 8;
        if (p)
            drawTextLine(*p, QRectF(kPagePad, y, w, 20), Qt::AlignLeft | Qt::AlignVCenter,
                         text::body(c.text2), m_s.periodLine);
        y += 28;
        // Captures y by reference and draws at its present value, so a card has to be drawn before
        // y moves on, and before its contents, which it would otherwise cover.
        auto card = [&](qreal height) {
            if (p) paintBox(*p, QRectF(kPagePad, y, w, height), 12, c.surface, c.hairline);
        };
        auto title = [&](qreal top, const QString& text) {
            if (p)
                drawTextLine(*p, QRectF(kPagePad + 14, top, w - 28, kTitleHeight),
                             Qt::AlignLeft | Qt::AlignVCenter, text::miniBold.tracked(1.0)(c.text2),
                             text);
        };
        auto line = [&](qreal top, const SummaryLine& l) {
            if (!p) return;
            const QRectF r(kPagePad + 14, top, w - 28, kLineHeight);
            drawTextLine(*p, QRectF(r.left(), r.top() + 4, r.width() / 2, 20),
                         Qt::AlignLeft | Qt::AlignVCenter, text::label(c.text), l.label);
            drawTextLine(*p, QRectF(r.center().x(), r.top() + 4, r.width() / 2, 20),
                         Qt::AlignRight | Qt::AlignVCenter, text::labelStrong(l.tone), l.amount);
            const QRectF track(r.left(), r.top() + 28, r.width(), 7);
            paintBox(*p, track, 3.5, c.higher, Qt::transparent);
            // Zero or less leaves the track bare. A fraction of 0.25 on a 200-pixel track fills 50
            // pixels from the left.
            if (l.fraction > 0)
                paintBox(*p, QRectF(track.left(), track.top(), track.width() * l.fraction, 7), 3.5,
                         l.tone, Qt::transparent);
            drawTextLine(*p, QRectF(r.left(), r.top() + 38, r.width(), 18),
                         Qt::AlignLeft | Qt::AlignVCenter, text::caption(c.muted), l.note);
        };
        auto row = [&](qreal top, const SummaryRow& r) {
            if (!p) return;
            const QRectF box(kPagePad + 14, top, w - 28, kRowHeight);
            drawTextLine(*p, box, Qt::AlignLeft | Qt::AlignVCenter, text::callout(c.text2),
                         r.label);
            drawTextLine(*p, box, Qt::AlignRight | Qt::AlignVCenter, text::calloutStrong(r.tone),
                         r.value);
        };
        auto rule = [&](qreal top) {
            if (p) p->fillRect(QRectF(kPagePad + 14, top, w - 28, 1), c.hairline);
        };
        auto total = [&](qreal top, const QString& label, const QString& value,
                         const QColor& tone) {
            if (!p) return;
            const QRectF box(kPagePad + 14, top, w - 28, kTotalHeight);
            drawTextLine(*p, box, Qt::AlignLeft | Qt::AlignVCenter, text::rowBold(c.text), label);
            drawTextLine(*p, box, Qt::AlignRight | Qt::AlignVCenter, text::figureBold(tone), value);
        };

        // What trading did.
        qreal h = kTitleHeight + 3 * kLineHeight + 1 + kTotalHeight + 8;
        // The title, three lines, the rule, the total and 8 pixels of padding: 34 + 186 + 1 + 44 +
        // 8 = 273. The loop below draws whatever trading holds, so the factor 3 must match its
        // number of entries.
        card(h);
        title(y, QStringLiteral("WHAT TRADING DID"));
        qreal t = y + kTitleHeight;
        for (const SummaryLine& l : m_s.trading) {
            line(t, l);
            t += kLineHeight;
        }
        rule(t);
        total(t + 1, QStringLiteral("Net result"), m_s.net, m_s.netTone);
        y += h + kCardGap;

        // What you moved.
        h = kTitleHeight + 2 * kLineHeight + 8;
        // Two lines and no total: 34 + 124 + 8 = 166. The factor 2 is tied to the entries in
        // moved.
        card(h);
        title(y, QStringLiteral("WHAT YOU MOVED"));
        t = y + kTitleHeight;
        for (const SummaryLine& l : m_s.moved) {
            line(t, l);
            t += kLineHeight;
        }
        y += h + kCardGap;

        // Where it landed, with the reconciliation badge.
        const bool note = !m_s.unaccounted.isEmpty();
        // The note adds 26 pixels under the total, so the card is 177 high without it and 203 with
        // it.
        h = kTitleHeight + 3 * kRowHeight + 1 + kTotalHeight + (note ? 26 : 0) + 8;
        card(h);
        title(y, QStringLiteral("WHERE IT LANDED"));
        // Tests whether there is a verdict, not what it says: without one there is no badge, and a
        // negative one still gets its warning badge.
        if (p && m_s.reconciles) {
            const bool adds = *m_s.reconciles;
            const QString text =
                adds ? QStringLiteral("ADDS UP") : QStringLiteral("DOES NOT ADD UP");
            const QColor tone = adds ? c.up : c.warning;
            const OvText style = text::tinyBoldCaps(tone);
            // Leaves 8 pixels on both sides of the text. The badge is then placed from the right,
            // so a longer text grows to the left and the right edge stays in line with the
            // figures.
            const qreal bw = textWidth(style, text) + 16;
            const QRectF badge(kPagePad + w - 14 - bw, y + 8, bw, 20);
            paintBox(*p, badge, 6, withOpacity(tone, 0.13), Qt::transparent);
            drawTextLine(*p, badge, Qt::AlignCenter, style, text);
        }
        t = y + kTitleHeight;
        for (const SummaryRow& r : m_s.landed) {
            row(t, r);
            t += kRowHeight;
        }
        rule(t);
        total(t + 1, QStringLiteral("Balance"), m_s.balance, c.text);
        if (note && p)
            drawTextLine(*p, QRectF(kPagePad + 14, t + 1 + kTotalHeight, w - 28, 22),
                         Qt::AlignLeft | Qt::AlignVCenter, text::note(c.warning), m_s.unaccounted);
        y += h + kCardGap;

        // How it went.
        h = kTitleHeight + 6 * kRowHeight + 8;
        // Six rows: 34 + 180 + 8 = 222, tied to the entries in went.
        card(h);
        title(y, QStringLiteral("HOW IT WENT"));
        t = y + kTitleHeight;
        for (const SummaryRow& r : m_s.went) {
            row(t, r);
            t += kRowHeight;
        }
        y += h + kCardGap;
        // Together with the gap just added, this leaves 20 pixels under the last card.
        return y + 8;
    }

    HistorySummary m_s;
};

HistorySummaryScreen::HistorySummaryScreen(Scope& scope, QWidget* parent)
    : QWidget(parent), m_scope(scope) {
    setObjectName(QStringLiteral("HistorySummaryScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 6, 16, 6);
    // The navigator is looked up on the click, not here, because the page is pushed onto it after
    // construction. Without one the click does nothing.
    auto* back = new OvIconButton(OvIcon::back, QStringLiteral("Back"), [this] {
        if (Navigator* nav = Navigator::of(this)) nav->popPage(this);
    });
    back->setObjectName(QStringLiteral("summaryBack"));
    bar->addWidget(back);
    bar->addWidget(new OvLabel(
                       QStringLiteral("Summary"),
                       [](const OvColors& c) { return text::titleStrong(c.text); }, this),
                   1);
    column->addLayout(bar);

    m_pane = new StatePane(QStringLiteral("summary"), this);
    m_error = new OvLabel({}, [](const OvColors& c) { return text::label(c.text2); });
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setWordWrap(true);
    m_pane->keep(m_error);
    m_body = new SummaryBody(nullptr);
    m_scroll = pageScroll(m_body, m_pane);
    m_pane->keep(m_scroll);
    column->addWidget(m_pane, 1);

    // Ignores the value it is given: update() reads both providers itself, so one callback serves
    // both subscriptions.
    auto again = [this](const auto&) { update(); };
    m_historySub = m_scope.listen(historyProvider, again);
    m_periodSub = m_scope.listen(historyPeriodProvider, again);
    update();
}

// Compares the pane's current page first, because the label keeps its last text after the history
// has loaded again.
QString HistorySummaryScreen::errorShown() const {
    return m_pane->current() == m_error ? m_error->text() : QString();
}

void HistorySummaryScreen::update() {
    const Async<HistoryPage> history = m_scope.read(historyProvider);
    const Period period = m_scope.read(historyPeriodProvider);
    const Shown shown = shownOf(history, kFailureOverValue);
    if (shown == Shown::failure) {
        // Cleared here and in the spinner branch, so summary() gives no figures while the page
        // shows none.
        m_summary.reset();
        m_error->setText(errorText(history.error()));
        m_pane->showKept(m_error, Shown::failure);
        return;
    }
    if (shown == Shown::spinner) {
        m_summary.reset();
        m_pane->showSpinner();
        return;
    }
    // Past both early returns there is a value to read. The body gets its figures, and with them
    // its height, before the pane shows the scroll area.
    m_summary = historySummary(history.value(), period.label, period.start.date(),
                               period.end.date(), OvContext::colors());
    m_body->setSummary(*m_summary);
    m_pane->showKept(m_scroll);
}

}  // namespace ov
