/*
 * Shows one of two layouts by its own width and keeps the narrow one in step with the app's state.
 * Input changes run refresh(), which reads the inputs afresh and pushes them into the header,
 * strip, stack and tab bar; a tapped tab only writes tabProvider and comes back the same way.
 * Scrolling takes a separate path: watchScrolls() connects the scroll bars, scrolled() picks the
 * ones that count, and m_compactTimer ends the compact mode. The narrow pieces are plain pointers
 * into the tree under m_narrow, so buildNarrow() and dropNarrow() must set and clear them
 * together.
 */
#include "ui/shell/terminal.h"

#include <QAbstractScrollArea>
#include <QChildEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>
#include <optional>

#include "state/live.h"
#include "state/prefs.h"
#include "ui/account/accounttab.h"
#include "ui/assets/assetstab.h"
#include "ui/chart/charttab.h"
#include "ui/common/accountstrip.h"
#include "ui/common/ovcontext.h"
#include "ui/common/ovlabel.h"
#include "ui/common/ovpaint.h"
#include "ui/common/ovsheet.h"
#include "ui/common/ovtappable.h"
#include "ui/common/screentext.h"
#include "ui/common/sheetheader.h"
#include "ui/common/spinner.h"
#include "ui/common/textroles.h"
#include "ui/deals/dealstab.h"
#include "ui/desktop/desktopterminal.h"
#include "ui/history/historytab.h"
#include "ui/shell/breakpoint.h"
#include "ui/shell/demoband.h"
#include "ui/shell/ovtabbar.h"
#include "ui/shell/terminalheader.h"
#include "ui/shell/terminalinputs.h"

