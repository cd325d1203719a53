/*
 * Shows the history of a chosen period: its net result and curve, a card of figures and a filtered
 * list, with a summary page that opens on top. The chips and the range dialog write the period to
 * the scope and touch no widget themselves; the listeners then call update(), which redraws the
 * tab from what the scope holds. The filter is the tab's own state and works on the page already
 * loaded. The constructor builds the widgets first and calls follow() last, because update() uses
 * nearly all of them.
 */
#include "ui/history/historytab.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "state/history.h"
#include "state/live.h"
#include "ui/common/metrics.h"
#include "ui/common/navigator.h"
#include "ui/common/ovbutton.h"
#include "ui/common/ovchip.h"
#include "ui/common/ovcontext.h"
#include "ui/common/ovicon.h"
#include "ui/common/oviconbutton.h"
#include "ui/common/ovlabel.h"
#include "ui/common/ovpaint.h"
#include "ui/common/ovtappable.h"
#include "ui/common/ovtextbutton.h"
#include "ui/common/pagescroll.h"
#include "ui/common/rangedialog.h"
#include "ui/common/screentext.h"
#include "ui/common/segmented.h"
#include "ui/common/statepane.h"
#include "ui/common/textroles.h"
#include "ui/history/historylist.h"
#include "ui/history/historymodel.h"
#include "ui/history/historysummary.h"

namespace ov {

namespace {

constexpr int kBarHeight = 44;
// Shared by the card in the content and its pinned copy, so that one can take the other's place
// without a jump.
constexpr int kCardHeight = 150;

// In the order of the segments: the index of a tapped segment picks the filter here, and update()
// turns the filter back into an index. Reordering one without the other would select the wrong
// rows.
const QStringList kFilters = {QStringLiteral("all"), QStringLiteral("trades"),
                              QStringLiteral("money")};

}  // namespace

// The period's net result, the trades line and the result curve.
class NetBlock : public QWidget {
public:
    explicit NetBlock(QWidget* parent) : QWidget(parent) { repaintOnThemeChange(this); }

