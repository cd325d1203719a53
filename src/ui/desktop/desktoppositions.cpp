/*
 * Shows the open positions as a desktop table with a summary line, a column header and an action
 * bar for the selected row, and sends the trades started there. Provider changes lead to
 * rebuild(), which reads the state afresh and brings the widgets into line; quotes do so only when
 * an instrument's digits change. A press on a row selects it or opens a dialog, and the bar acts
 * on the selection. Each trade ends in run(), which sends nothing for a position whose last reply
 * is still being looked up. The selection is kept as an id, because rows move and vanish between
 * rebuilds.
 */
#include "ui/desktop/desktoppositions.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QVBoxLayout>

#include "core/formats.h"
#include "data/uiprefs.h"
#include "state/live.h"
#include "state/prefs.h"
#include "state/session.h"
#include "ui/common/ovbutton.h"
#include "ui/common/ovcontext.h"
#include "ui/common/ovlabel.h"
#include "ui/common/ovpaint.h"
#include "ui/common/ovtappable.h"
#include "ui/common/screentext.h"
#include "ui/common/stalenote.h"
#include "ui/common/statepane.h"
#include "ui/common/textroles.h"
#include "ui/common/toast.h"
#include "ui/desktop/desktoprules.h"
#include "ui/desktop/desktopstrip.h"
#include "ui/desktop/desktoptable.h"
#include "ui/trade/aftertrade.h"

namespace ov {

namespace {

// Passed by run() as doneMs, so the actions of this table share one display time for their success
// text, in milliseconds.
constexpr int kSnackMs = 2000;

}  // namespace

// The summary line: the count and margin, the hidden link, the floating result at the end.
class SummaryBar : public QWidget {
public:
    explicit SummaryBar(std::function<void()> onShowHidden)
        : m_onShowHidden(std::move(onShowHidden)) {
        setObjectName(QStringLiteral("deskSummary"));
        setFixedHeight(34);
        // Without tracking, move events would come only while a button is held, and the hand
        // cursor would not appear on a plain hover over the link.
        setMouseTracking(true);
        repaintOnThemeChange(this);
    }

    // Takes finished texts and repaints only if one of them or the colour state differs, since
    // rebuild() calls it whether or not the figures moved. An empty `hidden` means there is no
    // link to draw or click. An unset `loss` gives the neutral colour, for a figure that is
    // missing or not live.
    void set(const QString& count, const QString& hidden, const QString& floating,
             std::optional<bool> loss) {
        if (count == m_count && hidden == m_hidden && floating == m_floating && loss == m_loss)
            return;
        m_count = count;
        m_hidden = hidden;
        m_floating = floating;
        m_loss = loss;
        setAccessibleName(count);
        update();
    }
    const QString& count() const { return m_count; }
    const QString& hidden() const { return m_hidden; }
    const QString& floating() const { return m_floating; }
    bool floatingColoured() const { return m_loss.has_value(); }

