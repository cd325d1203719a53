// The chart screen's top bar actions: the timeframe menu, the symbol picker and the chart menu.

#include <QAbstractListModel>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <cmath>

#include <nlohmann/json.hpp>

#include "core/formats.h"
#include "data/timeframe.h"
#include "platform/haptics.h"
#include "state/live.h"
#include "state/prefs.h"
#include "ui/chart/chartcontrols.h"
#include "ui/chart/chartholders.h"
#include "ui/chart/chartmenus.h"
#include "ui/chart/charttab.h"
#include "ui/common/metrics.h"
#include "ui/common/ovcontext.h"
#include "ui/common/oviconbutton.h"
#include "ui/common/ovinput.h"
#include "ui/common/ovpaint.h"
#include "ui/common/ovsheet.h"
#include "ui/common/sheetheader.h"
#include "ui/common/textroles.h"

namespace ov {

// ---- the timeframe menu

TimeframeMenu::TimeframeMenu(const QString& current, std::function<void(QString)> onPick,
                             QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint)
    , m_current(current)
    , m_onPick(std::move(onPick)) {
    setObjectName(QStringLiteral("TimeframeMenu"));
    // With this attribute Qt deletes the menu after close(), so code that runs after closing must
    // not count on its members.
    setAttribute(Qt::WA_DeleteOnClose);
    // Without tracking, Qt sends move events only while a button is held, and the highlight would
    // not follow the pointer.
    setMouseTracking(true);
    const int rows = int(chartTimeframes().size());
    // The 12 px are the 6 px edge above and below the rows that rowRect leaves free: twelve rows
    // of 48 make 588 px.
    setFixedSize(kWidth, rows * kRow + 12);
    // The highlight starts on the current entry, so the arrow keys move on from there. A code that
    // is not in the list gives -1, which lights no row.
    m_hover = int(chartTimeframes().indexOf(current));
}

// Row 2 starts at 6 + 2 * 48 = 102 and is 208 px wide. Painting and hit testing both use this, so
// a row reacts just where it is drawn.
QRect TimeframeMenu::rowRect(int index) const {
    return QRect(6, 6 + index * kRow, width() - 12, kRow);
}

// Returns -1 for the 6 px edge around the rows, which mouseMoveEvent takes as no highlight and
// pick as no choice.
int TimeframeMenu::rowAt(QPoint pos) const {
    for (int i = 0; i < int(chartTimeframes().size()); ++i)
        if (rowRect(i).contains(pos)) return i;
    return -1;
}

// The mouse and the keyboard both choose through here. An index out of range is ignored and the
// menu stays open.
void TimeframeMenu::pick(int index) {
    if (index < 0 || index >= int(chartTimeframes().size())) return;
    const QString code = chartTimeframes()[index];
    // The code and the callback are copied out before close(), which leads to the menu's deletion;
    // the callback then runs with the menu already closed.
    auto onPick = m_onPick;
    close();
    if (onPick) onPick(code);
}

void TimeframeMenu::paintEvent(QPaintEvent*) {
    const OvColors& c = OvContext::colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half pixel inset puts the outline on pixel centres, so a one pixel line stays sharp.
    paintBox(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, c.higher, c.line);
    for (int i = 0; i < int(chartTimeframes().size()); ++i) {
        const QString& code = chartTimeframes()[i];
        const QRect r = rowRect(i);
        if (i == m_hover) paintBox(p, r, 8, c.raised, Qt::transparent);
        // The current entry is marked by weight and colour, apart from the highlight box, so both
        // can be told apart when the pointer is on another row.
        const bool on = code == m_current;
        drawTextLine(p, r.adjusted(14, 0, -14, 0), Qt::AlignLeft | Qt::AlignVCenter,
                     text::label.weighted(on ? 600 : 400)(on ? c.accentText : c.text),
                     timeframeEntryText(code));
    }
}

void TimeframeMenu::mouseMoveEvent(QMouseEvent* event) {
    const int row = rowAt(event->position().toPoint());
    // Moving within a row changes nothing that is drawn, so it asks for no repaint.
    if (row != m_hover) {
        m_hover = row;
        update();
    }
}

void TimeframeMenu::mouseReleaseEvent(QMouseEvent* event) {
    // A release outside closes the menu without a choice. One on the edge inside it finds no row,
    // and pick(-1) leaves the menu open.
    if (!rect().contains(event->position().toPoint())) {
        close();
        return;
    }
    pick(rowAt(event->position().toPoint()));
}

void TimeframeMenu::keyPressEvent(QKeyEvent* event) {
    const int n = int(chartTimeframes().size());
    switch (event->key()) {
        case Qt::Key_Down:
            // Down and Up wrap at the ends: with twelve rows, Down goes from 11 to (11 + 1 + 12) %
            // 12 = 0 and Up from 0 to (0 - 1 + 12) % 12 = 11. With no row lit, Down lands on row
            // 0.
            m_hover = (m_hover + 1 + n) % n;
            update();
            return;
        case Qt::Key_Up:
            m_hover = (m_hover - 1 + n) % n;
            update();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            // With no row highlighted m_hover is -1, and the key does nothing.
            pick(m_hover);
            return;
        case Qt::Key_Escape:
            close();
            return;
        default:
            QWidget::keyPressEvent(event);
    }
}

// ---- the symbol picker

namespace {

// The picker's list model. It keeps the quotes as given and, beside them, the indexes of those
// that match the query, so a search rebuilds the indexes and copies no quotes.
class QuoteRows : public QAbstractListModel {
public:
    explicit QuoteRows(QList<Quote> quotes, QObject* parent)
        : QAbstractListModel(parent), m_quotes(std::move(quotes)) {
        // The first filling goes through the same matching as a typed query, with an empty one.
        m_rows = matchingQuotes(m_quotes, QString());
    }
    void setQuery(const QString& query) {
        // Any row may change with the query, so the view is told to start afresh. m_rows must
        // change between the two calls, or the view could go on using indexes of rows that are
        // gone.
        beginResetModel();
        m_rows = matchingQuotes(m_quotes, query);
        endResetModel();
    }
    int rowCount(const QModelIndex& parent) const override {
        // The list is flat: a valid parent means that Qt asks for a row's children, and there are
        // none.
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= m_rows.size()) return {};
        // The view's row leads to an index, and that to the quote: with m_rows holding 4 and 7,
        // row 1 is m_quotes[7].
        const Quote& q = m_quotes[m_rows[index.row()]];
        // The text serves accessibility and symbolAt. What is seen on screen is painted from the
        // quote itself by QuoteRowPainter.
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return q.symbol;
        return {};
    }
    // Does not check the row, so callers pass one taken from a valid index. The reference stays
    // good as long as the model lives, since m_quotes is not changed after construction.
    const Quote& quoteAt(int row) const { return m_quotes[m_rows[row]]; }

private:
    QList<Quote> m_quotes;
    QList<int> m_rows;
};

// Paints a quote's symbol and description at the left and its bid at the right. It casts the
// index's model to reach the whole quote, so the list must be given a QuoteRows itself, not a
// proxy over one.
class QuoteRowPainter : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        // The height is the same for every row, which setUniformItemSizes on the list relies on.
        return QSize(100, 54);
    }
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const auto* rows = static_cast<const QuoteRows*>(index.model());
        const Quote& q = rows->quoteAt(index.row());
        const OvColors& c = OvContext::colors();
        const QRect r = option.rect.adjusted(20, 0, -20, 0);
        p->save();
        if (option.state & QStyle::State_MouseOver)
            p->fillRect(option.rect, withOpacity(c.raised, 0.6));
        const QString bid = fmtPrice(q.bid, q.digits);
        const OvText bidText = text::label(c.text);
        // The bid is measured first and the texts at the left get what remains: with 320 px
        // between the insets and a bid 50 px wide, they have 320 - 50 - 12 = 258.
        const qreal bw = textWidth(bidText, bid);
        const QRectF left(r.left(), r.top(), r.width() - bw - 12, r.height());
        // Without a description the symbol is centred in the full height, so no empty second line
        // shows.
        if (q.description.isEmpty()) {
            drawTextLine(*p, left, Qt::AlignLeft | Qt::AlignVCenter, text::rowStrong(c.text),
                         q.symbol);
        } else {
            drawTextLine(*p, QRectF(left.left(), r.top() + 8, left.width(), 20),
                         Qt::AlignLeft | Qt::AlignVCenter, text::rowStrong(c.text), q.symbol);
            drawTextLine(*p, QRectF(left.left(), r.top() + 28, left.width(), 18),
                         Qt::AlignLeft | Qt::AlignVCenter, text::footnote(c.text2), q.description);
        }
        // QRect::right() is the last pixel inside, one short of the edge, so the box is one pixel
        // wider than the text.
        drawTextLine(*p, QRectF(r.right() - bw, r.top(), bw + 1, r.height()),
                     Qt::AlignRight | Qt::AlignVCenter, bidText, bid);
        // QRect::bottom() is the row's last line of pixels, so the divider stays inside its own
        // row and the next row does not paint over it.
        p->fillRect(QRectF(option.rect.left(), option.rect.bottom(), option.rect.width(), 1),
                    c.hairline);
        p->restore();
    }
};

}  // namespace