    void setPage(const HistoryPage& page) {
        m_currency = page.currency();
        // A page without a net result shows as zero in its own currency.
        m_net = page.net().value_or(Money(0, page.currency()));
        m_trades = tradesLine(page);
        m_curve = curveValues(page);
        // With a curve the height is 188: 100 for the text, 58 for the curve, 22 for its captions
        // and 8 below. With fewer than two points there is no line to draw and the block stays at
        // 100. placePinned() reads this height as the scroll position where the figures card
        // begins.
        setFixedHeight(m_curve.size() >= 2 ? 100 + 58 + 22 + 8 : 100);
        update();
    }
    QString netText() const { return m_net.format(true); }
    const QString& tradesText() const { return m_trades; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const OvColors& c = OvContext::colors();
        const QColor tone = pnlColor(c, m_net);
        const qreal w = width() - 2 * kPagePad;
        const OvText caption = text::miniStrongCaps(c.text2);
        const QString label = QStringLiteral("NET RESULT ");
        // The currency is drawn in another colour right behind the label, so the label is measured
        // to find where it starts; the space at the label's end makes the gap.
        const qreal cw = textWidth(caption, label);
        drawTextLine(p, QRectF(kPagePad, 10, cw + 1, 18), Qt::AlignLeft | Qt::AlignVCenter, caption,
                     label);
        drawTextLine(p, QRectF(kPagePad + cw, 10, 60, 18), Qt::AlignLeft | Qt::AlignVCenter,
                     text::miniBoldCaps(tone), m_currency);
        // Large, shrunk to fit the width.
        const QString net = netText();
        qreal size = 34;
        // Room for the arrow: a gap of 6 and an icon of 20. With 300 pixels to fill, the amount
        // has to fit in 274, or in the full 300 when it is zero and has no arrow. The size goes
        // down from 34 in whole steps and stops at 12 even if the text is still too wide.
        const qreal arrow = m_net.minor() != 0 ? 26 : 0;
        while (size > 12 && textWidth(ov(tone, size, 700), net) + arrow > w) size -= 1;
        const OvText big = ov(tone, size, 700);
        const qreal nw = textWidth(big, net) + 1;
        drawTextLine(p, QRectF(kPagePad, 30, nw, 42), Qt::AlignLeft | Qt::AlignVCenter, big, net);
        if (m_net.minor() != 0)
            paintOvIcon(p, QRectF(kPagePad + nw + 6, 41, 20, 20),
                        m_net.minor() < 0 ? OvIcon::arrowDown : OvIcon::arrowUp, tone);
        drawTextLine(p, QRectF(kPagePad, 74, w, 20), Qt::AlignLeft | Qt::AlignVCenter,
                     text::body(c.text2), m_trades);
        // The same limit as in setPage(), which gives a short curve no height. It also keeps
        // paintCurve() from dividing by zero.
        if (m_curve.size() < 2) return;
        const QRectF area(kPagePad, 100, w, 58);
        paintCurve(p, area, tone, c.hairline);
        const OvText small = text::detail(c.muted);
        drawTextLine(p, QRectF(kPagePad, area.bottom() + 4, w / 2, 18),
                     Qt::AlignLeft | Qt::AlignVCenter, small, QStringLiteral("break even"));
        drawTextLine(p, QRectF(kPagePad + w / 2, area.bottom() + 4, w / 2, 18),
                     Qt::AlignRight | Qt::AlignVCenter, small,
                     QString::number(m_curve.size()) + QStringLiteral(" days"));
    }

private:
    // Needs at least two values, since the horizontal step divides by n - 1. The pen, brush and
    // antialiasing it sets are undone by the restore at the end.
    void paintCurve(QPainter& p, const QRectF& area, const QColor& line, const QColor& zero) {
        const CurveScale s = curveScale(m_curve);
        const double h = area.height();
        const int n = int(m_curve.size());
        QPolygonF points;
        // Spreads the points evenly from edge to edge: five values on a 200-pixel area land at 0,
        // 50, 100, 150 and 200. A value that is not finite counts as 0 and sits on the break-even
        // line, because a NaN coordinate would spoil the whole polygon.
        for (int i = 0; i < n; ++i)
            points << QPointF(area.left() + double(i) / (n - 1) * area.width(),
                              area.top() + s.y(std::isfinite(m_curve[i]) ? m_curve[i] : 0, h));
        const qreal y0 = area.top() + s.y(0, h);
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(zero, 1));
        p.drawLine(QPointF(area.left(), y0), QPointF(area.right(), y0));
        QPolygonF fill = points;
        // Closes the shape along the break-even line, the right end first because the curve has
        // just ended there; the other order would make the outline cross itself. The tint then
        // lies between the curve and zero, above or below.
        fill << QPointF(area.right(), y0) << QPointF(area.left(), y0);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(line, 0.10));
        p.drawPolygon(fill);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(line, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(points);
        p.setPen(Qt::NoPen);
        p.setBrush(line);
        // Marks the last value, where the period's curve ends.
        p.drawEllipse(points.last(), 3.5, 3.5);
        p.restore();
    }

    QString m_currency = QStringLiteral("USD");
    // A valid zero amount, so netText() has something to format before the first page arrives.
    Money m_net{0, QStringLiteral("USD")};
    QString m_trades;
    QList<double> m_curve;
};

