/*
 * Builds the chart settings page, with a small preview of the trade dock above cards of segmented
 * choices and switches. A tap goes through put() to the preferences notifier and sets no widget
 * there. Widgets and preview are filled in follow(), which reads the stored chart view once at
 * construction and again whenever the preferences provider reports. The values kept as strings are
 * tied to segment numbers by the lists at the top, so lists and labels must keep the same order.
 */
#include "ui/chart/chartsettingsscreen.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include "core/theme/ovtext.h"
#include "platform/haptics.h"
#include "state/prefs.h"
#include "ui/common/navigator.h"
#include "ui/common/ovcontext.h"
#include "ui/common/oviconbutton.h"
#include "ui/common/ovlabel.h"
#include "ui/common/ovpaint.h"
#include "ui/common/ovswitch.h"
#include "ui/common/pagescroll.h"
#include "ui/common/scopeof.h"
#include "ui/common/segmented.h"
#include "ui/common/textroles.h"

namespace ov {

namespace {

// The place in the list is the segment number, in both directions: a tap on segment 2 saves "m",
// and a saved "m" selects segment 2. The labels given to choice() in the constructor must stay in
// this order.
const QStringList kSizes{QStringLiteral("xs"), QStringLiteral("s"), QStringLiteral("m"),
                         QStringLiteral("l")};
const QStringList kPositions{QStringLiteral("bottom"), QStringLiteral("top"),
                             QStringLiteral("off")};
// follow() picks segment 0 or 1 for the crosshair itself instead of searching this list, so "off"
// has to stay first.
const QStringList kCrosshairs{QStringLiteral("off"), QStringLiteral("hold")};

OvLabel* textLabel(const QString& t, std::function<OvText(const OvColors&)> style) {
    return new OvLabel(t, std::move(style));
}

// A card on the surface colour, line-coloured border, corners rounded 14, rows one under another
// with a line between them.
class SettingsCard : public QWidget {
public:
    // The layout makes each row a child of the card, so Qt deletes the rows with it. m_rows holds
    // borrowed pointers, kept for their geometry when painting.
    explicit SettingsCard(const std::vector<QWidget*>& rows) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(14, 4, 14, 4);
        column->setSpacing(0);
        for (QWidget* r : rows) column->addWidget(r);
        m_rows = rows;
        repaintOnThemeChange(this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const OvColors& c = OvContext::colors();
        p.setPen(QPen(c.line, 1));
        p.setBrush(c.surface);
        // The half pixel inset puts the middle of the 1 pixel pen on pixel centres, so the border
        // is not cut off at the widget's edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
        // Writing the bound as i + 1 leaves out the line under the last row and also holds for no
        // rows, where size() - 1 would wrap to a huge number.
        for (std::size_t i = 0; i + 1 < m_rows.size(); ++i) {
            // QRect::bottom() is the last pixel row inside the rectangle: a row at top 4 with
            // height 50 has bottom 53, and the line from 53.5 to 54.5 straddles the seam to the
            // next row at 54.
            const QRect g = m_rows[i]->geometry();
            p.fillRect(QRectF(g.left(), g.bottom() + 0.5, g.width(), 1), c.line);
        }
    }

private:
    std::vector<QWidget*> m_rows;
};

// The row comes back without a parent. The caller has to put it into a layout, as SettingsCard
// does, which then owns it together with the choice.
QWidget* segRow(const QString& title, Segmented* choice) {
    auto* row = new QWidget;
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 12, 0, 12);
    column->setSpacing(8);
    column->addWidget(
        textLabel(title, [](const OvColors& c) { return text::calloutStrong(c.text); }));
    column->addWidget(choice);
    return row;
}

// The text column has all the stretch, so the switch keeps its own width at the right edge. An
// empty sub leaves out the second label altogether, spacing included.
QWidget* toggleRow(const QString& title, const QString& sub, OvSwitch* toggle) {
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 12, 0, 12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(
        textLabel(title, [](const OvColors& c) { return text::calloutStrong(c.text); }));
    if (!sub.isEmpty()) {
        auto* s = textLabel(sub, [](const OvColors& c) { return text::detail(c.text2); });
        s->setWordWrap(true);
        texts->addWidget(s);
    }
    line->addLayout(texts, 1);
    line->addWidget(toggle, 0, Qt::AlignVCenter);
    return row;
}

OvLabel* caption(const QString& t) {
    auto* l = textLabel(t, [](const OvColors& c) { return text::miniHeavy.tracked(1.2)(c.text2); });
    l->setContentsMargins(4, 14, 0, 2);
    return l;
}

}  // namespace

// ---- the preview

ChartSettingsPreview::ChartSettingsPreview(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    repaintOnThemeChange(this);
}

// "m" has no test of its own: it gets 66 as the fallback, and so does any string that is not a
// known size.
int ChartSettingsPreview::dockHeight(const QString& size) {
    if (size == QLatin1String("xs")) return 44;
    if (size == QLatin1String("s")) return 54;
    if (size == QLatin1String("l")) return 78;
    return 66;
}