namespace ov {

namespace {

// Both numbers are positions in the stack filled by buildNarrow(), so they have to change with the
// order of its addWidget() calls.
constexpr int kChartTab = 1;
constexpr int kPositionsTab = 2;
constexpr int kSide = 16;  // the strip's distance from the sides
constexpr int kPendingHeight = 108;
// Name of the dynamic property that marks a scroll area whose bars are already connected.
const char* const kWatched = "ovTerminalWatched";

// A text action in a given colour role, size 13, semi-bold.
class TextAction : public OvTappable {
public:
    TextAction(const QString& label, std::function<QColor(const OvColors&)> colour,
               std::function<void()> onTap, QWidget* parent)
        : OvTappable(false, parent), m_colour(std::move(colour)) {
        setText(label);
        setAccessibleName(label);
        setOnTap(std::move(onTap));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    OvText labelStyle() const { return text::bodyStrong(m_colour(OvContext::colors())); }
    QSize sizeHint() const override {
        // The 20 are the 10 pixels paintEvent() leaves free on each side: a label 41.2 wide gives
        // 42 + 20 = 62.
        return QSize(int(std::ceil(textWidth(labelStyle(), text()))) + 20, 32);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        drawTextLine(p, QRectF(rect()).adjusted(10, 0, -10, 0), Qt::AlignCenter, labelStyle(),
                     text());
        if (showsFocusRing()) paintFocusRing(p, rect(), 8);
    }

private:
    std::function<QColor(const OvColors&)> m_colour;
};

// Read-only text the user can select and copy, at a line height of 1.5; as tall as its text.
class SelectableText : public QTextEdit {
public:
    SelectableText(const QString& text, QWidget* parent) : QTextEdit(parent) {
        setReadOnly(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setFrameShape(QFrame::NoFrame);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        viewport()->setAutoFillBackground(false);
        setAutoFillBackground(false);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        document()->setDocumentMargin(0);
        setPlainText(text);
        // Comes after setPlainText(), since the line height and colour are merged into text that
        // already exists.
        restyle();
        connect(&OvContext::instance(), &OvContext::themeChanged, this, [this] { restyle(); });
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        // Measured on a clone: setting the width on the live document would lay out the visible
        // text anew on each query from a layout.
        std::unique_ptr<QTextDocument> copy(document()->clone());
        copy->setTextWidth(width);
        return int(std::ceil(copy->size().height()));
    }
    QSize sizeHint() const override { return QSize(320, heightForWidth(320)); }
    QSize minimumSizeHint() const override { return QSize(40, 0); }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QTextEdit::resizeEvent(event);
        // The height depends on the width, so the layout has to ask again after a resize.
        updateGeometry();
    }

private:
    void restyle() {
        const OvText style = text::bodyOpen(OvContext::colors().text);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Text, style.color);
        palette.setColor(QPalette::Base, Qt::transparent);
        setPalette(palette);
        document()->setDefaultFont(style.font);
        // A new default font alone leaves the colour and line height of existing text as they
        // were; merging over the whole document replaces those of the previous theme.
        QTextCursor cursor(document());
        cursor.select(QTextCursor::Document);
        QTextBlockFormat block;
        block.setLineHeight(150, QTextBlockFormat::ProportionalHeight);
        cursor.mergeBlockFormat(block);
        QTextCharFormat chars;
        chars.setFont(style.font);
        chars.setForeground(style.color);
        cursor.mergeCharFormat(chars);
        updateGeometry();
    }
};

// The sheet behind "Details": the failure's text in full.
QWidget* detailsContent(const QString& text) {
    auto* content = new QWidget;
    const SheetScaffold frame =
        sheetScaffold(content, QStringLiteral("Response details"), {{0, 0, 0, 24}, 8});
    auto* body = new SelectableText(text, content);
    body->setObjectName(QStringLiteral("detailsText"));
    auto* padded = new QHBoxLayout;
    padded->setContentsMargins(20, 0, 20, 0);
    padded->addWidget(body);
    frame.column->addLayout(padded);
    return content;
}

}  // namespace

// Stands in for the account strip until the first account figures arrive: a spinner while
// they load, the failure with Retry and Details when they could not be fetched.
class StripPending : public QWidget {
public:
    StripPending(std::function<void()> onRetry, QWidget* parent) : QWidget(parent) {
        setFixedHeight(kPendingHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        repaintOnThemeChange(this);

        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(16, 10, 16, 6);
        column->setSpacing(2);
        m_spinner = new Spinner(this);
        column->addStretch(1);
        column->addWidget(m_spinner, 0, Qt::AlignCenter);
        m_message = new OvLabel(
            {}, [](const OvColors& c) { return text::footnote(c.down); }, this);
        m_message->setWordWrap(true);
        m_message->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        column->addWidget(m_message);
        m_actions = new QWidget(this);
        auto* row = new QHBoxLayout(m_actions);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        row->addStretch(1);
        row->addWidget(new TextAction(
            QStringLiteral("Retry"), [](const OvColors& c) { return c.accentText; },
            std::move(onRetry), m_actions));
        row->addWidget(new TextAction(
            QStringLiteral("Details"), [](const OvColors& c) { return c.text2; },
            [this] { showDetails(); }, m_actions));
        row->addStretch(1);
        column->addWidget(m_actions);
        column->addStretch(1);
        // The error is already empty here, so only m_set being false lets this first call through
        // to hide the message and actions.
        setError(std::nullopt);
    }

    void setError(const std::optional<QString>& error) {
        if (error == m_error && m_set) return;
        m_set = true;
        m_error = error;
        m_spinner->setVisible(!error);
        m_message->setVisible(error.has_value());
        m_actions->setVisible(error.has_value());
        m_message->setText(elided(error.value_or(QString())));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const OvColors& c = OvContext::colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintBox(p, QRectF(rect()), 12, c.surface, c.hairline);
    }
    void resizeEvent(QResizeEvent*) override {
        // The line breaks were computed for the old width, so they are worked out again from the
        // full text.
        if (m_error) m_message->setText(elided(*m_error));
    }

private:
    // At most three lines, the last cut with an ellipsis.
    QString elided(const QString& text) const {
        const OvText style = m_message->textStyle();
        const int width = std::max(40, this->width() - 32);
        QFontMetricsF metrics(style.font);
        QStringList lines;
        // Line breaks and runs of spaces in the error become single spaces; the only breaks left
        // are the ones joined in below.
        QString rest = text.simplified();
        while (!rest.isEmpty() && lines.size() < 3) {
            // The third line takes the whole remainder and is the only one that can need the
            // ellipsis, as an earlier line gets here only if the rest fits.
            if (lines.size() == 2 || metrics.horizontalAdvance(rest) <= width) {
                lines << metrics.elidedText(rest, Qt::ElideRight, width);
                break;
            }
            // The longest run of words that fits, else the longest run of characters.
            int cut = 0;
            // Remembers the last word end that still fits. With "Server not reachable" and room
            // for 12 characters, cut becomes 6, then 10, and the loop stops at 13: the line is
            // "Server not" and "reachable" is carried over.
            for (int i = 1; i <= rest.size(); ++i) {
                if (metrics.horizontalAdvance(rest.left(i)) > width) break;
                if (i == rest.size() || rest.at(i).isSpace()) cut = i;
            }
            if (cut == 0) {
                // One word is wider than the line. Starting at 1 takes at least one character even
                // if it does not fit, so rest shrinks on each pass.
                cut = 1;
                while (cut < rest.size() && metrics.horizontalAdvance(rest.left(cut + 1)) <= width)
                    ++cut;
            }
            lines << rest.left(cut).trimmed();
            rest = rest.mid(cut).trimmed();
        }
        return lines.join(QLatin1Char('\n'));
    }

    void showDetails() {
        const QString text = m_error.value_or(QString());
        // The builder holds its own copy of the unshortened text, so a retry that clears m_error
        // cannot change what the sheet shows.
        const SheetBuilder<bool> builder = [text](const SheetRef<bool>&) {
            return detailsContent(text);
        };
        showOvSheet<bool>(this, builder);
    }

    Spinner* m_spinner;
    OvLabel* m_message;
    QWidget* m_actions;
    std::optional<QString> m_error;
    bool m_set = false;
};

// Builds neither form, as the final width is not known yet: the first resize or show does. Until
// then refresh() returns at once, so an early input change does nothing.
Terminal::Terminal(Scope& scope, QWidget* parent) : QWidget(parent), m_scope(scope) {
    repaintOnThemeChange(this);
    m_compactTimer.setSingleShot(true);
    m_compactTimer.setInterval(kCompactMs);
    connect(&m_compactTimer, &QTimer::timeout, this, [this] { setCompact(false); });

    m_subs = listenToTerminalInputs(scope, [this] { refresh(); });
}

Terminal::~Terminal() {
    // Timer and subscriptions go first, so neither can call into the terminal while its child
    // widgets are being destroyed.
    m_compactTimer.stop();
    m_subs.clear();
}

DesktopTerminal* Terminal::desktop() const {
    return m_desktop;
}

QWidget* Terminal::stripPending() const {
    return m_pending;
}

void Terminal::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    chooseForm();
}

void Terminal::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_formChosen) chooseForm();
}