// Nine figures of the period in three rows; one tap target that opens the summary.
class FiguresCard : public OvTappable {
public:
    explicit FiguresCard(std::function<void()> onTap, QWidget* parent) : OvTappable(false, parent) {
        setOnTap(std::move(onTap));
        setFixedHeight(kCardHeight);
        setAccessibleName(QStringLiteral("Period figures"));
        setCursor(Qt::PointingHandCursor);
        repaintOnThemeChange(this);
    }
    void setPage(const HistoryPage& page) {
        m_page = page;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const OvColors& c = OvContext::colors();
        // Covers the margins around the card too. The pinned copy lies over scrolling content,
        // which would otherwise show through beside it and at its rounded corners.
        p.fillRect(rect(), c.background);
        const QRectF card = QRectF(rect()).adjusted(kPagePad, 6, -kPagePad, -6);
        paintBox(p, card, 12, c.surface, c.hairline);
        // Worked out on each paint instead of in setPage(), so the cells take their colours from
        // the theme in force.
        const QList<FigureCell> cells = figureCells(m_page, c);
        const qreal cw = (card.width() - 16) / 3;
        const qreal ch = (card.height() - 12) / 3;
        // Fills the grid row by row: cell 5 goes to column 5 % 3 = 2 and row 5 / 3 = 1, both
        // counted from 0. The card is 138 high inside its margins, so a row gets (138 - 12) / 3 =
        // 42 pixels, enough for the label at 4 to 18 and the amount at 18 to 38.
        for (int i = 0; i < cells.size(); ++i) {
            const QRectF cell(card.left() + 8 + (i % 3) * cw, card.top() + 6 + (i / 3) * ch, cw,
                              ch);
            drawTextLine(p, QRectF(cell.left() + 6, cell.top() + 4, cell.width() - 12, 14),
                         Qt::AlignLeft | Qt::AlignVCenter, text::microStrongTightCaps(c.text2),
                         cells[i].label);
            // Shrinks per cell in half steps down to 9, so one long amount does not make the
            // others smaller.
            qreal size = 15;
            while (size > 9 &&
                   textWidth(ov(cells[i].colour, size, 600), cells[i].amount) > cell.width() - 12)
                size -= 0.5;
            drawTextLine(p, QRectF(cell.left() + 6, cell.top() + 18, cell.width() - 12, 20),
                         Qt::AlignLeft | Qt::AlignVCenter, ov(cells[i].colour, size, 600),
                         cells[i].amount);
        }
        if (showsFocusRing()) paintFocusRing(p, card, 12);
    }

private:
    HistoryPage m_page;
};

namespace {

// The refresh button of the period bar.
class RefreshButton : public OvIconButton {
public:
    RefreshButton(std::function<void()> onTap, QWidget* parent)
        : OvIconButton(OvIcon::more, QStringLiteral("Refresh"), std::move(onTap), parent) {}

protected:
    void paintIcon(QPainter& painter, const QRectF& box, const OvColors& c) override {
        // At most 18 pixels, and at least 3 clear on every side of the box: a 20-pixel box gets an
        // icon of 14.
        const qreal s = std::min<qreal>(18, std::min(box.width(), box.height()) - 6);
        paintOvIcon(painter, QRectF(box.center().x() - s / 2, box.center().y() - s / 2, s, s),
                    OvIcon::refresh, c.text2);
    }
};

}  // namespace