    // The link's click area, rounded outwards to whole pixels. A place is worked out even when
    // there is no link, so the mouse handlers test m_hidden before they trust it.
    QRect hiddenRect() const { return layout().hidden.toAlignedRect(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const OvColors& c = OvContext::colors();
        const Places at = layout();
        drawTextLine(p, at.count, Qt::AlignLeft | Qt::AlignVCenter,
                     text::caption(withOpacity(c.text, 0.6)), m_count);
        if (!m_hidden.isEmpty())
            drawTextLine(p, at.hidden, Qt::AlignLeft | Qt::AlignVCenter,
                         text::captionStrong(c.accent), m_hidden);
        const QColor colour =
            !m_loss ? withOpacity(c.text, 0.6)
                    : (*m_loss ? QColor::fromRgba(kDeskRed) : QColor::fromRgba(kDeskGreen));
        drawTextLine(p, at.floating, Qt::AlignRight | Qt::AlignVCenter, text::captionStrong(colour),
                     m_floating);
        p.fillRect(QRectF(0, height() - 1, width(), 1), withOpacity(c.text, 0.08));
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        setCursor(!m_hidden.isEmpty() && hiddenRect().contains(event->position().toPoint())
                      ? Qt::PointingHandCursor
                      : Qt::ArrowCursor);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && !m_hidden.isEmpty() &&
            hiddenRect().contains(event->position().toPoint()) && m_onShowHidden)
            m_onShowHidden();
    }

private:
    struct Places {
        QRectF count, hidden, floating;
    };
    // Gives the floating result and the link their full width and lets the count take what is
    // left, never below zero. At width 400 with a floating width of 100 and a link of 80, the
    // count may use 388 - 12 - 100 - 12 - 90 = 174; a longer count is cut to that, the link starts
    // at 196 and the floating result at 288. Painting and hit testing both use this, so they
    // cannot disagree. It hides QWidget::layout() within this class.
    Places layout() const {
        const qreal left = 12, right = width() - 12;
        const qreal floatingW = textWidth(text::captionStrong(Qt::black), m_floating) + 2;
        const qreal hiddenW =
            m_hidden.isEmpty() ? 0 : textWidth(text::captionStrong(Qt::black), m_hidden) + 2;
        const qreal countRoom =
            std::max<qreal>(0, right - left - floatingW - 12 - (hiddenW > 0 ? hiddenW + 10 : 0));
        const qreal countW = std::min(countRoom, textWidth(text::caption(Qt::black), m_count) + 2);
        Places at;
        at.count = QRectF(left, 0, countW, height());
        at.hidden = QRectF(left + countW + 10, 0, hiddenW, height());
        at.floating = QRectF(right - floatingW, 0, floatingW, height());
        return at;
    }

    std::function<void()> m_onShowHidden;
    QString m_count, m_hidden, m_floating;
    std::optional<bool> m_loss;
};

namespace {

// The column header, lined up with the rows of the list beside it.
class ColumnHeader : public QWidget {
public:
    explicit ColumnHeader(const QAbstractScrollArea* rows) : m_rows(rows) {
        setFixedHeight(24);
        repaintOnThemeChange(this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // A vertical scroll bar makes the viewport narrower than the header, so the columns are
        // measured on the viewport to stay above their cells. While the list is hidden its width
        // has no bearing and the header uses its own.
        const int w = m_rows->isVisible() ? m_rows->viewport()->width() : width();
        paintDeskHeader(p, QRectF(0, 0, w, height()), OvContext::colors());
    }

private:
    const QAbstractScrollArea* m_rows;
};

}  // namespace

// A small outlined button of the selection bar.
class BarChip : public OvTappable {
public:
    BarChip(const QString& label, std::function<void()> onTap) : OvTappable(false) {
        setLabel(label);
        setOnTap(std::move(onTap));
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        repaintOnThemeChange(this);
    }
    // The text is also the key by which barButton() finds a chip. An unchanged label returns
    // early, so the frequent calls from rebuild() cost no new layout; a changed one needs
    // updateGeometry(), because the fixed size policy takes its width from sizeHint().
    void setLabel(const QString& label) {
        if (label == text()) return;
        setText(label);
        setAccessibleName(label);
        updateGeometry();
        update();
    }
    // Eight pixels of room on each side of the text. The measuring colour is irrelevant; only the
    // font matters for the width.
    QSize sizeHint() const override {
        return QSize(int(textWidth(text::captionStrong(Qt::black), text())) + 16, 26);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const OvColors& c = OvContext::colors();
        // The half pixel inset centres a one pixel outline on a pixel row instead of spreading it
        // over two.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        paintBox(p, box, 6, underMouse() ? withOpacity(c.text, 0.05) : Qt::transparent,
                 withOpacity(c.text, 0.16));
        drawTextLine(p, box, Qt::AlignCenter, text::captionStrong(c.text), text());
        if (showsFocusRing()) paintFocusRing(p, box, 6);
    }
    // The fill depends on underMouse(), so both entering and leaving must ask for a repaint.
    void enterEvent(QEnterEvent* event) override {
        update();
        OvTappable::enterEvent(event);
    }
    void leaveEvent(QEvent* event) override {
        update();
        OvTappable::leaveEvent(event);
    }
};

namespace {

// A plain centred note in the faint colour.
OvLabel* faintNote(const QString& text) {
    auto* note =
        new OvLabel(text, [](const OvColors& c) { return text::note(withOpacity(c.text, 0.4)); });
    note->setAlignment(Qt::AlignCenter);
    return note;
}

}  // namespace

// ---- dialogs

DeskDialog::DeskDialog(const QString& title, const QString& confirm, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("DeskDialog"));
    setWindowTitle(title);
    setAccessibleName(title);
    setModal(true);
    setMinimumWidth(340);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 18, 22, 16);
    column->setSpacing(12);
    column->addWidget(new OvLabel(
        title, [](const OvColors& c) { return text::emphasisStrong(c.text); }, this));
    // Fields and messages are added after construction; a container of their own keeps them above
    // the problem line and the buttons, whatever the order of the calls.
    m_content = new QWidget(this);
    auto* content = new QVBoxLayout(m_content);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(6);
    column->addWidget(m_content);
    m_problem = new OvLabel(
        {}, [](const OvColors&) { return text::footnote(QColor::fromRgba(kDeskRed)); }, this);
    m_problem->setObjectName(QStringLiteral("dialogProblem"));
    m_problem->setWordWrap(true);
    m_problem->hide();
    column->addWidget(m_problem);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    auto* cancel = new OvButton(
        QStringLiteral("Cancel"), [this] { reject(); }, BtnKind::ghost);
    cancel->setButtonHeight(36);
    // The button calls confirm(), not accept(), so that the check set on the dialog stands between
    // a click and the accepted signal that sends the trade.
    m_confirm = new OvButton(confirm, [this] { this->confirm(); });
    m_confirm->setButtonHeight(36);
    buttons->addWidget(cancel);
    buttons->addWidget(m_confirm);
    column->addLayout(buttons);
}