// Runs on each resize but rebuilds only when the width crosses the limit. The old form is deleted
// before the new one is built, so the two never exist together, and what a form kept in its
// widgets is lost. Deleting the desktop form also empties its QPointer, which desktop() and
// paintEvent() rely on.
void Terminal::chooseForm() {
    m_formChosen = true;
    if (isDesktopLayout(width())) {
        if (!m_desktop) {
            dropNarrow();
            m_desktop = new DesktopTerminal(m_scope, this);
            m_desktop->setGeometry(rect());
            m_desktop->show();
        }
        m_desktop->setGeometry(rect());
        return;
    }
    if (m_desktop) {
        // Leaving the wide form discards its widths, pane and full screen.
        delete m_desktop.data();
    }
    if (!m_narrow) buildNarrow();
    m_narrow->setGeometry(rect());
}

void Terminal::buildNarrow() {
    m_narrow = new QWidget(this);
    m_narrow->installEventFilter(this);
    const TerminalColumn top = terminalColumn(m_scope, m_narrow, this);
    QVBoxLayout* column = top.column;
    m_header = top.header;
    m_demo = top.demo;

    m_stripGap = new QWidget(m_narrow);
    auto* stripColumn = new QVBoxLayout(m_stripGap);
    stripColumn->setContentsMargins(kSide, 8, kSide, 0);
    stripColumn->setSpacing(0);
    m_strip = new AccountStrip(&m_scope, true, m_stripGap);
    stripColumn->addWidget(m_strip);
    // Retry only invalidates meProvider; the swap to the strip or to a new error happens in
    // refresh().
    m_pending = new StripPending([this] { m_scope.invalidate(meProvider); }, m_stripGap);
    stripColumn->addWidget(m_pending);
    column->addWidget(m_stripGap);

    // The page order is the tab numbering shared with tabProvider and the tab bar. Pages are
    // created once and stay in the stack, so switching tabs keeps their state.
    m_content = new QStackedWidget(m_narrow);
    m_content->addWidget(new AssetsTab(m_scope));
    m_content->addWidget(new ChartTab(m_scope));
    m_content->addWidget(new DealsTab(m_scope));
    m_content->addWidget(new HistoryTab(m_scope));
    m_content->addWidget(new AccountTab(m_scope));
    column->addWidget(m_content, 1);
    column->addSpacing(kTabBarRoom);
    watchScrolls(m_content);

    m_tabBar = new OvTabBar(m_narrow);
    connect(m_tabBar, &OvTabBar::tapped, this,
            [this](int index) { m_scope.notifier(tabProvider).set(index); });
    m_tabBar->raise();

    m_compact = false;
    // Fills the pieces and sets their visibility before the form is shown, so it does not appear
    // with default contents.
    refresh();
    m_narrow->show();
    placeTabBar();
}