// Keeps a pointer to the scope, which therefore has to outlive the tab.
HistoryTab::HistoryTab(Scope& scope, QWidget* parent) : QWidget(parent), m_scope(&scope) {
    setObjectName(QStringLiteral("HistoryTab"));
    // Lets a click on the tab's empty areas take the keyboard focus, so that F5 reaches
    // keyPressEvent().
    setFocusPolicy(Qt::ClickFocus);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_nav = new Navigator(this);
    outer->addWidget(m_nav);

    m_main = new QWidget;
    auto* column = new QVBoxLayout(m_main);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The period bar.
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(kPagePad, 6, 8, 6);
    bar->setSpacing(4);
    // Chips wider than the tab scroll sideways. Both bars are hidden because the area is just one
    // chip high.
    auto* chipScroll = new QScrollArea(m_main);
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setWidgetResizable(true);
    chipScroll->setFixedHeight(OvChip::kHeight);
    chipScroll->viewport()->setAutoFillBackground(false);
    m_chipRow = new QWidget;
    m_chipLayout = new QHBoxLayout(m_chipRow);
    m_chipLayout->setContentsMargins(0, 0, 0, 0);
    m_chipLayout->setSpacing(0);
    // The one lasting item of the row. It pushes the chips to the left, and rebuildChips() counts
    // on it being last.
    m_chipLayout->addStretch(1);
    chipScroll->setWidget(m_chipRow);
    // Has to follow setWidget(), which turns the background fill on for the widget it is given.
    m_chipRow->setAutoFillBackground(false);
    bar->addWidget(chipScroll, 1);
    auto* refreshButton = new RefreshButton([this] { refresh(); }, m_main);
    refreshButton->setObjectName(QStringLiteral("historyRefresh"));
    bar->addWidget(refreshButton);
    auto* barBox = new QWidget(m_main);
    barBox->setFixedHeight(kBarHeight);
    barBox->setLayout(bar);
    column->addWidget(barBox);

    m_pane = new StatePane(QStringLiteral("history"), m_main);

    m_error = new QWidget;
    auto* error = new QVBoxLayout(m_error);
    error->setContentsMargins(24, 24, 24, 24);
    error->addStretch(1);
    m_errorText = new OvLabel(
        {}, [](const OvColors& c) { return text::label(c.text2); }, m_error);
    m_errorText->setAlignment(Qt::AlignCenter);
    m_errorText->setWordWrap(true);
    error->addWidget(m_errorText);
    error->addSpacing(12);
    auto* retry = new OvButton(
        QStringLiteral("Try again"), [this] { refresh(); }, BtnKind::ghost);
    retry->setButtonHeight(48);
    error->addWidget(retry);
    error->addStretch(1);

    m_pane->keep(m_error);

    auto* content = new QWidget;
    auto* list = new QVBoxLayout(content);
    list->setContentsMargins(0, 0, 0, 16);
    list->setSpacing(0);
    m_net = new NetBlock(content);
    list->addWidget(m_net);
    m_card = new FiguresCard([this] { openSummary(); }, content);
    m_card->setObjectName(QStringLiteral("historyFigures"));
    list->addWidget(m_card);
    auto* filters = new QHBoxLayout;
    filters->setContentsMargins(kPagePad, 6, kPagePad, 6);
    // An index outside the list gives an empty string from value(), which setFilter() ignores as
    // an unknown filter.
    m_segments =
        new Segmented({QStringLiteral("All"), QStringLiteral("Trades"), QStringLiteral("Money")}, 0,
                      [this](int i) { setFilter(kFilters.value(i)); });
    filters->addWidget(m_segments, 1);
    auto* summary = new OvTextButton(QStringLiteral("Summary"), [this] { openSummary(); });
    summary->setObjectName(QStringLiteral("historySummary"));
    filters->addWidget(summary);
    list->addLayout(filters);
    m_empty = new OvLabel(
        QStringLiteral("Nothing in this period."),
        [](const OvColors& c) { return text::callout(c.text2); }, content);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setFixedHeight(80);
    list->addWidget(m_empty);
    m_model = new HistoryModel(this);
    // The list stands at its full height in the content, so the outer scroll area moves it
    // together with the net block and the card.
    m_list = new HistoryListView(m_model, content);
    list->addWidget(m_list);
    list->addStretch(1);
    m_scroll = pageScroll(content, m_pane);
    m_pane->keep(m_scroll);
    column->addWidget(m_pane, 1);

    // The figures pinned under the period bar once the net block has scrolled away.
    m_pinned = new FiguresCard([this] { openSummary(); }, m_scroll);
    // It is a child of the scroll area and not of the content, so it stays in place while the
    // content moves. placePinned() decides when it shows.
    m_pinned->hide();
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { placePinned(); });

    m_nav->push(m_main);
    follow();
}

HistoryTab::~HistoryTab() = default;

bool HistoryTab::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // No layout manages the pinned card, so its width has to be set by hand after a resize. The
    // base class handles the event first.
    if (event->type() == QEvent::Resize) placePinned();
    return handled;
}

void HistoryTab::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F5 || event->matches(QKeySequence::Refresh)) {
        refresh();
        return;
    }
    // Other keys go to the base class, which lets them travel on to the parent widget.
    QWidget::keyPressEvent(event);
}

// Both callbacks drop the value they receive and have update() read the scope again. The call at
// the end fills the tab with what is there now, without waiting for a change.
void HistoryTab::follow() {
    auto again = [this](const auto&) { update(); };
    m_historySub = m_scope->listen(historyProvider, again);
    m_periodSub = m_scope->listen(historyPeriodProvider, again);
    update();
}

bool HistoryTab::spinnerShown() const {
    return m_pane->spinnerShown();
}

QString HistoryTab::errorShown() const {
    return m_pane->current() == m_error ? m_errorText->text() : QString();
}