SymbolPicker::SymbolPicker(QList<Quote> quotes, std::function<void(const Quote&)> onPick,
                           int height, QWidget* parent)
    : QWidget(parent), m_onPick(std::move(onPick)) {
    setObjectName(QStringLiteral("SymbolPicker"));
    setFixedHeight(height);
    QVBoxLayout* column = sheetScaffold(this, QStringLiteral("Symbol"), {{0, 0, 0, 0}, 8}).column;
    m_field = new QLineEdit;
    m_field->setPlaceholderText(QStringLiteral("Search symbols"));
    auto* box = new QVBoxLayout;
    box->setContentsMargins(kSheetSide, 0, kSheetSide, 0);
    box->addWidget(ovInput(m_field, {.hint = QStringLiteral("Search symbols"),
                                     .label = QString(),
                                     .prefix = new OvIconView(OvIcon::search, 20),
                                     .suffix = nullptr}));
    column->addLayout(box);
    // The picker is the model's parent, so the raw pointer that the two handlers below capture
    // stays good while the picker lives.
    auto* rows = new QuoteRows(std::move(quotes), this);
    m_model = rows;
    m_list = new QListView(this);
    m_list->setObjectName(QStringLiteral("SymbolList"));
    m_list->setModel(rows);
    m_list->setItemDelegate(new QuoteRowPainter(m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    // Lets the view measure one row in place of all of them, which holds because sizeHint returns
    // a fixed size.
    m_list->setUniformItemSizes(true);
    m_list->setMouseTracking(true);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAutoFillBackground(false);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    column->addWidget(m_list, 1);
    // The list is filtered at each change of the text, so there is no separate search step, and
    // clearing the field brings back the first filling.
    connect(m_field, &QLineEdit::textChanged, this,
            [rows](const QString& text) { rows->setQuery(text); });
    connect(m_list, &QListView::clicked, this, [this, rows](const QModelIndex& index) {
        // The callback gets a reference into the model, so it must copy whatever it needs beyond
        // the picker's life.
        if (index.isValid() && m_onPick) m_onPick(rows->quoteAt(index.row()));
    });
}

int SymbolPicker::rowCount() const {
    return m_model->rowCount(QModelIndex());
}

QString SymbolPicker::symbolAt(int row) const {
    // A row out of range gives an invalid index, for which data() returns nothing, so the result
    // is an empty string.
    return m_model->data(m_model->index(row, 0), Qt::DisplayRole).toString();
}

QRect SymbolPicker::rowRect(int row) const {
    return m_list->visualRect(m_model->index(row, 0));
}

// ---- the chart menu

namespace {

// One line of the chart menu. Its label is also its accessible name, by which ChartMenuBody finds
// it, and its value is also the accessible description.
class MenuRow : public OvTappable {
public:
    MenuRow(OvIcon icon, QString label, QString value, bool chevron, bool line,
            std::function<void()> onTap, QWidget* parent)
        : OvTappable(false, parent)
        , m_icon(icon)
        , m_label(std::move(label))
        , m_value(std::move(value))
        , m_chevron(chevron)
        , m_line(line) {
        setOnTap(std::move(onTap));
        setAccessibleName(m_label);
        setAccessibleDescription(m_value);
        // valueOf and row look for this name, and valueOf casts what it finds to MenuRow, so no
        // other widget in the menu may carry it.
        setObjectName(QStringLiteral("ChartMenuRow"));
        setFixedHeight(50);
        setCursor(Qt::PointingHandCursor);
    }
    const QString& value() const { return m_value; }

protected:
    void paintEvent(QPaintEvent*) override {
        const OvColors& c = OvContext::colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (underMouse()) p.fillRect(rect(), withOpacity(c.raised, 0.5));
        paintOvIcon(p, QRectF(16, (height() - 19) / 2.0, 19, 19), m_icon, c.text);
        // This is the edge where the next item from the right has to end. In a row 360 px wide it
        // starts at 346, the chevron moves it to 322, and a value 60 px wide then begins at 262.
        qreal right = width() - 14;
        if (m_chevron) {
            paintOvIcon(p, QRectF(right - 18, (height() - 18) / 2.0, 18, 18),
                        OvIcon::chevronRightChart, c.text2);
            right -= 24;
        }
        const OvText valueText = text::note(c.text2);
        const qreal vw = m_value.isEmpty() ? 0 : textWidth(valueText, m_value);
        if (vw > 0)
            drawTextLine(p, QRectF(right - vw, 0, vw + 1, height()),
                         Qt::AlignRight | Qt::AlignVCenter, valueText, m_value);
        // The label gets the rest, ending 8 px before the value: in the same row it has 322 - 60 -
        // 56 = 206 px from 48 on and ends at 254. A very long value would make the width negative,
        // so it stops at 0.
        drawTextLine(p, QRectF(48, 0, std::max<qreal>(0, right - vw - 56), height()),
                     Qt::AlignLeft | Qt::AlignVCenter, text::leadStrong(c.text), m_label);
        if (m_line)
            p.fillRect(QRectF(48, height() - 1, width() - 48, 1), withOpacity(c.text2, 0.14));
        if (showsFocusRing()) paintFocusRing(p, rect(), 8);
    }

private:
    OvIcon m_icon;
    QString m_label;
    QString m_value;
    bool m_chevron;
    bool m_line;
};

// The plate behind a group's rows. The rows are its children and paint no background of their own
// except under the pointer, so its rounded corners show.
class MenuCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintBox(p, rect(), 14, OvContext::colors().surface, Qt::transparent);
    }
};

class MenuCaption : public QWidget {
public:
    MenuCaption(QString text, QWidget* parent) : QWidget(parent), m_text(std::move(text)) {
        setFixedHeight(30);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        drawTextLine(p, QRectF(4, 8, width() - 8, 20), Qt::AlignLeft | Qt::AlignVCenter,
                     text::miniHeavy.tracked(1.2)(OvContext::colors().text2), m_text);
    }

private:
    QString m_text;
};

// The close button is a child widget and the rest is painted, so the texts have to leave room for
// it.
class MenuHeader : public QWidget {
public:
    MenuHeader(QString title, QString sub, std::function<void()> onClose, QWidget* parent)
        : QWidget(parent), m_title(std::move(title)), m_sub(std::move(sub)) {
        setFixedHeight(64);
        auto* close =
            new OvIconButton(OvIcon::close, QStringLiteral("Close"), std::move(onClose), this);
        close->setObjectName(QStringLiteral("ChartMenuClose"));
        m_close = close;
    }

protected:
    // The button is in no layout, so it has to be placed by hand whenever the width changes.
    void resizeEvent(QResizeEvent*) override { m_close->move(width() - 40, 18); }
    void paintEvent(QPaintEvent*) override {
        const OvColors& c = OvContext::colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintBox(p, QRectF((width() - 38) / 2.0, 8, 38, 4), 2, withOpacity(c.text2, 0.35),
                 Qt::transparent);
        // Both texts end at width() - 56, which leaves 16 px before the close button at width() -
        // 40.
        drawTextLine(p, QRectF(4, 20, width() - 60, 24), Qt::AlignLeft | Qt::AlignVCenter,
                     text::titleHeavy(c.text), m_title);
        drawTextLine(p, QRectF(4, 42, width() - 60, 18), Qt::AlignLeft | Qt::AlignVCenter,
                     text::caption(c.text2), m_sub);
    }

private:
    QString m_title, m_sub;
    QWidget* m_close;
};

}  // namespace