// The view has to be stored before the height is set, because sizeHint() reads it. The explicit
// update() covers changes that leave the height alone, such as the grid.
void ChartSettingsPreview::setView(const ChartView& view) {
    m_view = view;
    setFixedHeight(sizeHint().height());
    update();
}

// The sum must match plotRect() and dockRect(). For size "m" it is 84 + 24 = 108 with the dock
// off, 108 + 66 = 174 on top, and 108 + 8 + 66 = 182 at the bottom. Only the bottom dock has the
// gap of 8.
QSize ChartSettingsPreview::sizeHint() const {
    const int pad = 12;
    int h = 84 + 2 * pad;
    if (m_view.dockOnTop())
        h += dockHeight(m_view.dockSize);
    else if (!m_view.dockOff())
        h += 8 + dockHeight(m_view.dockSize);
    return {400, h};
}

// With an "m" dock on top the plot starts at 12 + 66 = 78, flush with the dock, and ends at 162,
// which leaves the padding of 12 in a height of 174.
QRectF ChartSettingsPreview::plotRect() const {
    const qreal pad = 12;
    const qreal top = m_view.dockOnTop() ? pad + dockHeight(m_view.dockSize) : pad;
    return {pad, top, width() - 2 * pad, 84};
}

// A bottom dock starts at 12 + 84 + 8 = 104. The empty rectangle for a dock that is off is what
// makes paintEvent() stop after the plot.
QRectF ChartSettingsPreview::dockRect() const {
    if (m_view.dockOff()) return {};
    const qreal pad = 12;
    const qreal h = dockHeight(m_view.dockSize);
    const qreal top = m_view.dockOnTop() ? pad : pad + 84 + 8;
    return {pad, top, width() - 2 * pad, h};
}

void ChartSettingsPreview::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const OvColors& c = OvContext::colors();
    p.setPen(QPen(c.line, 1));
    p.setBrush(c.background);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);

    const QRectF plot = plotRect();
    drawTextLine(p, plot, Qt::AlignCenter, text::caption(c.text2),
                 m_view.grid == QLatin1String("none") ? QStringLiteral("no grid")
                                                      : QStringLiteral("grid on"));
    const QRectF dock = dockRect();
    if (dock.isEmpty()) return;
    QColor fill = c.surface;
    fill.setAlphaF(0.95);
    p.setPen(QPen(c.line, 1));
    p.setBrush(fill);
    p.drawRoundedRect(dock.adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    const qreal inner = 8;
    const qreal figure = 70;
    // The two pills share what the padding and the volume figure leave: in a preview 400 wide the
    // dock is 376, so each pill gets (376 - 16 - 70) / 2 = 145.
    const qreal pill = (dock.width() - 2 * inner - figure) / 2;
    const qreal ph = dock.height() - 2 * inner;
    const auto drawPill = [&](const QRectF& r, const QColor& colour, const QString& label) {
        QColor soft = colour;
        soft.setAlphaF(0.14);
        p.setPen(Qt::NoPen);
        p.setBrush(soft);
        p.drawRoundedRect(r, 11, 11);
        drawTextLine(p, r, Qt::AlignCenter, text::miniBoldCaps(colour), label);
    };
    drawPill(QRectF(dock.left() + inner, dock.top() + inner, pill, ph), c.down,
             QStringLiteral("SELL"));
    drawTextLine(p, QRectF(dock.left() + inner + pill, dock.top(), figure, dock.height()),
                 Qt::AlignCenter, text::bodyStrong(c.text), QStringLiteral("0.50"));
    drawPill(QRectF(dock.right() - inner - pill, dock.top() + inner, pill, ph), c.up,
             QStringLiteral("BUY"));
}

// ---- the screen