// Changes nothing on screen by itself: the new state comes back through the history listener. The
// refresh button, the retry button and the keyboard all end here.
void HistoryTab::refresh() {
    m_scope->invalidate(historyProvider);
}

// Loads nothing: update() builds the list again from the page already held. An unknown name leaves
// the present filter in force.
void HistoryTab::setFilter(const QString& filter) {
    if (!kFilters.contains(filter)) return;
    m_filter = filter;
    update();
}

void HistoryTab::update() {
    const Period period = m_scope->read(historyPeriodProvider);
    // Done before the early returns below, so the new chip is marked while its page is still
    // loading or after it failed.
    rebuildChips(period);
    m_segments->setIndex(int(kFilters.indexOf(m_filter)));
    const Async<HistoryPage> history = m_scope->read(historyProvider);
    // A page loaded to its end belongs to the period in force; one held while another period
    // loads or after it failed is the old period's and is not shown under the new chip.
    if (history.hasValue() && !history.isLoading() && !history.hasError()) m_pagePeriod = period;
    Shown shown = shownOf(history, kKeepValue);
    // Going from this week to last week, the scope may still hold this week's page: m_pagePeriod
    // then differs from the period and the value gives way to a spinner, or to the error once
    // loading has failed. Reloading the same period leaves the two equal, so the old page stays up
    // meanwhile.
    if (shown == Shown::value && m_pagePeriod != period)
        shown = history.hasError() && !history.isLoading() ? Shown::failure : Shown::spinner;
    if (shown == Shown::spinner) {
        m_pane->showSpinner();
        return;
    }
    if (shown == Shown::failure) {
        m_errorText->setText(errorText(history.error()));
        m_pane->showKept(m_error, Shown::failure);
        return;
    }
    const HistoryPage& page = history.value();
    m_net->setPage(page);
    m_card->setPage(page);
    m_pinned->setPage(page);
    // Today comes from the scope's clock, the same source the chips use, so the list and the
    // presets agree on the day.
    HistoryList list = buildHistoryList(page, m_filter, m_scope->read(clockProvider)().date());
    // Read before the list is moved into the model, which may leave it without rows.
    const bool empty = list.rows.isEmpty();
    m_model->show(page, std::move(list));
    // Has to follow show(), since the view takes its height from the model's new rows.
    m_list->fitHeight();
    m_empty->setVisible(empty);
    m_list->setVisible(!empty);
    m_pane->showKept(m_scroll);
    // Comes after showKept(), because placePinned() asks the pane which page is current. The net
    // block may also have changed height, which shifts the point where the card pins.
    placePinned();
}

void HistoryTab::rebuildChips(const Period& selected) {
    // Takes items from the front until just the stretch is left. takeAt() hands over the layout
    // item but not its widget, so both are deleted.
    while (m_chipLayout->count() > 1) {
        QLayoutItem* item = m_chipLayout->takeAt(0);
        delete item->widget();
        delete item;
    }
    // The presets are worked out anew on each rebuild, so they follow the clock into the next day.
    const QDate today = m_scope->read(clockProvider)().date();
    const QList<Period> presets = {Period::today(today), Period::thisWeek(today),
                                   Period::lastWeek(today), Period::thisMonth(today),
                                   Period::days(today)};
    int at = 0;
    for (const Period& p : presets) {
        // A preset is matched by its label, not by its dates. The tap captures p by value because
        // the list of presets is gone when it comes, and it sets just the provider; the listener
        // does the rest.
        auto* chip = new OvChip(p.label, p.label == selected.label,
                                [this, p] { m_scope->notifier(historyPeriodProvider).set(p); });
        chip->setObjectName(QStringLiteral("periodChip"));
        m_chipLayout->insertWidget(at++, chip);
    }
    const QString custom =
        selected.isCustom()
            ? dateKey(selected.start.date()) + QStringLiteral(" → ") + dateKey(selected.end.date())
            : QStringLiteral("Custom");
    // Opens the dialog instead of setting a period; the period changes when the dialog is
    // accepted.
    auto* chip = new OvChip(custom, selected.isCustom(), [this] { pickRange(); });
    chip->setObjectName(QStringLiteral("periodChip"));
    m_chipLayout->insertWidget(at, chip);
    // The selected chip in view, also when it is the last one.
    if (auto* scroll = qobject_cast<QScrollArea*>(m_chipRow->parentWidget()->parentWidget()))
        for (auto* c : m_chipRow->findChildren<OvChip*>(QStringLiteral("periodChip")))
            if (c->isSelected())
                QTimer::singleShot(0, scroll, [scroll, c = QPointer<OvChip>(c)] {
                    // Waits for the event loop so that the layout can place the new chips first;
                    // before that their positions mean nothing. Another rebuild may delete the
                    // chip in the meantime, hence the QPointer. The scroll area is two parents
                    // above the row, with its viewport in between.
                    if (c) scroll->ensureWidgetVisible(c, 8, 0);
                });
}