ChartMenuBody::ChartMenuBody(const QString& subtitle, const std::vector<Group>& groups,
                             std::function<void()> onClose, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("ChartMenu"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 0, 16, 18);
    column->setSpacing(0);
    column->addWidget(new MenuHeader(QStringLiteral("Chart"), subtitle, onClose, this));
    for (const Group& g : groups) {
        column->addWidget(new MenuCaption(g.caption, this));
        auto* card = new MenuCard(this);
        auto* rows = new QVBoxLayout(card);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
        for (std::size_t i = 0; i < g.rows.size(); ++i) {
            const Row& r = g.rows[i];
            // i + 1 < size is true for each row but the last, so dividers stand between rows and
            // not along the card's lower edge.
            rows->addWidget(new MenuRow(r.icon, r.label, r.value, r.chevron, i + 1 < g.rows.size(),
                                        r.action, card));
        }
        column->addWidget(card);
        column->addSpacing(6);
    }
}

void ChartMenuBody::paintEvent(QPaintEvent*) {
    // The menu reads on the page's colour, its cards on the surface.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The radius repeats the cornerRadius that openChartMenu asks of the sheet, so the two have to
    // change together.
    p.fillPath(topRoundedRect(QRectF(rect()), 22), OvContext::colors().background);
}

QString ChartMenuBody::valueOf(const QString& label) const {
    // The rows sit inside the cards, and findChildren searches through the levels below. The label
    // is the key: if two rows shared one, the first found would answer.
    for (QWidget* w : findChildren<QWidget*>(QStringLiteral("ChartMenuRow")))
        if (w->accessibleName() == label) return static_cast<MenuRow*>(w)->value();
    return {};
}