// Adds a label, the field and an optional note under it, and returns the field so that the caller
// can read it when the dialog is accepted. The dialog's content widget owns the field, so the
// pointer is good only as long as the dialog. The cast relies on the constructor having given
// m_content a QVBoxLayout.
QLineEdit* DeskDialog::addField(const QString& label, const QString& text, const QString& hint,
                                const QString& note) {
    auto* box = static_cast<QVBoxLayout*>(m_content->layout());
    box->addWidget(new OvLabel(
        label, [](const OvColors& c) { return text::footnoteMedium(withOpacity(c.text, 0.6)); }));
    auto* field = new QLineEdit(text);
    field->setAccessibleName(label);
    field->setPlaceholderText(hint);
    field->setMinimumHeight(32);
    // Return takes the same path as the confirm button, check included.
    connect(field, &QLineEdit::returnPressed, this, [this] { confirm(); });
    // textEdited reports typing but not setText(), so a refusal disappears once the user starts to
    // correct the text.
    connect(field, &QLineEdit::textEdited, this, [this] { m_problem->hide(); });
    box->addWidget(field);
    if (!note.isEmpty())
        box->addWidget(new OvLabel(
            note, [](const OvColors& c) { return text::caption(withOpacity(c.text, 0.4)); }));
    box->addSpacing(4);
    return field;
}

void DeskDialog::addMessage(const QString& text) {
    auto* message = new OvLabel(
        text, [](const OvColors& c) { return text::callout(c.text); }, m_content);
    message->setWordWrap(true);
    m_content->layout()->addWidget(message);
}

// isVisible() is false for a child of a dialog that is not on screen, so this is empty before
// opening and after closing, even if a text was set.
QString DeskDialog::problem() const {
    return m_problem->isVisible() ? m_problem->text() : QString();
}

// An empty result from the check, or no check at all, accepts the dialog. Otherwise it stays open
// with the text shown, and the accepted handlers do not run.
void DeskDialog::confirm() {
    const QString problem = m_check ? m_check() : QString();
    if (problem.isEmpty()) {
        accept();
        return;
    }
    m_problem->setText(problem);
    m_problem->show();
    // The problem line takes no space while hidden, so the dialog has to grow once it appears.
    adjustSize();
}

// ---- the table

