/*
 * Builds and runs the deals tab: a list of open positions or pending orders, with a summary, a
 * select mode and bulk actions. One method, rebuild(), reads the providers and sets every widget
 * and list row from them; provider changes and the handlers that alter the tab's own state end in
 * a call to it. The list reports row numbers, which the handlers check against the model before
 * use. Closing and cancelling are coroutines that first ask in a sheet, then send to the repo.
 * They may outlive the tab, so they hold a QPointer to it and test it before touching members
 * after a wait.
 */
#include "ui/deals/dealstab.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "core/formats.h"
#include "core/sounds.h"
#include "data/uiprefs.h"
#include "state/figures.h"
#include "state/live.h"
#include "state/prefs.h"
#include "state/refresh.h"
#include "state/session.h"
#include "ui/common/emptynote.h"
#include "ui/common/ovbutton.h"
#include "ui/common/ovcontext.h"
#include "ui/common/oviconbutton.h"
#include "ui/common/ovlabel.h"
#include "ui/common/ovmenu.h"
#include "ui/common/ovpaint.h"
#include "ui/common/ovsheet.h"
#include "ui/common/ovtappable.h"
#include "ui/common/ovtextbutton.h"
#include "ui/common/screentext.h"
#include "ui/common/segmented.h"
#include "ui/common/sheetheader.h"
#include "ui/common/statepane.h"
#include "ui/common/textroles.h"
#include "ui/common/toast.h"
#include "ui/deals/dealsmodel.h"
#include "ui/trade/aftertrade.h"
#include "ui/trade/dealsrules.h"
#include "ui/trade/modifysheet.h"