// Deleting m_narrow deletes all the pieces below it, so each pointer has to be cleared or the
// public getters would hand out dangling ones. The timer is stopped so that an old scroll does not
// reach a form built later.
void Terminal::dropNarrow() {
    if (!m_narrow) return;
    m_compactTimer.stop();
    m_compact = false;
    delete m_narrow;
    m_narrow = nullptr;
    m_header = nullptr;
    m_demo = nullptr;
    m_stripGap = nullptr;
    m_strip = nullptr;
    m_pending = nullptr;
    m_content = nullptr;
    m_tabBar = nullptr;
}

void Terminal::refresh() {
    // The wide form keeps itself up to date.
    if (!m_narrow) return;
    switchSoundsFromPrefs(m_scope);
    const TerminalInputs in = readTerminalInputs(m_scope);
    // The stack has five pages; an index outside 0..4 is pulled to the nearest, so 7 shows page 4.
    const int tab = std::clamp(in.tab, 0, 4);

    m_header->setInfo(in.info);
    m_header->setVisible(tab != kChartTab);
    m_demo->setVisible(in.info.demo);

    m_stripGap->setVisible(tab == kPositionsTab);
    // Figures win over an error: the strip stays while a value is present, and a failure is shown
    // only when there is none. The two widgets are never visible together.
    if (in.me) {
        m_strip->setData(stripDataFrom(*in.me, in.open), int(in.me->marginCall),
                         int(in.me->stopOut));
    } else {
        m_pending->setError(in.meState.hasError()
                                ? std::optional<QString>(errorText(in.meState.error()))
                                : std::nullopt);
    }
    m_strip->setVisible(in.me.has_value());
    m_pending->setVisible(!in.me.has_value());

    if (m_content->currentIndex() != tab) m_content->setCurrentIndex(tab);
    m_tabBar->setIndex(tab);
    m_tabBar->setBadge(int(in.open.size()));
    // m_compact itself is left alone on the Chart tab, so returning to another tab before the
    // timer fires shows the bar compact again.
    m_tabBar->setCompact(m_compact && tab != kChartTab);
    placeTabBar();
}