ChartSettingsScreen::ChartSettingsScreen(Scope& scope, QWidget* parent)
    : QWidget(parent), m_scope(scope) {
    setObjectName(QStringLiteral("chartSettings"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* bar = new QWidget(this);
    bar->setFixedHeight(60);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 12, 0);
    m_back = new OvIconButton(OvIcon::back, QStringLiteral("Back"), [this] {
        // The navigator is looked up at the tap, since showChartSettings() builds the page first
        // and pushes it afterwards.
        if (Navigator* nav = Navigator::of(this)) nav->popPage(this);
    });
    m_back->setObjectName(QStringLiteral("chartSettingsBack"));
    m_back->setColour([](const OvColors& c) { return c.text; });
    row->addWidget(m_back);
    wirePageBack(this, m_back);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(1);
    titles->addWidget(textLabel(QStringLiteral("Chart settings"),
                                [](const OvColors& c) { return text::titleHeavy(c.text); }));
    titles->addWidget(textLabel(QStringLiteral("Applies to every chart"),
                                [](const OvColors& c) { return text::caption(c.text2); }));
    row->addLayout(titles, 1);
    outer->addWidget(bar);

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(12, 4, 12, 28);
    column->setSpacing(6);

    m_preview = new ChartSettingsPreview;
    column->addWidget(m_preview);

    // A tap on the current segment writes nothing.
    const auto choice = [this](const QStringList& labels, const QStringList& values,
                               std::function<ChartView::Change(const QString&)> change) {
        // No segment is selected until follow() runs at the end of the constructor.
        auto* seg = new Segmented(labels, -1);
        // The handler runs long after choice() has returned, so it keeps its own copies of the
        // values and of the change function.
        seg->setOnChanged([this, seg, values, change](int i) {
            if (i == seg->index() || i < 0 || i >= values.size()) return;
            put(change(values[i]));
        });
        return seg;
    };
    // Each Change names one field and leaves the others unset, so saving the size does not touch
    // the position or the grid.
    m_size = choice(
        {QStringLiteral("XS"), QStringLiteral("S"), QStringLiteral("M"), QStringLiteral("L")},
        kSizes, [](const QString& v) { return ChartView::Change{.dockSize = v}; });
    m_position =
        choice({QStringLiteral("Bottom"), QStringLiteral("Top"), QStringLiteral("Off")}, kPositions,
               [](const QString& v) { return ChartView::Change{.dockPos = v}; });
    m_crosshair = choice({QStringLiteral("Off"), QStringLiteral("On hold")}, kCrosshairs,
                         [](const QString& v) { return ChartView::Change{.crosshair = v}; });
    m_hide = new OvSwitch([this](bool on) { put({.hideDockDrawing = on}); });
    // The switch knows two states: turning it on writes "normal", whatever grid value was stored
    // before it was turned off.
    m_grid = new OvSwitch(
        [this](bool on) { put({.grid = on ? QStringLiteral("normal") : QStringLiteral("none")}); });
    m_size->setObjectName(QStringLiteral("dockSize"));
    m_position->setObjectName(QStringLiteral("dockPos"));
    m_crosshair->setObjectName(QStringLiteral("crosshair"));
    m_hide->setObjectName(QStringLiteral("hideDockDrawing"));
    m_grid->setObjectName(QStringLiteral("grid"));

    column->addWidget(caption(QStringLiteral("TRADE BUTTONS")));
    column->addWidget(new SettingsCard(
        {segRow(QStringLiteral("Size"), m_size), segRow(QStringLiteral("Position"), m_position),
         toggleRow(QStringLiteral("Hide while drawing"),
                   QStringLiteral("The panel gets out of the way when a tool is armed"), m_hide)}));
    column->addWidget(caption(QStringLiteral("GRID")));
    column->addWidget(new SettingsCard({toggleRow(
        QStringLiteral("Grid lines"), QStringLiteral("Price levels across the plot"), m_grid)}));
    column->addWidget(caption(QStringLiteral("CROSSHAIR")));
    column->addWidget(new SettingsCard({segRow(QStringLiteral("Show crosshair"), m_crosshair)}));
    column->addStretch(1);
    outer->addWidget(pageScroll(body, this), 1);

    m_sub = m_scope.listen(prefsProvider, [this](const Async<UiPrefs>&) { follow(); });
    // Fills the controls for the first time. It must come after all of them are created, because
    // follow() uses each one without a null check.
    follow();
    repaintOnThemeChange(this);
}

void ChartSettingsScreen::follow() {
    const Async<UiPrefs> prefs = m_scope.read(prefsProvider);
    // Preferences that have no value yet show the defaults of a fresh UiPrefs.
    m_view = chartViewOf(prefs.hasValue() ? prefs.value().chart() : UiPrefs().chart());
    m_preview->setView(m_view);
    // A stored value that is not in the list gives -1, the same index the control was built with.
    m_size->setIndex(int(kSizes.indexOf(m_view.dockSize)));
    m_position->setIndex(int(kPositions.indexOf(m_view.dockPos)));
    m_crosshair->setIndex(m_view.showCrosshair() ? 1 : 0);
    m_hide->setOn(m_view.hideDockDrawing);
    m_grid->setOn(m_view.grid != QLatin1String("none"));
}

// Saves without updating the page: the controls change when the provider reports the new
// preferences and follow() runs.
void ChartSettingsScreen::put(const ChartView::Change& change) {
    haptics().selectionClick();
    m_scope.notifier(prefsProvider).updateChartView(change);
}

void ChartSettingsScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), OvContext::colors().background);
}

// Does nothing when either the navigator or the scope is not found. The page keeps a reference to
// the scope, so the scope must outlive it.
void showChartSettings(QWidget* context) {
    Navigator* nav = Navigator::of(context);
    Scope* scope = findScope(context);
    if (!nav || !scope) return;
    nav->push(new ChartSettingsScreen(*scope));
}

}  // namespace ov