QWidget* ChartMenuBody::row(const QString& label) const {
    for (QWidget* w : findChildren<QWidget*>(QStringLiteral("ChartMenuRow")))
        if (w->accessibleName() == label) return w;
    return nullptr;
}

// ---- the chart screen's side

void ChartTab::openTimeframeMenu() {
    // While the tab still holds a menu, a further call opens no second one.
    if (m_timeframeMenu) return;
    auto* menu = new TimeframeMenu(m_scene.timeframe, [this](QString code) {
        if (m_scope) m_scope->notifier(prefsProvider).setTimeframe(std::move(code));
    });
    m_timeframeMenu = menu;
    QWidget* button = m_topBar->timeframeButton();
    // The menu opens 4 px under the button, with its left edge on the button's.
    QPoint at = button->mapToGlobal(QPoint(0, button->height() + 4));
    if (const QScreen* screen = button->screen()) {
        const QRect room = screen->availableGeometry();
        // Pulls the menu back from the right and lower ends of the usable area: where that ends at
        // x 1079, a menu 220 px wide starts at 859 at most.
        at.setX(std::min(at.x(), room.right() - menu->width()));
        at.setY(std::min(at.y(), room.bottom() - menu->height()));
    }
    menu->move(at);
    menu->show();
}

void ChartTab::pickSymbol() {
    QWidget* window = this->window();
    // The share of the window serves both the sheet and the picker's fixed height: a window of
    // 1000 px gives a picker of 699, and one of 300 px gives the least height, 240.
    const SheetStyle style{.maxHeight = 0.70};
    // The panel's top border takes the last line.
    const int height = std::max(240, int(window->height() * style.maxHeight) - 1);
    // The sheet works on its own list, so quotes that arrive while it is open do not change its
    // rows.
    const QList<Quote> quotes = m_scene.quotes;
    // The sheet's callback may run when the tab is already gone, and the QPointer then reads as
    // null.
    QPointer<ChartTab> self(this);
    const SheetBuilder<bool> builder = [self, quotes, height](const SheetRef<bool>& ref) {
        auto* picker = new SymbolPicker(
            quotes,
            [self, ref](const Quote& q) {
                // The symbol is set before the sheet closes, and the sheet closes even when the
                // tab or its scope is no longer there.
                if (self && self->m_scope) self->m_scope->notifier(chartSymbolProvider).set(q.id);
                ref.close(true);
            },
            height);
        if (OvSheet* shown = ref.sheet()) shown->focusWhenShown(picker->field());
        return picker;
    };
    showOvSheet<bool>(this, builder, style);
}