// Centres the bar 8 pixels above the bottom, with at least 12 free on each side. For a 310 x 62
// hint in a 400 x 800 form, w is 310 and the place is (45, 730); in a form 300 wide, w is cut to
// 276 and x is 12.
void Terminal::placeTabBar() {
    if (!m_narrow || !m_tabBar) return;
    const QSize hint = m_tabBar->sizeHint();
    const int w = std::min(hint.width(), std::max(0, m_narrow->width() - 24));
    const QRect place((m_narrow->width() - w) / 2, m_narrow->height() - 8 - hint.height(), w,
                      hint.height());
    if (m_tabBar->geometry() != place) m_tabBar->setGeometry(place);
}

// Walks the whole subtree and may meet the same widget again when its parent is polished later.
// Installing the same filter twice does not double it in Qt, but a second connect would, hence the
// property.
void Terminal::watchScrolls(QWidget* widget) {
    widget->installEventFilter(this);
    if (auto* area = qobject_cast<QAbstractScrollArea*>(widget);
        area && !area->property(kWatched).toBool()) {
        area->setProperty(kWatched, true);
        // The slots belong to the terminal, which can outlive a list, so the area is held weakly
        // and checked before use.
        const QPointer<QAbstractScrollArea> guard(area);
        const auto moved = [this, guard] {
            if (guard) scrolled(guard);
        };
        connect(area->verticalScrollBar(), &QAbstractSlider::valueChanged, this, moved);
        connect(area->horizontalScrollBar(), &QAbstractSlider::valueChanged, this, moved);
    }
    for (QObject* child : widget->children())
        if (child->isWidgetType()) watchScrolls(static_cast<QWidget*>(child));
}

// valueChanged also fires when code moves a bar, and hidden pages stay alive in the stack, so only
// areas inside the current page are accepted.
void Terminal::scrolled(QAbstractScrollArea* area) {
    if (!m_content || m_content->currentIndex() == kChartTab) return;
    QWidget* screen = m_content->currentWidget();
    if (!screen || (area != screen && !screen->isAncestorOf(area))) return;
    // Only the outermost scrollable of the screen counts.
    if (area != screen) {
        for (QWidget* p = area->parentWidget(); p; p = p->parentWidget()) {
            // Tested before the check for the screen, so a page that is a scroll area itself
            // counts as the outer one and lists inside it are ignored.
            if (qobject_cast<QAbstractScrollArea*>(p)) return;
            if (p == screen) break;
        }
    }
    // Each movement restarts the wait, so the bar grows back kCompactMs after the last one, not
    // the first.
    m_compactTimer.stop();
    if (!m_compact) setCompact(true);
    m_compactTimer.start();
}

// Also the timer's way back to full size. The flag is stored even without a narrow form; the bar
// gets it only outside the Chart tab.
void Terminal::setCompact(bool compact) {
    m_compact = compact;
    if (!m_tabBar || !m_content) return;
    m_tabBar->setCompact(compact && m_content->currentIndex() != kChartTab);
    placeTabBar();
}

bool Terminal::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::ChildPolished: {
            // Screens build their lists as their data arrives: watch what appears.
            QObject* child = static_cast<QChildEvent*>(event)->child();
            // Direct children of m_narrow are the form's own pieces, not screen content, so they
            // are not searched for scroll areas.
            if (child && child->isWidgetType() && m_content && watched != m_narrow)
                watchScrolls(static_cast<QWidget*>(child));
            break;
        }
        // The bar floats outside the column and no layout moves it, so these events of the narrow
        // form are the cue to place it again.
        case QEvent::Resize:
        case QEvent::LayoutRequest:
            if (watched == m_narrow) placeTabBar();
            break;
        default:
            break;
    }
    // The filter only observes; returning true would keep the event from the widget.
    return false;
}

void Terminal::paintEvent(QPaintEvent*) {
    // The desktop form covers the whole rectangle, so a background here would be hidden.
    if (m_desktop) return;
    QPainter p(this);
    p.fillRect(rect(), OvContext::colors().background);
}

}  // namespace ov