// The labels come in the order on screen, because the chips are added from left to right.
QStringList HistoryTab::chipLabels() const {
    QStringList out;
    for (auto* chip : m_chipRow->findChildren<OvChip*>(QStringLiteral("periodChip")))
        out << chip->text();
    return out;
}

// Gives an empty string when the period matches no preset label and is not custom either.
QString HistoryTab::selectedChip() const {
    for (auto* chip : m_chipRow->findChildren<OvChip*>(QStringLiteral("periodChip")))
        if (chip->isSelected()) return chip->text();
    return {};
}

void HistoryTab::tapChip(const QString& label) {
    for (auto* chip : m_chipRow->findChildren<OvChip*>(QStringLiteral("periodChip")))
        if (chip->text() == label) {
            // The click can rebuild the row and delete the chips this loop still holds, so it
            // returns without touching them again.
            chip->click();
            return;
        }
}

// Found by object name among the tab's children; null when no dialog is there. pickRange() relies
// on this to keep to one dialog at a time.
RangeDialog* HistoryTab::rangeDialog() const {
    return findChild<RangeDialog*>(QStringLiteral("RangeDialog"));
}

void HistoryTab::pickRange() {
    if (rangeDialog()) return;
    const Period period = m_scope->read(historyPeriodProvider);
    const QDate today = m_scope->read(clockProvider)().date();
    // Lets the user go back to 1 January three years ago and no later than today, starting from
    // the period in force.
    auto* dialog = new RangeDialog(QDate(today.year() - 3, 1, 1), today, period.start.date(),
                                   period.end.date(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const QPointer<HistoryTab> self(this);
    // open() returns at once, so the choice arrives through this signal. The dates are read here
    // because the dialog deletes itself after closing.
    connect(dialog, &QDialog::accepted, this, [self, dialog] {
        if (!self) return;
        self->m_scope->notifier(historyPeriodProvider)
            .set(Period(QStringLiteral("Custom"), dialog->from(), dialog->to()));
    });
    dialog->open();
}

void HistoryTab::openSummary() {
    // The card, its pinned copy and the Summary button all lead here; a second tap while the page
    // is already on top must not stack another one.
    if (dynamic_cast<HistorySummaryScreen*>(m_nav->top())) return;
    m_nav->push(new HistorySummaryScreen(*m_scope));
}

// The card sits directly under the net block, with no margin or spacing, so it reaches the top
// when the scroll value equals the block's height. With a block of 188 the copy stays hidden at
// 188, where the real card is still whole, and appears at 189. It also hides when the pane shows
// something other than the list.
void HistoryTab::placePinned() {
    const bool pin =
        m_pane->current() == m_scroll && m_scroll->verticalScrollBar()->value() > m_net->height();
    if (pin) {
        // Takes the viewport's width and not the scroll area's, which leaves a visible scroll bar
        // uncovered.
        m_pinned->setGeometry(0, 0, m_scroll->viewport()->width(), kCardHeight);
        m_pinned->raise();
    }
    m_pinned->setVisible(pin);
}

QString HistoryTab::netText() const {
    return m_net->netText();
}

QString HistoryTab::tradesText() const {
    return m_net->tradesText();
}

bool HistoryTab::emptyShown() const {
    // Looks at the label's own hidden flag, so the answer does not depend on the tab itself being
    // on screen, as it would with isVisible().
    return !m_empty->isHidden();
}

}  // namespace ov