void ChartTab::openChartMenu() {
    haptics().selectionClick();
    const ChartScene& sn = m_scene;
    // What the rows show is read once, before the sheet is built, so the values stay as they were
    // at opening for as long as the menu is up.
    const int studies = int(sn.specs.size());
    const bool immersive = sn.immersive;
    const QString style = QString::fromUtf8(chartStyleName(sn.style).data());
    const QString subtitle = sn.quote.symbol + QStringLiteral(" · ") + tfShort(sn.timeframe);
    const QString levels = levelsValue(m_scene.levels.get(), view().levels);
    QPointer<ChartTab> self(this);
    // Turns a member function into a plain callback that does nothing once the tab is gone.
    auto run = [self](void (ChartTab::*action)()) {
        return [self, action] {
            if (self) (self->*action)();
        };
    };
    const SheetBuilder<bool> builder = [=](const SheetRef<bool>& ref) {
        // Wraps an action so that the sheet is dismissed first; an action that opens something of
        // its own then starts after the menu was told to go.
        auto then = [ref](std::function<void()> action) {
            return [ref, action] {
                ref.dismiss();
                action();
            };
        };
        using Row = ChartMenuBody::Row;
        std::vector<ChartMenuBody::Group> groups;
        groups.push_back({QStringLiteral("ANALYSIS"),
                          {Row{OvIcon::function, QStringLiteral("Indicators"),
                               studies > 0 ? QString::number(studies) + QStringLiteral(" on")
                                           : QStringLiteral("None"),
                               true, then(run(&ChartTab::openIndicators))},
                           Row{OvIcon::layers, QStringLiteral("Drawings & objects"), QString(),
                               true, then(run(&ChartTab::openDraw))},
                           Row{OvIcon::levels, QStringLiteral("Key levels"), levels, true,
                               then(run(&ChartTab::toggleLevels))}}});
        groups.push_back(
            {QStringLiteral("THIS CHART"),
             {Row{OvIcon::candlesChart, QStringLiteral("Chart type"), style, true,
                  then(run(&ChartTab::nextStyle))},
              Row{OvIcon::sliders, QStringLiteral("Chart settings"), QString(), true,
                  then(run(&ChartTab::openChartSettings))},
              Row{OvIcon::focusFrame, QStringLiteral("Reset view"), QString(), false,
                  then(run(&ChartTab::resetView))},
              Row{immersive ? OvIcon::eyeChart : OvIcon::eyeOffChart, QStringLiteral("Focus mode"),
                  immersive ? QStringLiteral("On") : QStringLiteral("Off"), false,
                  then([self, immersive] {
                      // Passes on the state that the row showed, so the tap gives its opposite
                      // even if the mode was changed in the meantime.
                      if (self) self->toggleFocusMode(immersive);
                  })}}});
        groups.push_back({QStringLiteral("SHARE"),
                          {Row{OvIcon::camera, QStringLiteral("Save to Photos"), QString(), false,
                               then(run(&ChartTab::saveChart))}}});
        return new ChartMenuBody(subtitle, groups, [ref] { ref.dismiss(); });
    };
    showOvSheet<bool>(this, builder, SheetStyle{.scrimOpacity = 0.55, .cornerRadius = 22});
}

// Reads the setting from the preferences at the moment of the tap and stores its opposite, so no
// state has to be handed over from the menu.
void ChartTab::toggleLevels() {
    if (!m_scope) return;
    PrefsN& prefs = m_scope->notifier(prefsProvider);
    // The opposite of what the menu showed, whatever the stored map holds besides.
    const bool levels = !chartViewOf(prefs.cur().chart()).levels;
    prefs.updateChartView({.levels = levels});
}

void ChartTab::nextStyle() {
    if (!m_scope) return;
    // The step starts from the style in the scene, turned into its name, which is the form that
    // nextChartStyle takes.
    m_scope->notifier(prefsProvider)
        .setChartStyle(nextChartStyle(QString::fromUtf8(chartStyleName(m_scene.style).data())));
}

void ChartTab::toggleFocusMode(bool was) {
    if (m_scope) m_scope->notifier(chartImmersiveProvider).set(!was);
}

}  // namespace ov