DesktopPositions::DesktopPositions(Scope& scope, QWidget* parent)
    : QWidget(parent), m_scope(&scope) {
    setObjectName(QStringLiteral("DesktopPositions"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The link brings back all hidden positions at once; the listener on the preferences then
    // redraws the table.
    m_summary = new SummaryBar([this] { m_scope->notifier(prefsProvider).unmuteAll(); });
    column->addWidget(m_summary);

    m_model = new DeskModel(this);
    m_list = new DeskListView(m_model);
    m_list->onPress = [this](int row, DeskPart part) { press(row, int(part)); };
    // Created after the list because it measures the list's viewport each time it paints.
    m_header = new ColumnHeader(m_list);
    column->addWidget(m_header);

    m_pane = new StatePane(QStringLiteral("desk"), this);
    m_empty = faintNote(QStringLiteral("No open positions."));
    m_pane->keep(m_empty);
    m_pane->keep(m_list);
    column->addWidget(m_pane, 1);

    // The selection bar.
    m_actionBar = new QWidget(this);
    m_actionBar->setObjectName(QStringLiteral("deskActionBar"));
    auto* bar = new QHBoxLayout(m_actionBar);
    bar->setContentsMargins(12, 8, 12, 10);
    bar->setSpacing(4);
    m_selectedLabel =
        new OvLabel(QString(), [](const OvColors& c) { return text::footnoteStrong(c.text); });
    bar->addWidget(m_selectedLabel, 1);
    // Makes one chip of the bar. The selected position is looked up at the moment of the tap, so
    // the action gets the current figures, and a tap after the selection has gone does nothing.
    auto chip = [&](const QString& label, std::function<void(const Position&)> act) {
        auto* b = new BarChip(label, [this, act] {
            if (const Position* p = selectedPosition()) act(*p);
        });
        m_barButtons << b;
        bar->addWidget(b);
    };
    // This chip must stay the first one made: rebuild() switches m_barButtons[0] between "Pin" and
    // "Unpin".
    chip(QStringLiteral("Pin"),
         [this](const Position& p) { m_scope->notifier(prefsProvider).togglePinned(p.id); });
    chip(QStringLiteral("Hide"), [this](const Position& p) {
        // Were the id kept, the row would come back already selected once it is shown again.
        m_selected.reset();
        m_scope->notifier(prefsProvider).toggleMuted(p.id);
        rebuild();
    });
    chip(QStringLiteral("Break even"), [this](const Position& p) { breakEven(p); });
    chip(QStringLiteral("Trailing"), [this](const Position& p) { trailing(p); });
    chip(QStringLiteral("Partial close"), [this](const Position& p) { partial(p); });
    m_actionBar->hide();
    column->addWidget(m_actionBar);
    // Comes last because it ends in a rebuild(), which touches the list, the pane, the bar and its
    // chips.
    follow();
}

DesktopPositions::~DesktopPositions() = default;

// Subscribes to what the table shows and then draws it once, so the first picture does not wait
// for a change.
void DesktopPositions::follow() {
    auto again = [this](const auto&) { rebuild(); };
    m_positionsSub = m_scope->listen(positionsProvider, again);
    m_meSub = m_scope->listen(meProvider, again);
    m_prefsSub = m_scope->listen(prefsProvider, again);
    m_sessionSub = m_scope->listen(sessionProvider, again);
    // The quotes change every second; the rows only need the instruments' digits.
    m_quotesSub = m_scope->listen(quotesProvider, [this](const auto&) {
        if (readDigits()) rebuild();
    });
    // Fills the digits before the first rebuild(); the result can be ignored because that rebuild
    // follows anyway.
    readDigits();
    m_linkSub = m_scope->listen(linkProvider, again);
    rebuild();
}

// Collects the digits of each quoted symbol, the first quote winning on duplicates, and tells
// whether the map changed. A price going from 1.0850 to 1.0851 with the same digits returns false,
// which spares the table a rebuild. Without quotes the map becomes empty.
bool DesktopPositions::readDigits() {
    QHash<QString, int> next;
    for (const Quote& q : vo(m_scope->read(quotesProvider)).value_or(QList<Quote>{}))
        if (!next.contains(q.symbol)) next.insert(q.symbol, q.digits);
    if (next == m_digits) return false;
    m_digits = std::move(next);
    return true;
}

QWidget* DesktopPositions::summaryBar() const {
    return m_summary;
}
QString DesktopPositions::summaryText() const {
    return m_summary->count();
}
QString DesktopPositions::hiddenText() const {
    return m_summary->hidden();
}
QString DesktopPositions::floatingText() const {
    return m_summary->floating();
}
bool DesktopPositions::floatingColoured() const {
    return m_summary->floatingColoured();
}
QRect DesktopPositions::hiddenLinkRect() const {
    return m_summary->hiddenRect();
}

// Matches the text now on the chip, so "Pin" finds nothing while the selected position is pinned
// and the chip reads "Unpin". The result is then null.
OvTappable* DesktopPositions::barButton(const QString& label) const {
    for (OvTappable* b : m_barButtons)
        if (b->text() == label) return b;
    return nullptr;
}

// Null for a view-only sign-in, with no selection, or when the selected id is no longer among the
// rows because it was closed or hidden. The pointer leads into m_rows, so it holds only until the
// next rebuild().
const Position* DesktopPositions::selectedPosition() const {
    if (!m_selected || m_readOnly) return nullptr;
    for (const Position& p : m_rows)
        if (p.id == *m_selected) return &p;
    return nullptr;
}

void DesktopPositions::rebuild() {
    // Two levels to unwrap: whether the provider has a value yet, and whether that value holds a
    // session. Either the session or the account alone is enough to make the table view-only.
    const auto session = vo(m_scope->read(sessionProvider));
    const std::optional<Me> me = vo(m_scope->read(meProvider));
    // A view-only sign-in is offered no action here.
    m_readOnly = (session && *session && (*session)->readOnly) || (me && me->readOnly);
    const UiPrefs prefs = vo(m_scope->read(prefsProvider)).value_or(UiPrefs());
    const Async<QList<Position>> positions = m_scope->read(positionsProvider);
    const QList<Position> open = positions.hasValue() ? positions.value() : QList<Position>();
    m_pinned = prefs.pinned();
    m_rows = deskRows(open, prefs.pinned(), prefs.muted());

    // Positions left out by deskRows() count as hidden: 5 open with 3 rows gives "2 hidden ·
    // show". The count in the summary still includes them.
    const int hidden = int(open.size() - m_rows.size());
    // Not live: the figures muted and since when they stand still.
    const bool stale = m_scope->read(linkProvider);
    // Stays unset without account data or when not live. Zero is no loss, so a floating result of
    // exactly 0 is drawn green and only one below it red.
    std::optional<bool> loss;
    if (me && !stale) loss = me->floating.minor() < 0;
    m_summary->set(
        QString::number(open.size()) + QStringLiteral(" open · margin ") +
            (me ? me->margin.format() : QStringLiteral("—")) +
            (stale ? QStringLiteral(" · ") +
                         lastUpdatedText(m_scope->notifier(positionsProvider).updatedAt())
                   : QString()),
        hidden > 0 ? QString::number(hidden) + QStringLiteral(" hidden · show") : QString(),
        QStringLiteral("Floating ") + (me ? me->floating.format(true) : QStringLiteral("—")), loss);

    const QSet<QString> pinned(prefs.pinned().begin(), prefs.pinned().end());
    const std::optional<qint64> equity =
        me ? std::optional<qint64>(me->equity.minor()) : std::nullopt;
    QList<DeskRow> rows;
    rows.reserve(m_rows.size());
    for (const Position& p : m_rows) {
        DeskRow row;
        row.position = p;
        row.pinned = pinned.contains(p.id);
        // A view-only table marks no row, even if an id is left over from before the sign-in
        // changed.
        row.selected = !m_readOnly && m_selected && *m_selected == p.id;
        row.actions = !m_readOnly;
        // A trailing stop protects the trade before it has set a stop loss.
        row.noStopLine = !p.sl && !p.trailing && !m_readOnly;
        row.equityMinor = equity;
        // A symbol without a quote keeps the default digits of DeskRow.
        if (const auto d = m_digits.constFind(p.symbol); d != m_digits.constEnd()) row.digits = *d;
        row.stale = stale;
        rows.append(std::move(row));
    }
    // The model gets the rows in the order of m_rows, one for one.
    m_model->show(std::move(rows));

    // A failed refresh keeps the rows shown, but not an empty table.
    Shown shown = shownOf(positions, kKeepResult);
    if (positions.hasError() && open.isEmpty()) shown = Shown::failure;
    const bool failed = shown == Shown::failure;
    m_summary->setVisible(!failed);
    m_header->setVisible(!failed);
    // The failure takes the place of the whole table, so the summary, the header and the bar are
    // hidden too. Its retry invalidates the positions, and the listener redraws when they change.
    if (failed) {
        m_pane->showFailure(errorText(positions.error()),
                            [this] { m_scope->invalidate(positionsProvider); });
    } else if (shown == Shown::value) {
        m_pane->showKept(m_rows.isEmpty() ? m_empty : static_cast<QWidget*>(m_list));
    } else {
        m_pane->showSpinner();
    }
    // The pane may just have shown or hidden the list, which changes the width the header paints
    // with.
    m_header->update();

    const Position* selected = selectedPosition();
    // Also closes the bar when the selected position has left the table, without the user having
    // to clear anything.
    m_actionBar->setVisible(selected && !failed);
    if (selected) {
        m_selectedLabel->setText(QStringLiteral("Selected · ") + selected->symbol);
        m_barButtons[0]->setLabel(m_pinned.contains(selected->id) ? QStringLiteral("Unpin")
                                                                  : QStringLiteral("Pin"));
    }
}

void DesktopPositions::tapRow(int row) {
    press(row, int(DeskPart::row));
}

// Handles a press on any part of a row. The row part toggles: a second press on the selected row
// clears it, a press on another moves the selection. Parts without a case of their own do nothing.
void DesktopPositions::press(int row, int part) {
    // The index is checked against the model as it is now, and a view-only sign-in cannot even
    // select.
    if (row < 0 || row >= m_model->rowCount() || m_readOnly) return;
    // A copy, because rebuild() replaces the model's rows.
    const Position p = m_model->row(row).position;
    switch (DeskPart(part)) {
        case DeskPart::row:
            if (m_selected && *m_selected == p.id)
                m_selected.reset();
            else
                m_selected = p.id;
            rebuild();
            break;
        case DeskPart::modify:
        case DeskPart::protect:
            modify(p);
            break;
        case DeskPart::close:
            close(p);
            break;
        default:
            break;
    }
}

// The common way out for every trade of the table. The arguments are taken by value because the
// coroutine may still be waiting after its caller has returned. The request comes as a function
// rather than a started task, so that nothing is sent if the check below ends the coroutine first.
QCoro::Task<> DesktopPositions::run(QString id, std::function<QCoro::Task<>()> action,
                                    QString done) {
    // Until a lost reply about this position has been looked up, nothing more goes for it.
    if (m_checking.has(id)) co_return;
    // Only the positions are loaded again; the rest follows its own polling.
    QCoro::Task<Outcome> sending =
        awaitTrade(action(), *m_scope,
                   {.on = this,
                    .errorSound = ErrorSound::none,
                    .done = done,
                    .doneMs = kSnackMs,
                    .refresh = [](Scope& scope) { scope.invalidate(positionsProvider); },
                    .checking = m_checking.holding(id)});
    co_await std::move(sending);
}

// Opens with the present levels filled in. Both levels go out together on saving, so a field left
// untouched sends its old value and a blanked one sends none.
void DesktopPositions::modify(const Position& p) {
    auto* dialog =
        new DeskDialog(QStringLiteral("Modify #") + p.id + QStringLiteral(" · ") + p.symbol,
                       QStringLiteral("Save"), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const QString none = QStringLiteral("blank = none");
    QLineEdit* sl =
        dialog->addField(QStringLiteral("Stop loss"), p.sl ? plainNumber(*p.sl) : QString(), none);
    QLineEdit* tp = dialog->addField(QStringLiteral("Take profit"),
                                     p.tp ? plainNumber(*p.tp) : QString(), none);
    sl->setObjectName(QStringLiteral("deskStopLoss"));
    tp->setObjectName(QStringLiteral("deskTakeProfit"));
    // A text that is not a price is refused, not taken for "remove this level".
    dialog->setCheck([sl, tp] {
        // The first unreadable field gives the message; a blank one passes as readable.
        for (auto [field, name] : {std::pair{sl, "Stop loss"}, std::pair{tp, "Take profit"}})
            if (!readLevel(field->text()).readable)
                return QLatin1String(name) +
                       QStringLiteral(
                           " is not a price. Type a number such as 1.0850, or leave "
                           "it blank for none.");
        return QString();
    });
    const QPointer<DesktopPositions> self(this);
    // The id is copied since the table goes on rebuilding while the dialog is open, and p may
    // refer to a row that is replaced by then.
    const QString id = p.id;
    connect(dialog, &QDialog::accepted, this, [self, id, sl, tp] {
        if (!self) return;
        // The fields can still be read here: closing only schedules the dialog's deletion. With
        // "1.0800" and a blank, stop is 1.08 and target is unset.
        const std::optional<double> stop = readLevel(sl->text()).price;
        const std::optional<double> target = readLevel(tp->text()).price;
        self->run(
            id,
            [repo = self->m_scope->read(repoProvider), id, stop, target] {
                return repo->modifyPosition(id, stop, target);
            },
            QStringLiteral("Saved."));
    });
    dialog->open();
}

void DesktopPositions::close(const Position& p) {
    auto* dialog = new DeskDialog(QStringLiteral("Close position"), QStringLiteral("Close"), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->addMessage(deskCloseQuestion(p));
    const QPointer<DesktopPositions> self(this);
    // Sent without lots: the service closes what is open when the trader says yes, not the
    // lots the question was asked with.
    connect(dialog, &QDialog::accepted, this, [self, id = p.id] {
        if (!self) return;
        self->run(
            id, [repo = self->m_scope->read(repoProvider), id] { return repo->closePosition(id); },
            QStringLiteral("Position closed."));
    });
    dialog->open();
}

void DesktopPositions::trailing(const Position& p) {
    auto* dialog = new DeskDialog(QStringLiteral("Trailing stop · ") + p.symbol,
                                  QStringLiteral("Apply"), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The field starts at 200 whatever trail the position has now.
    QLineEdit* field = dialog->addField(QStringLiteral("Distance in points"), QStringLiteral("200"),
                                        {}, QStringLiteral("Step 5 points · 0 removes the trail"));
    field->setObjectName(QStringLiteral("deskTrailing"));
    field->setFocus();
    const QPointer<DesktopPositions> self(this);
    connect(dialog, &QDialog::accepted, this, [self, id = p.id, field] {
        if (!self) return;
        // The dialog has no check, so it has already closed by now; text that gives no input sends
        // nothing.
        const std::optional<TrailingInput> input = readTrailing(field->text());
        if (!input) return;
        self->run(
            id,
            [repo = self->m_scope->read(repoProvider), id, points = input->points] {
                // The step of 5 is also told in the note under the field, so the two have to
                // change together.
                return repo->setTrailing(id, points, 5.0);
            },
            input->report);
    });
    dialog->open();
}

void DesktopPositions::partial(const Position& p) {
    auto* dialog = new DeskDialog(
        QStringLiteral("Partial close · ") + p.symbol + QLatin1Char(' ') + plainNumber(p.lots),
        QStringLiteral("Close part"), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Suggests half of the position: 0.10 lots gives 0.05.
    QLineEdit* field = dialog->addField(QStringLiteral("Lots to close"), fixedText(p.lots / 2, 2));
    field->setObjectName(QStringLiteral("deskPartialLots"));
    field->setFocus();
    const QPointer<DesktopPositions> self(this);
    // The lots are those at the time the dialog was opened, and the entered amount is read against
    // them.
    connect(dialog, &QDialog::accepted, this, [self, id = p.id, lots = p.lots, field] {
        if (!self) return;
        const std::optional<double> amount = readPartialLots(field->text(), lots);
        if (!amount) return;
        self->run(
            id,
            [repo = self->m_scope->read(repoProvider), id, amount] {
                // Passing an amount is what makes the close partial; close() leaves it out.
                return repo->closePosition(id, amount);
            },
            QStringLiteral("Closed ") + fixedText(*amount, 2) + QStringLiteral(" lots."));
    });
    dialog->open();
}

// Acts at once, without a dialog.
void DesktopPositions::breakEven(const Position& p) {
    // The take profit stays where it is.
    run(
        p.id,
        [repo = m_scope->read(repoProvider), p] {
            // The call sets both levels, so the present target has to be sent along or it would be
            // dropped. A buy opened at 1.1000 with a target of 1.1200 sends 1.1000 and 1.1200, and
            // the former stop is replaced.
            return repo->modifyPosition(p.id, p.openPrice, p.tp);
        },
        QStringLiteral("Stop moved to entry."));
}

}  // namespace ov