namespace ov {

// A painted label button: the bulk menu's box and the summary's hidden chip.
class BoxButton : public OvTappable {
public:
    // `chevron` chooses between the two looks: with it a filled box with left-aligned text and an
    // arrow, without it a transparent pill with centred text.
    BoxButton(const QString& label, qreal size, int height, bool chevron,
              std::function<void()> onTap)
        : OvTappable(false), m_size(size), m_height(height), m_chevron(chevron) {
        setText(label);
        setAccessibleName(label);
        setOnTap(std::move(onTap));
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    // The size policy is fixed, so the width follows sizeHint(), which measures the text. Without
    // updateGeometry() the layout would keep the width of the old label.
    void setLabel(const QString& label) {
        setText(label);
        setAccessibleName(label);
        updateGeometry();
        update();
    }
    // With a chevron the 48 extra pixels hold the 10 before the text and the 28 kept free at the
    // right for the arrow, plus some slack. The plain chip needs only 10 on either side.
    QSize sizeHint() const override {
        const OvText style = ov(QColor(), m_size, 500);
        return QSize(int(textWidth(style, text())) + (m_chevron ? 48 : 20), m_height);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const OvColors& c = OvContext::colors();
        if (!isEnabled()) p.setOpacity(0.5);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // Half the height as the radius makes the chip a pill: 22 high gives 11. The box with the
        // arrow has a fixed radius of 10.
        paintBox(p, box, m_chevron ? 10 : m_height / 2.0, m_chevron ? c.surface : Qt::transparent,
                 c.hairline);
        const OvText style = ov(m_chevron ? c.text : c.text2, m_size, 500);
        // The text area ends 28 before the box's right edge and the arrow starts 24 before it,
        // which leaves a gap of 4 between them.
        drawTextLine(p, box.adjusted(10, 0, m_chevron ? -28 : -10, 0),
                     m_chevron ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter, style, text());
        if (m_chevron)
            paintOvIcon(p, QRectF(box.right() - 24, box.center().y() - 8, 16, 16),
                        OvIcon::chevronDown, c.text2);
    }

private:
    qreal m_size;
    int m_height;
    bool m_chevron;
};

namespace {

// Only adds an "s", so it fits regular words: 1 gives "1 position", 0 and 3 give "0 positions" and
// "3 positions".
QString plural(int n, const QString& word) {
    return QString::number(n) + QLatin1Char(' ') + word +
           (n == 1 ? QString() : QStringLiteral("s"));
}

}  // namespace

// The accessible name carries the action as well as the symbol, because the word "Unhide" is only
// painted and isn't part of the button's text.
HiddenRow::HiddenRow(const QString& symbol, std::function<void()> onTap)
    : OvTappable(false), m_symbol(symbol) {
    setFixedHeight(50);
    setText(symbol);
    setAccessibleName(QStringLiteral("Unhide ") + symbol);
    setOnTap(std::move(onTap));
    setCursor(Qt::PointingHandCursor);
}

void HiddenRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const OvColors& c = OvContext::colors();
    const QRectF r(rect());
    paintOvIcon(p, QRectF(0, r.center().y() - 9, 18, 18), kIcon, c.text2);
    const OvText unhide = text::noteStrong(c.accentText);
    const QString action = QStringLiteral("Unhide");
    // The action is measured first, since the symbol gets what is left. In a row 300 wide with an
    // action of 50, the symbol has 300 - 30 - 50 - 12 = 208. In a very narrow row the width stops
    // at 0 instead of going negative.
    const qreal actionWidth = textWidth(unhide, action) + 2;
    drawTextLine(p, QRectF(r.right() - actionWidth, 0, actionWidth, r.height()),
                 Qt::AlignRight | Qt::AlignVCenter, unhide, action);
    drawTextLine(p,
                 QRectF(30, 0, std::max<qreal>(0, r.width() - 30 - actionWidth - 12), r.height()),
                 Qt::AlignLeft | Qt::AlignVCenter, text::labelStrong(c.text), m_symbol);
    if (showsFocusRing()) paintFocusRing(p, r.adjusted(1, 1, -1, -1), 8);
}

// Creates all widgets once; later changes only show, hide or relabel them. The top bar and the
// select bar sit one above the other in the column, and rebuild() shows one of the two.
DealsTab::DealsTab(Scope& scope, QWidget* parent) : QWidget(parent), m_scope(&scope) {
    setObjectName(QStringLiteral("DealsTab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Top bar: the two segments and the bulk menu, or the select bar.
    m_topBar = new QWidget(this);
    auto* top = new QHBoxLayout(m_topBar);
    top->setContentsMargins(16, 10, 16, 8);
    top->setSpacing(8);
    m_segments = new Segmented({QStringLiteral("Positions · 0"), QStringLiteral("Pending · 0")}, 0,
                               [this](int i) { setSegment(i); });
    top->addWidget(m_segments, 1);
    m_bulk = new BoxButton(QStringLiteral("Bulk"), 13, 42, true, [this] { openBulkMenu(); });
    m_bulk->setObjectName(QStringLiteral("bulkMenu"));
    top->addWidget(m_bulk);
    column->addWidget(m_topBar);

    m_selectBar = new QWidget(this);
    // 42 is the height of the Bulk box and 18 the sum of the margins, 10 above and 8 below, which
    // the top bar uses too.
    m_selectBar->setFixedHeight(42 + 18);
    auto* sel = new QHBoxLayout(m_selectBar);
    sel->setContentsMargins(8, 10, 16, 8);
    sel->setSpacing(8);
    sel->addWidget(new OvIconButton(OvIcon::close, QStringLiteral("Cancel selection"),
                                    [this] { exitSelect(); }));
    m_selectCount =
        new OvLabel(QString(), [](const OvColors& c) { return text::rowStrong(c.text); });
    sel->addWidget(m_selectCount, 1);
    m_selectAll = new OvTextButton(QStringLiteral("Select all"), [this] {
        // Comparing sizes is enough to tell that all are selected: rebuild() removes ids that
        // aren't shown, and ids are added only when not yet in the selection.
        const bool all = !m_shown.isEmpty() && m_selection.size() == m_shown.size();
        if (all) {
            m_selection.clear();
        } else {
            // Goes through the shown positions and skips ids already selected. A duplicate would
            // make the count too high and break the size comparison.
            for (const Position& p : m_shown)
                if (!m_selection.contains(p.id)) m_selection.append(p.id);
        }
        rebuild();
    });
    m_selectAll->setObjectName(QStringLiteral("selectAll"));
    sel->addWidget(m_selectAll);
    m_selectBar->hide();
    column->addWidget(m_selectBar);

    // Summary row.
    m_summary = new QWidget(this);
    auto* sum = new QHBoxLayout(m_summary);
    sum->setContentsMargins(16, 2, 16, 8);
    sum->setSpacing(8);
    m_summaryText =
        new OvLabel(QString(), [](const OvColors& c) { return text::footnote(c.text2); });
    m_summaryText->setObjectName(QStringLiteral("dealsSummary"));
    sum->addWidget(m_summaryText);
    // m_muted is read when the chip is tapped, so the sheet lists the entries of the latest
    // rebuild().
    m_hiddenChip = new BoxButton(QString(), 11, 22, false, [this] { hiddenSheet(m_muted); });
    m_hiddenChip->setObjectName(QStringLiteral("hiddenChip"));
    sum->addWidget(m_hiddenChip);
    sum->addStretch(1);
    m_floating =
        new OvLabel(QString(), [](const OvColors& c) { return text::footnoteStrong(c.text); });
    m_floating->setObjectName(QStringLiteral("dealsFloating"));
    m_floating->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    sum->addWidget(m_floating);
    column->addWidget(m_summary);

    auto* divider = new QWidget(this);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(false);
    column->addWidget(divider);
    // The line is a plain QWidget; eventFilter() paints it, which saves a class of its own and
    // picks up the theme's colour at each paint.
    divider->installEventFilter(this);
    m_divider = divider;

    m_pane = new StatePane(QStringLiteral("deals"), this);
    // The note and the list are both handed to the pane as kept widgets, and rebuild() switches
    // between them with showKept(). The list and its model thus survive an empty or failed state.
    m_empty = new EmptyNote(QString());
    m_pane->keep(m_empty);
    m_model = new DealsModel(this);
    m_list = new DealsListView(m_model);
    m_pane->keep(m_list);
    m_list->onTap = [this](int row) { tapRow(row); };
    m_list->onLongPress = [this](int row) { longPress(row); };
    m_list->onMenu = [this](int row, QPoint at) { rowMenu(row, at); };
    // Asked per row but answered for the whole tab: a view-only session can't act on positions,
    // and in select mode the rows serve for choosing.
    m_list->canSwipe = [this](int) { return !m_readOnly && !m_selectMode; };
    m_list->onSwipeAction = [this](int row, SwipeAction action) { swiped(row, action); };
    m_list->onProtect = [this](int row) { protect(row); };
    // A position row has no order and is ignored. cancel() takes the order by value, so its copy
    // stays valid when the model's rows are replaced while the sheet is open.
    m_list->onCancel = [this](int row) {
        if (row >= 0 && row < m_model->rowCount() && m_model->row(row).order)
            cancel(*m_model->row(row).order);
    };
    column->addWidget(m_pane, 1);

    m_bottomBar = new QWidget(this);
    auto* bottom = new QVBoxLayout(m_bottomBar);
    bottom->setContentsMargins(16, 10, 16, 12);
    m_closeSelected =
        new OvButton(QStringLiteral("Select positions to close"), {}, BtnKind::danger);
    m_closeSelected->setObjectName(QStringLiteral("closeSelected"));
    bottom->addWidget(m_closeSelected);
    m_bottomBar->hide();
    column->addWidget(m_bottomBar);
    // Has to come last, because it ends in rebuild(), which uses all the widgets created above.
    follow();
}

DealsTab::~DealsTab() = default;

// Returns the base class, so callers need not know BoxButton.
OvTappable* DealsTab::bulkButton() const {
    return m_bulk;
}

OvTappable* DealsTab::hiddenChip() const {
    return m_hiddenChip;
}

// Returning true for the paint event keeps the divider's own painting from running. Other events,
// and those of other objects, go on to QWidget.
bool DealsTab::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_divider && event->type() == QEvent::Paint) {
        QPainter p(m_divider);
        p.fillRect(m_divider->rect(), OvContext::colors().hairline);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Any change of the six providers leads to a full rebuild(), whatever the new value is; the
// listener ignores its argument and rebuild() reads all of them again. The subscriptions are kept
// in members, and the closing call gives the first picture.
void DealsTab::follow() {
    auto again = [this](const auto&) { rebuild(); };
    m_positionsSub = m_scope->listen(positionsProvider, again);
    m_pendingSub = m_scope->listen(pendingProvider, again);
    m_meSub = m_scope->listen(meProvider, again);
    m_quotesSub = m_scope->listen(quotesProvider, again);
    m_sessionSub = m_scope->listen(sessionProvider, again);
    m_prefsSub = m_scope->listen(prefsProvider, again);
    rebuild();
}

// Select mode is entered from the positions segment, and its selection holds position ids, so a
// change of segment is ignored until the mode ends.
void DealsTab::setSegment(int segment) {
    if (m_selectMode) return;
    m_segment = segment;
    rebuild();
}

QString DealsTab::summaryText() const {
    return m_summaryText->text();
}
QString DealsTab::floatingText() const {
    return m_floating->text();
}

// The order matters: first the provider values, then m_shown, then the selection cut down to
// m_shown, and only then the labels, buttons and rows that depend on them. It may run at any time,
// also while a close is in progress, so a handler must not rely on m_selection or the model's rows
// staying the same across a wait.
void DealsTab::rebuild() {
    const auto session = vo(m_scope->read(sessionProvider));
    m_readOnly = session && *session && (*session)->readOnly;
    const Async<UiPrefs> prefsState = m_scope->read(prefsProvider);
    const UiPrefs prefs = vo(prefsState).value_or(UiPrefs());
    const Async<QList<Position>> positions = m_scope->read(positionsProvider);
    const Async<QList<PendingOrder>> pending = m_scope->read(pendingProvider);
    const std::optional<Me> me = vo(m_scope->read(meProvider));
    const Async<QList<Quote>> quotesState = m_scope->read(quotesProvider);
    const QList<Quote> quotes = vo(quotesState).value_or(QList<Quote>());
    // Without a value the list counts as empty. m_shown is then empty too, and the selection is
    // cleared further down.
    const QList<Position> open = positions.hasValue() ? positions.value() : QList<Position>();
    m_pending = pending.hasValue() ? pending.value() : QList<PendingOrder>();
    m_muted = symbolEntries(prefs.muted(), open, quotes);
    // Ids the wide table pinned or hid leave the lists once their positions have closed (not
    // from a view-only sign-in, whose preference uploads the service refuses).
    if (!m_readOnly && positions.hasValue() && !positions.hasError() && quotesState.hasValue() &&
        prefsState.hasValue() && !prefsState.isLoading()) {
        // The entries are judged against the open positions and the quotes, so both must have
        // loaded. With the empty defaults used above, entries of positions still open could be
        // taken for closed ones and dropped.
        const QStringList closed =
            closedPositionEntries(prefs.pinned() + prefs.muted(), open, quotes);
        // m_dropping holds the list of the previous pass. Rebuilds that come before the
        // preferences have changed find the same list and don't ask again; a different list is
        // sent.
        if (!closed.isEmpty() && closed != m_dropping)
            m_scope->notifier(prefsProvider).dropPinnedAndMuted(closed);
        // Also set when nothing is left to drop, so the same entries would be sent again if they
        // came back later.
        m_dropping = closed;
    }
    m_shown = shownPositions(open, prefs.pinned(), prefs.muted());
    const int hidden = hiddenCount(open, prefs.muted());
    // Sums the shown positions only. Until the account has loaded, the result is given in USD.
    const Money floating = floatingResult(m_shown, me ? me->currency : QStringLiteral("USD"));

    // The selection keeps only shown positions.
    QSet<QString> shownIds;
    for (const Position& p : m_shown) shownIds.insert(p.id);
    // A position that closes elsewhere or gets hidden while selecting drops out here, so the count
    // and the close button don't include it.
    m_selection.removeIf([&](const QString& id) { return !shownIds.contains(id); });

    m_segments->setOptions({QStringLiteral("Positions · ") + QString::number(m_shown.size()),
                            QStringLiteral("Pending · ") + QString::number(m_pending.size())});
    m_segments->setIndex(m_segment);
    const bool canAct = m_segment == 0 ? !m_shown.isEmpty() : !m_pending.isEmpty();
    // Hidden in a view-only session and when the segment has nothing to act on; during a close it
    // stays visible but disabled.
    m_bulk->setVisible(!m_readOnly && canAct);
    m_bulk->setEnabled(!m_closing);
    m_bulk->setLabel(m_segment == 0 ? QStringLiteral("Bulk") : QStringLiteral("Actions"));
    m_bulk->setToolTip(m_segment == 0 ? QStringLiteral("Bulk actions")
                                      : QStringLiteral("Pending order actions"));
    m_topBar->setVisible(!m_selectMode);
    m_selectBar->setVisible(m_selectMode);
    m_selectCount->setText(QString::number(m_selection.size()) + QStringLiteral(" selected"));
    const bool allSelected = !m_shown.isEmpty() && m_selection.size() == m_shown.size();
    m_selectAll->setText(allSelected ? QStringLiteral("Select none")
                                     : QStringLiteral("Select all"));
    // The text alone doesn't update the spoken name or the width, so both follow here when the
    // label changes between "Select all" and "Select none".
    m_selectAll->setAccessibleName(m_selectAll->text());
    m_selectAll->updateGeometry();

    m_summary->setVisible(m_segment == 0 && !m_selectMode);
    // Counts all open positions, unlike the segment's label, which counts the shown ones. With 5
    // open and 2 of them hidden, the segment says 3 and this line says 5.
    m_summaryText->setText(QString::number(open.size()) + QStringLiteral(" open · margin ") +
                           (me ? me->margin.format() : QStringLiteral("—")));
    m_hiddenChip->setVisible(hidden > 0);
    m_hiddenChip->setLabel(QString::number(hidden) + QStringLiteral(" hidden · show"));
    m_floating->setText(QStringLiteral("Floating ") + floating.format(true));
    // The colour is chosen inside the function from the captured amount, so it is worked out from
    // whichever colours the label passes in.
    m_floating->setTextStyle(
        [floating](const OvColors& c) { return text::footnoteStrong(pnlColor(c, floating)); });

    m_bottomBar->setVisible(m_selectMode);
    const int n = int(m_selection.size());
    m_closeSelected->setBusy(m_busy);
    // m_closing is set by both kinds of close, m_busy only by closeMany(). During closeAll() the
    // values are true and false, so the button is disabled; during closeMany() both are true, and
    // it stays enabled to show its busy state.
    m_closeSelected->setEnabled(!m_closing || m_busy);
    if (n == 0) {
        m_closeSelected->setLabel(QStringLiteral("Select positions to close"));
        m_closeSelected->setOnTap({});
    } else {
        m_closeSelected->setLabel(QStringLiteral("Close ") + plural(n, QStringLiteral("position")));
        // The button can be enabled while closeMany() runs, so the tap checks m_closing itself.
        // closeMany() gets a copy of the selection, which shrinks as positions close.
        m_closeSelected->setOnTap([this] {
            if (!m_closing) closeMany(m_selection, QStringLiteral("the selected positions"));
        });
    }

    // The list of the segment.
    const bool positionsSegment = m_segment == 0;
    // Only the provider of the current segment decides between list, failure and spinner. A
    // failure of the other one shows once the user switches to it.
    const Shown shown =
        positionsSegment ? shownOf(positions, kKeepResult) : shownOf(pending, kKeepResult);
    QList<DealRow> rows;
    const std::optional<qint64> equity =
        me ? std::optional<qint64>(me->equity.minor()) : std::nullopt;
    if (positionsSegment) {
        // Pins are looked up by symbol, so all positions of a pinned symbol get the mark.
        const QSet<QString> pinned(prefs.pinned().begin(), prefs.pinned().end());
        for (const Position& p : m_shown) {
            DealRow row;
            row.position = p;
            row.digits = digitsFor(quotes, p.symbol);
            row.pinned = pinned.contains(p.symbol);
            row.selectMode = m_selectMode;
            row.selected = m_selection.contains(p.id);
            row.readOnly = m_readOnly;
            row.equityMinor = equity;
            rows.append(std::move(row));
        }
    } else {
        // Pending rows leave the select and pin fields at their defaults: select mode works on
        // positions only.
        for (const PendingOrder& o : m_pending) {
            DealRow row;
            row.order = o;
            row.digits = digitsFor(quotes, o.symbol);
            row.readOnly = m_readOnly;
            rows.append(std::move(row));
        }
    }
    // canSwipe only stops new swipes. Panes that were already open when the mode changed have to
    // be closed here, or their actions would remain in reach.
    if (m_readOnly || m_selectMode) m_list->closePanes();
    // The rows are moved into the model, so the check for an empty list below asks the model and
    // not `rows`.
    m_model->show(std::move(rows));
    if (shown == Shown::value) {
        if (m_model->rowCount() == 0) {
            m_empty->setText(positionsSegment
                                 ? QStringLiteral("No open positions.\nPlace a trade from the "
                                                  "Chart tab.")
                                 : QStringLiteral("No pending orders.\nUse Buy/Sell Limit or Stop "
                                                  "from the chart."));
            m_pane->showKept(m_empty);
        } else {
            m_pane->showKept(m_list);
        }
    } else if (shown == Shown::failure) {
        // The retry reads m_segment when it is pressed, and invalidates the provider of the
        // segment showing at that moment.
        m_pane->showFailure(
            positionsSegment ? errorText(positions.error()) : errorText(pending.error()), [this] {
                if (m_segment == 0)
                    m_scope->invalidate(positionsProvider);
                else
                    m_scope->invalidate(pendingProvider);
            });
    } else {
        m_pane->showSpinner();
    }
}

// `id` may refer to a string inside a model row. rebuild() replaces the rows, so `id` must not be
// used after it.
void DealsTab::toggleSelected(const QString& id) {
    if (m_selection.contains(id))
        m_selection.removeAll(id);
    else
        m_selection.append(id);
    rebuild();
}

// In select mode a tap toggles the position, otherwise it opens its actions. Pending rows don't
// react, and neither does any row in a view-only session.
void DealsTab::tapRow(int row) {
    if (m_readOnly || row < 0 || row >= m_model->rowCount()) return;
    const DealRow& r = m_model->row(row);
    if (!r.position) return;
    if (m_selectMode) {
        toggleSelected(r.position->id);
        return;
    }
    actions(*r.position, r.digits);
}

// Same path as a tap, so in select mode this toggles the row instead of opening its actions.
void DealsTab::openActions(int row) {
    tapRow(row);
}

// Starts select mode with the pressed position already chosen. If the mode is already on, the
// position is added when missing but not removed, unlike with a tap.
void DealsTab::longPress(int row) {
    if (m_readOnly || row < 0 || row >= m_model->rowCount()) return;
    const DealRow& r = m_model->row(row);
    if (!r.position) return;
    m_selectMode = true;
    if (!m_selection.contains(r.position->id)) m_selection.append(r.position->id);
    rebuild();
}

// The row number is checked again, since the list may have become shorter since it was painted.
void DealsTab::protect(int row) {
    if (row < 0 || row >= m_model->rowCount()) return;
    const DealRow& r = m_model->row(row);
    if (r.position) showModifySheet(this, *r.position, r.digits);
}

// Leaves the mode and empties the selection together, so the next selection doesn't start with old
// ids.
void DealsTab::exitSelect() {
    m_selectMode = false;
    m_selection.clear();
    rebuild();
}

void DealsTab::openBulkMenu() {
    using Role = std::function<QColor(const OvColors&)>;
    const Role up = [](const OvColors& c) { return c.up; };
    const Role down = [](const OvColors& c) { return c.down; };
    // Each menu entry is paired with a key. The menu gets the entries in the same order, so the
    // chosen index leads back to the key: index 2 in the positions menu is "losers".
    QList<std::pair<QString, OvMenuEntry>> entries;
    if (m_segment == 0)
        entries = {{QStringLiteral("all"), {QStringLiteral("Close all"), {}, {}}},
                   {QStringLiteral("winners"), {QStringLiteral("Close winners"), {}, up}},
                   {QStringLiteral("losers"), {QStringLiteral("Close losers"), {}, down}},
                   {QStringLiteral("buys"), {QStringLiteral("Close all buys"), {}, {}}},
                   {QStringLiteral("sells"), {QStringLiteral("Close all sells"), {}, {}}},
                   {QStringLiteral("select"), {QStringLiteral("Select positions…"), {}, {}}}};
    else
        entries = {
            {QStringLiteral("cancel_all"), {QStringLiteral("Cancel all pending"), {}, down}}};
    QList<OvMenuEntry> shown;
    for (const auto& entry : entries) shown << entry.second;
    // The menu is open until chooseFromMenu() returns, and the tab may be destroyed in the
    // meantime. `entries` is local, so the index still fits it even if the segment has changed.
    const QPointer<DealsTab> self(this);
    const std::optional<int> chosen =
        chooseFromMenu(this, m_bulk->mapToGlobal(QPoint(0, m_bulk->height())), shown);
    if (chosen && self) runBulk(entries[*chosen].first);
}

void DealsTab::runBulk(const QString& value) {
    if (value == QLatin1String("select")) {
        m_selectMode = true;
        rebuild();
    } else if (value == QLatin1String("buys") || value == QLatin1String("sells")) {
        const Side side = value == QLatin1String("buys") ? Side::buy : Side::sell;
        // Buys and sells become a list of ids taken from m_shown and are closed one by one. With
        // no match the list is empty, and closeMany() returns without asking.
        QStringList ids;
        for (const Position& p : m_shown)
            if (p.side == side) ids << p.id;
        closeMany(ids, side == Side::buy ? QStringLiteral("all buy positions")
                                         : QStringLiteral("all sell positions"));
    } else if (value == QLatin1String("all") || value == QLatin1String("winners") ||
               value == QLatin1String("losers")) {
        closeAll(value);
    } else if (value == QLatin1String("cancel_all")) {
        cancelAll(m_pending);
    }
}

// Takes "all", "winners" or "losers" and passes the word on in a single request, without ids.
// `which` is a copy, because it is needed again after the sheet has been answered.
QCoro::Task<> DealsTab::closeAll(QString which) {
    if (m_closing) co_return;
    // After a wait the tab may be gone, and its members with it. The scope is therefore copied to
    // a local, and `self` tells whether members may still be used.
    const QPointer<DealsTab> self(this);
    Scope* scope = m_scope;
    const bool all = which == QLatin1String("all");
    const QString title = QStringLiteral("Close ") +
                          (all ? QStringLiteral("all positions") : which) + QLatin1Char('?');
    const QString message =
        QStringLiteral("This closes ") +
        (all                                 ? QStringLiteral("every open position")
         : which == QLatin1String("winners") ? QStringLiteral("every position in profit")
                                             : QStringLiteral("every position at a loss")) +
        QStringLiteral(" at market. It can't be undone.");
    QCoro::Task<bool> asking = confirmSheet(this, message, QStringLiteral("Close"), title, true);
    const bool yes = co_await std::move(asking);
    // One bulk close at a time: a second "Close all" could close positions opened meanwhile.
    if (!yes || !self || m_closing) co_return;
    m_closing = true;
    rebuild();
    Sounds::userAction();
    QCoro::Task<Outcome> sending =
        awaitTrade(scope->read(repoProvider)->closeAll(which), *scope,
                   {.on = this, .sound = TradeSound::close, .refreshAfterFailure = true});
    co_await std::move(sending);
    // The outcome isn't looked at here: a failed close must release m_closing too, or the bulk
    // button would stay disabled.
    if (!self) co_return;
    m_closing = false;
    rebuild();
}

// Closes the given positions one after another and reports once at the end. The ids are a copy,
// since rebuild() trims m_selection while the loop runs. `what` is a phrase for the sheet: one id
// gives "Close the selected positions?" with it, three give "Close 3 positions?".
QCoro::Task<> DealsTab::closeMany(QStringList ids, QString what) {
    if (ids.isEmpty() || m_closing) co_return;
    const QPointer<DealsTab> self(this);
    Scope* scope = m_scope;
    const int n = int(ids.size());
    const QString title =
        n == 1 ? QStringLiteral("Close ") + what + QLatin1Char('?')
               : QStringLiteral("Close ") + QString::number(n) + QStringLiteral(" positions?");
    const QString message =
        n == 1 ? QStringLiteral("It closes at market. The final amount depends on the fill price.")
               : QStringLiteral("Closes ") + what +
                     QStringLiteral(" at market, one after another. This can't be undone.");
    QCoro::Task<bool> asking = confirmSheet(this, message, QStringLiteral("Close"), title, true);
    const bool yes = co_await std::move(asking);
    // m_closing is tested again, because another close may have started while the sheet was open.
    if (!yes || !self || m_closing) co_return;
    m_busy = true;
    m_closing = true;
    rebuild();
    // Held in a local, so the repo stays alive through all the waits. The loop uses no members and
    // carries on to the last id even if the tab is destroyed.
    const std::shared_ptr<Repo> repo = scope->read(repoProvider);
    int closed = 0, failed = 0;
    QString firstFailure;
    for (const QString& id : ids) {
        // Without lots: the service closes the position as it stands, whatever its lots are.
        // Each close starts its own quiet period: a long list would outlast one.
        Sounds::userAction();
        QCoro::Task<Outcome> sending = attemptTrade(repo->closePosition(id), *scope);
        // A failure comes back as a value, so one refused close doesn't end the loop.
        const std::exception_ptr failure = (co_await std::move(sending)).failure;
        if (!failure)
            ++closed;
        else if (failed++ == 0)
            firstFailure = errorText(failure);
    }
    // With 5 ids of which the second and fourth fail, the text is "Closed 3, 2 failed: " and the
    // error of the second. It stays empty when all have closed.
    std::optional<QString> failure;
    if (failed)
        failure = QStringLiteral("Closed ") + QString::number(closed) + QStringLiteral(", ") +
                  QString::number(failed) + QStringLiteral(" failed: ") + firstFailure;
    // Comes before the check of `self`, so the trade is also ended when the tab has gone;
    // self.data() is null then.
    endTrade(*scope,
             {.on = self.data(),
              .sound = TradeSound::close,
              .done = closed == 1 ? QStringLiteral("Position closed")
                                  : QStringLiteral("Closed ") + QString::number(closed) +
                                        QStringLiteral(" positions"),
              .refreshAfterFailure = true},
             failure);
    if (!self) co_return;
    m_busy = false;
    m_closing = false;
    // Select mode ends even if some closes failed. Those positions stay in the list and have to be
    // selected again.
    m_selectMode = false;
    m_selection.clear();
    rebuild();
}

// The order is taken by value, because the row it came from may be replaced while the sheet is
// open. No member is used after the last wait, so `self` needs no second check there.
QCoro::Task<> DealsTab::cancel(PendingOrder order) {
    if (m_readOnly) co_return;
    const QPointer<DealsTab> self(this);
    Scope* scope = m_scope;
    const QString message =
        (order.side == Side::buy ? QStringLiteral("Buy ") : QStringLiteral("Sell ")) + order.kind +
        QLatin1Char(' ') + fmtLots(order.lots) + QStringLiteral(" lots.");
    QCoro::Task<bool> asking =
        confirmSheet(this, message, QStringLiteral("Cancel order"),
                     QStringLiteral("Cancel ") + order.symbol + QStringLiteral(" order?"), true);
    const bool yes = co_await std::move(asking);
    if (!yes || !self) co_return;
    QCoro::Task<Outcome> sending =
        awaitTrade(scope->read(repoProvider)->cancelPending(order.id), *scope,
                   {.on = this,
                    .sound = TradeSound::close,
                    .done = QStringLiteral("Order cancelled"),
                    .refreshAfterFailure = true});
    co_await std::move(sending);
}

// Works on the orders as they were when the menu entry was chosen; one placed while the sheet is
// open is not included. A failed cancel is counted and the rest are still tried.
QCoro::Task<> DealsTab::cancelAll(QList<PendingOrder> orders) {
    if (orders.isEmpty()) co_return;
    const QPointer<DealsTab> self(this);
    Scope* scope = m_scope;
    const int n = int(orders.size());
    QCoro::Task<bool> asking = confirmSheet(
        this, QStringLiteral("None of them will fill after this."), QStringLiteral("Cancel all"),
        QStringLiteral("Cancel ") + plural(n, QStringLiteral("pending order")) + QLatin1Char('?'),
        true);
    const bool yes = co_await std::move(asking);
    if (!yes || !self) co_return;
    const std::shared_ptr<Repo> repo = scope->read(repoProvider);
    int failed = 0;
    for (const PendingOrder& o : orders) {
        QCoro::Task<Outcome> sending = attemptTrade(repo->cancelPending(o.id), *scope);
        if ((co_await std::move(sending)).failure) ++failed;
    }
    std::optional<QString> failure;
    if (failed)
        failure = QString::number(failed) + QStringLiteral(" order(s) could not be cancelled");
    // One report for the whole run, with self.data() as the widget, which is null if the tab was
    // destroyed during the loop.
    endTrade(*scope,
             {.on = self.data(),
              .sound = TradeSound::close,
              .done = QStringLiteral("Pending orders cancelled"),
              .refreshAfterFailure = true},
             failure);
}

// The list is a copy made at opening, so the sheet doesn't change while it shows. Its buttons
// capture the scope and the sheet but not the tab. Each of them closes the sheet, so unhiding two
// single symbols takes two visits.
void DealsTab::hiddenSheet(QStringList muted) {
    Scope* scope = m_scope;
    const SheetBuilder<bool> builder = [scope, muted](const SheetRef<bool>& sheet) -> QWidget* {
        auto* content = new QWidget;
        QVBoxLayout* column =
            sheetScaffold(content, QStringLiteral("Hidden from this list"), insetSheet(8)).column;
        auto* note = new OvLabel(
            QStringLiteral("These still count towards your running result, your margin and your "
                           "exposure. Hiding only takes them out of the list."),
            [](const OvColors& c) { return text::footnote(c.text2); });
        note->setWordWrap(true);
        column->addWidget(note);
        for (const QString& symbol : muted)
            column->addWidget(new HiddenRow(symbol, [scope, sheet, symbol] {
                sheet.close(true);
                scope->notifier(prefsProvider).toggleMuted(symbol);
            }));
        // With a single symbol its own row already does the same, so the button appears from two
        // on.
        if (muted.size() >= 2)
            column->addWidget(new OvButton(
                QStringLiteral("Show all ") + QString::number(muted.size()),
                [scope, sheet] {
                    sheet.close(true);
                    scope->notifier(prefsProvider).unmuteAll();
                },
                BtnKind::ghost));
        return content;
    };
    showOvSheet<bool>(this, builder);
}

}  // namespace ov
