/*
 * Paints the tool icons, words drawings as short texts, and builds two sheets: one with the tool
 * tiles above the symbol's drawings, the other for editing a text note. In the tools sheet data
 * runs in a circle: follow() reads the drawings from prefsProvider and rebuilds the rows,
 * deletions go through store() back to the provider, and its listener calls follow() again. A
 * picked tool or a saved note leaves through a callback. showDrawSheet and askDrawingNote wrap the
 * sheets and see to closing them.
 */
#include "ui/chart/drawsheet.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

#include "core/formats.h"
#include "core/theme/ovtext.h"
#include "state/prefs.h"
#include "ui/chart/chartcontrols.h"
#include "ui/common/ovbutton.h"
#include "ui/common/ovcard.h"
#include "ui/common/ovcontext.h"
#include "ui/common/oviconbutton.h"
#include "ui/common/ovinput.h"
#include "ui/common/ovlabel.h"
#include "ui/common/ovpaint.h"
#include "ui/common/ovsheet.h"
#include "ui/common/ovtappable.h"
#include "ui/common/pagescroll.h"
#include "ui/common/scopeof.h"
#include "ui/common/sectionlabel.h"
#include "ui/common/sheetheader.h"
#include "ui/common/textroles.h"

namespace ov {

// Positions are fractions of the icon's side, so one set of numbers serves both the 18 pixel marks
// and the 22 pixel tile icons. The switch has no default: a tool without a case paints no lines.
void paintDrawToolIcon(QPainter& p, const QRectF& box, DrawTool tool, const QColor& colour) {
    const IconBox icon_(p, box, colour);
    const qreal s = icon_.side();
    auto at = [&](qreal x, qreal y) { return icon_.at(x, y); };
    // Draws an open arrow head at tip, pointing away from `from`. u runs along the shaft with a
    // length of len times the side; the barbs start u behind the tip and 0.7 of u to either side,
    // about 35 degrees off the shaft.
    auto head = [&](QPointF tip, QPointF from, qreal len) {
        const QPointF d = tip - from;
        const qreal n = std::hypot(d.x(), d.y());
        // With both points on one spot there is no direction, and the next step would divide by
        // zero.
        if (n <= 0) return;
        const QPointF u = d / n * len * s;
        const QPointF side(-u.y() * 0.7, u.x() * 0.7);
        p.drawPolyline(QPolygonF({tip - u + side, tip, tip - u - side}));
    };
    switch (tool) {
        case DrawTool::horizontal:
            p.drawLine(at(0.12, 0.5), at(0.88, 0.5));
            break;
        case DrawTool::vertical:
            p.drawLine(at(0.5, 0.14), at(0.5, 0.86));
            // Tip (0.5, 0.14) seen from (0.5, 0.5) points up, so with len 0.16 the barbs end at
            // height 0.30, each 0.112 away from the shaft.
            head(at(0.5, 0.14), at(0.5, 0.5), 0.16);
            head(at(0.5, 0.86), at(0.5, 0.5), 0.16);
            p.drawLine(at(0.3, 0.14), at(0.7, 0.14));
            p.drawLine(at(0.3, 0.86), at(0.7, 0.86));
            break;
        case DrawTool::trendline:
            p.drawLine(at(0.2, 0.78), at(0.8, 0.22));
            p.drawEllipse(at(0.2, 0.78), 0.07 * s, 0.07 * s);
            p.drawEllipse(at(0.8, 0.22), 0.07 * s, 0.07 * s);
            break;
        case DrawTool::ray:
            p.drawLine(at(0.2, 0.8), at(0.8, 0.2));
            head(at(0.8, 0.2), at(0.2, 0.8), 0.2);
            break;
        case DrawTool::rectangle:
            p.drawRoundedRect(QRectF(at(0.18, 0.18), at(0.82, 0.82)), 0.06 * s, 0.06 * s);
            break;
        case DrawTool::fib:
            // Each pair is a line's height and its right end; they share the left end at 0.14. The
            // first spells out std::pair so that the type of the list can be deduced, and the
            // others convert to it.
            for (const auto& [y, x] : {std::pair{0.2, 0.86}, {0.4, 0.7}, {0.6, 0.78}, {0.8, 0.6}})
                p.drawLine(at(0.14, y), at(x, y));
            break;
        case DrawTool::position:
            // A pair of scales: post, foot and beam, then two pans, each an open triangle closed
            // by a line of its own further down.
            p.drawLine(at(0.5, 0.16), at(0.5, 0.84));
            p.drawLine(at(0.3, 0.84), at(0.7, 0.84));
            p.drawLine(at(0.16, 0.28), at(0.84, 0.28));
            p.drawPolyline(QPolygonF({at(0.08, 0.56), at(0.2, 0.3), at(0.32, 0.56)}));
            p.drawPolyline(QPolygonF({at(0.68, 0.56), at(0.8, 0.3), at(0.92, 0.56)}));
            p.drawLine(at(0.08, 0.56), at(0.32, 0.56));
            p.drawLine(at(0.68, 0.56), at(0.92, 0.56));
            break;
        case DrawTool::text:
            p.drawLine(at(0.2, 0.22), at(0.66, 0.22));
            p.drawLine(at(0.43, 0.22), at(0.43, 0.78));
            p.drawLine(at(0.62, 0.5), at(0.86, 0.5));
            p.drawLine(at(0.74, 0.5), at(0.74, 0.78));
            break;
        case DrawTool::arrow:
            // A box left open at its top right corner, where the arrow passes out.
            p.drawPolyline(QPolygonF(
                {at(0.46, 0.18), at(0.18, 0.18), at(0.18, 0.82), at(0.82, 0.82), at(0.82, 0.54)}));
            p.drawLine(at(0.44, 0.56), at(0.84, 0.16));
            p.drawPolyline(QPolygonF({at(0.6, 0.16), at(0.84, 0.16), at(0.84, 0.4)}));
            break;
        case DrawTool::channel:
            p.drawLine(at(0.14, 0.62), at(0.62, 0.14));
            p.drawLine(at(0.38, 0.86), at(0.86, 0.38));
            break;
    }
}

// The first anchor of a position is its entry and the second its stop, so an entry of 105 over a
// stop of 100 is long. Equal prices or a missing anchor read as Short. digits applies to the
// price, while the ratio is given with 2 whatever the symbol.
QString drawingRowText(const Drawing& d, int digits) {
    const std::vector<DPoint>& pts = d.pts();
    switch (d.tool()) {
        case DrawTool::position: {
            const bool isLong = pts.size() >= 2 && pts[0].price() > pts[1].price();
            QString out = isLong ? QStringLiteral("Long") : QStringLiteral("Short");
            if (!pts.empty()) out += QLatin1Char(' ') + fixedText(pts[0].price(), digits);
            return out + QStringLiteral(" · ") + fixedText(d.rr(), 2) + QLatin1Char('R');
        }
        case DrawTool::text:
            return QLatin1Char('"') + d.text() + QLatin1Char('"');
        default: {
            QString out = drawToolLabel(d.tool());
            // The price is that of the first anchor, so a trend line is listed by where it was
            // started. A drawing without anchors shows its label alone.
            if (!pts.empty()) out += QStringLiteral(" · ") + fixedText(pts[0].price(), digits);
            return out;
        }
    }
}

// Repeats the long test of drawingRowText, and the two must agree for the bar and the list to name
// a position alike. The entry price is left out here, and a text drawing shows its tool's label,
// not its note.
QString selectionText(const Drawing& d) {
    if (d.tool() != DrawTool::position) return drawToolLabel(d.tool());
    const std::vector<DPoint>& pts = d.pts();
    const bool isLong = pts.size() >= 2 && pts[1].price() < pts[0].price();
    return (isLong ? QStringLiteral("Long") : QStringLiteral("Short")) + QStringLiteral(" · ") +
           fixedText(d.rr(), 2) + QLatin1Char('R');
}

namespace {

// One tool of the grid: its icon over its name on the raised colour.
class ToolTile : public OvTappable {
public:
    ToolTile(DrawTool tool, std::function<void()> onTap, QWidget* parent)
        : OvTappable(false, parent), m_tool(tool) {
        setOnTap(std::move(onTap));
        setAccessibleName(drawToolLabel(tool));
        setToolTip(drawToolLabel(tool));
        setCursor(Qt::PointingHandCursor);
        repaintOnThemeChange(this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const OvColors& c = OvContext::colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half a pixel in on every side centres the 1 pixel hairline on whole pixels, so it stays
        // sharp and is not cut off at the tile's edge.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        paintBox(p, r, 12, underMouse() ? c.higher : c.raised, c.hairline, 1);
        const QRectF inner = QRectF(rect()).adjusted(6, 6, -6, -6);
        const OvText t = text::miniTight(c.text2);
        // Room for two lines is kept even if the name needs one, so the icons in a row of tiles
        // stay level.
        const qreal lines = 2 * t.lineHeight();
        const qreal block = 22 + 6 + lines;
        const qreal top = inner.top() + std::max<qreal>(0, (inner.height() - block) / 2);
        paintDrawToolIcon(p, QRectF(inner.center().x() - 11, top, 22, 22), m_tool,
                          m_tool == DrawTool::position ? c.accent : c.text);
        p.setFont(t.font);
        p.setPen(t.color);
        // The 28 is the icon's 22 and the gap of 6 from the block above; all three must change
        // together.
        p.drawText(QRectF(inner.left(), top + 28, inner.width(), lines),
                   Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, drawToolLabel(m_tool));
        if (showsFocusRing()) paintFocusRing(p, rect(), 12);
    }

private:
    DrawTool m_tool;
};

// The ten tiles, four to a row, each 0.95 times as wide as high, 8 apart.
class ToolGrid : public QWidget {
public:
    static constexpr int kGap = 8;
    explicit ToolGrid(QWidget* parent) : QWidget(parent) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // Together with the hasHeightForWidth override this makes layouts ask heightForWidth,
        // without which the tiles could not keep their shape as the sheet gets wider.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    // Tiles are placed in resizeEvent and not here, so they should be added before the grid gets
    // its size. The grid owns them as their parent, while m_tiles holds their order.
    void add(QWidget* tile) {
        tile->setParent(this);
        m_tiles.push_back(tile);
    }
    bool hasHeightForWidth() const override { return true; }
    // Adding 3 before the division rounds the rows up, so ten tiles make 3. At a width of 400 a
    // tile is 94 by 99, and the grid is 3 * 99 + 2 * 8 = 313 high. With no tiles the max keeps the
    // gaps from counting as -1.
    int heightForWidth(int width) const override {
        const int rows = int((m_tiles.size() + 3) / 4);
        return rows * tileHeight(width) + std::max(0, rows - 1) * kGap;
    }
    QSize sizeHint() const override { return QSize(400, heightForWidth(400)); }

protected:
    // Rounds both edges of a column instead of its width, so errors do not add up and the fourth
    // column ends at the grid's edge. At 401 a tile is 94.25 wide: the columns start at 0, 102,
    // 205 and 307, the second comes out 95 wide, and the last ends at 401.
    void resizeEvent(QResizeEvent*) override {
        const double w = tileWidth(width());
        const int h = tileHeight(width());
        for (std::size_t i = 0; i < m_tiles.size(); ++i) {
            const int col = int(i % 4), row = int(i / 4);
            const int x = int(std::lround(col * (w + kGap)));
            const int next = int(std::lround((col + 1) * (w + kGap) - kGap));
            m_tiles[i]->setGeometry(x, row * (h + kGap), next - x, h);
        }
    }

private:
    // Four columns have three gaps between them. Below 24 pixels the width stops at 0 instead of
    // turning negative.
    static double tileWidth(int width) { return std::max(0.0, (width - 3.0 * kGap) / 4.0); }
    static int tileHeight(int width) { return int(std::lround(tileWidth(width) / 0.95)); }
    std::vector<QWidget*> m_tiles;
};

// A tool's icon that is only a mark.
class ToolMark : public QWidget {
public:
    // The tool is fixed for the mark's life, as follow() makes new rows instead of updating old
    // ones. The unnamed namespace keeps this type apart from the banner's class of the same name.
    ToolMark(DrawTool tool, QWidget* parent) : QWidget(parent), m_tool(tool) {
        setFixedSize(18, 18);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintDrawToolIcon(p, QRectF(rect()), m_tool, OvContext::colors().text2);
    }

private:
    DrawTool m_tool;
};

// The row's delete button: the bin in the down colour.
class DeleteButton : public OvIconButton {
public:
    // The base is given the close icon, but paintIcon below draws the bin in its place.
    DeleteButton(std::function<void()> onTap, QWidget* parent)
        : OvIconButton(OvIcon::close, QStringLiteral("Delete drawing"), std::move(onTap), parent) {}

protected:
    void paintIcon(QPainter& painter, const QRectF& box, const OvColors& c) override {
        QRectF icon(0, 0, 20, 20);
        icon.moveCenter(box.center());
        paintOvIcon(painter, icon, OvIcon::trash, c.down);
    }
};

// A list row with a hairline along its bottom edge.
class RuledRow : public QWidget {
public:
    RuledRow() { repaintOnThemeChange(this); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(QRectF(0, height() - 1, width(), 1), OvContext::colors().hairline);
    }
};

// A label made without a parent gets one when the layout it is put in belongs to a widget.
OvLabel* label(const QString& text, OvLabel::Style style, QWidget* parent = nullptr) {
    return new OvLabel(text, std::move(style), parent);
}

}  // namespace

// ---- the tools sheet

DrawSheet::DrawSheet(Scope& scope, QString symbol, int digits, std::function<void(DrawTool)> onPick,
                     QWidget* parent)
    : QWidget(parent), m_scope(scope), m_symbol(std::move(symbol)), m_digits(digits) {
    setObjectName(QStringLiteral("DrawSheet"));
    const SheetScaffold frame = sheetScaffold(this, QStringLiteral("Drawing tools"), kFlushSheet);
    m_header = frame.header;
    QVBoxLayout* outer = frame.column;

    auto* body = new QWidget;
    m_body = body;
    auto* column = new QVBoxLayout(body);
    // There are no side margins here: the sections bring their own 16, and the card sets its
    // margins itself.
    column->setContentsMargins(0, 4, 0, 20);
    column->setSpacing(0);

    auto* grid = new ToolGrid(body);
    // tile() looks a tool up by its enum value, so kDrawTools must list the tools in the order of
    // the enum. Each tile holds its own copy of onPick, which is called unchecked and so must not
    // be empty.
    for (const DrawTool tool : kDrawTools) {
        auto* tile = new ToolTile(
            tool, [onPick, tool] { onPick(tool); }, grid);
        // The name is passed as data and length, so it need not end in a null character.
        tile->setObjectName(QStringLiteral("tool:") +
                            QLatin1String(drawToolName(tool).data(), drawToolName(tool).size()));
        grid->add(tile);
        m_tiles.push_back(tile);
    }
    auto* gridBox = new QHBoxLayout;
    gridBox->setContentsMargins(16, 0, 16, 0);
    gridBox->addWidget(grid);
    column->addLayout(gridBox);

    auto* help =
        label(QStringLiteral("Drag to draw, or tap each anchor. Drawings stay on ") + m_symbol +
                  QStringLiteral(" across timeframes and synced devices. Tap one to "
                                 "adjust it."),
              [](const OvColors& c) { return text::footnoteCompact(c.muted); });
    help->setObjectName(QStringLiteral("drawHelp"));
    help->setWordWrap(true);
    auto* helpBox = new QHBoxLayout;
    helpBox->setContentsMargins(16, 14, 16, 6);
    helpBox->addWidget(help);
    column->addLayout(helpBox);

    m_caption = new SectionLabel({}, body);
    auto* captionBox = new QHBoxLayout;
    captionBox->setContentsMargins(16, 10, 16, 8);
    captionBox->addWidget(m_caption);
    column->addLayout(captionBox);

    m_empty = label(QStringLiteral("No drawings yet."),
                    [](const OvColors& c) { return text::body(c.text2); });
    m_empty->setObjectName(QStringLiteral("noDrawings"));
    auto* emptyBox = new QHBoxLayout;
    emptyBox->setContentsMargins(16, 0, 16, 0);
    emptyBox->addWidget(m_empty);
    column->addLayout(emptyBox);

    // The rows have a widget and a layout to themselves, so follow() can empty m_rows without
    // touching the rest of the page.
    auto* list = new QWidget;
    m_rows = new QVBoxLayout(list);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    m_card = new OvCard(list, QMargins(), QMargins(12, 0, 12, 0));
    column->addWidget(m_card);

    // The task that removeAll returns is dropped here. A QCoro task starts at once and runs on
    // without its handle, so the answer to the question is still handled.
    m_removeAll = new OvButton(
        QStringLiteral("Remove all drawings"), [this] { removeAll(); }, BtnKind::danger, body);
    m_removeAll->setObjectName(QStringLiteral("removeAllDrawings"));
    auto* removeBox = new QHBoxLayout;
    removeBox->setContentsMargins(16, 12, 16, 0);
    removeBox->addWidget(m_removeAll);
    column->addLayout(removeBox);
    column->addStretch(1);
    outer->addWidget(pageScroll(body, this), 1);

    // Comes last because follow() uses the caption, the empty text, the card, the rows and the
    // button made above. The direct call fills the sheet without waiting for a change.
    m_subs.push_back(m_scope.listen(prefsProvider, [this](const Async<UiPrefs>&) { follow(); }));
    follow();
}

// The body sits inside a scroll area, so its full height is asked of its own layout. The sum is
// what header and content need at this width without scrolling.
int DrawSheet::heightForWidth(int width) const {
    return m_header->sizeHint().height() + m_body->layout()->totalHeightForWidth(width);
}

QWidget* DrawSheet::tile(DrawTool tool) const {
    return m_tiles.at(std::size_t(tool));
}

QStringList DrawSheet::rowTexts() const {
    QStringList out;
    for (const Drawing& d : m_drawings) out.append(drawingRowText(d, m_digits));
    return out;
}

QString DrawSheet::caption() const {
    return m_caption->text();
}

// Rebuilds the whole list instead of comparing old and new rows. While the preferences have no
// value, a default UiPrefs is used, so the sheet can be drawn in that state too.
void DrawSheet::follow() {
    const Async<UiPrefs> prefs = m_scope.read(prefsProvider);
    const UiPrefs current = prefs.hasValue() ? prefs.value() : UiPrefs();
    m_drawings = drawingsFor(current.chart(), m_symbol);
    m_caption->setLabel(QStringLiteral("On ") + m_symbol + QStringLiteral(" · ") +
                        QString::number(m_drawings.size()));
    const bool any = !m_drawings.empty();
    m_empty->setVisible(!any);
    m_card->setVisible(any);
    m_removeAll->setVisible(any);

    // takeAt hands over the layout item but leaves its widget alive, so both are deleted. The
    // widget goes first because it is reached through the item.
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const Drawing& d : m_drawings) {
        auto* row = new RuledRow;
        row->setObjectName(QStringLiteral("drawing:") + d.id());
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(14, 4, 4, 4);
        line->setSpacing(0);
        line->addWidget(new ToolMark(d.tool(), row));
        line->addSpacing(10);
        auto* text = label(
            drawingRowText(d, m_digits), [](const OvColors& c) { return text::callout(c.text); },
            row);
        line->addWidget(text, 1);
        // Copied because d refers into m_drawings, which the next follow() replaces while the
        // button may still hold its callback.
        const QString id = d.id();
        auto* del = new DeleteButton([this, id] { remove(id); }, row);
        del->setObjectName(QStringLiteral("deleteDrawing"));
        line->addWidget(del);
        m_rows->addWidget(row);
    }
}

// The change is applied to the chart data the notifier hands in, not to m_drawings, and the rows
// catch up when the listener calls follow(). The updater captures symbol and change by value, so
// it does not depend on the sheet being alive.
void DrawSheet::store(DrawingsChange change) {
    m_scope.notifier(prefsProvider)
        .updateChart([symbol = m_symbol, change](const Json& chart) -> std::optional<Json> {
            try {
                return withDrawingsChanged(chart, symbol, change);
            } catch (const DrawingLimitError&) {
                return std::nullopt;  // only ever fewer drawings from here
            }
        });
}

// Matches on the id and not on the row's place, so a list that has changed meanwhile does not lose
// the wrong drawing. An id that is already gone removes nothing.
void DrawSheet::remove(const QString& id) {
    store([id](std::vector<Drawing>& drawings) {
        std::erase_if(drawings, [&id](const Drawing& d) { return d.id() == id; });
    });
}

QCoro::Task<> DrawSheet::removeAll() {
    // The sheet may be destroyed while the question is open. The QPointer then turns null, which
    // is checked after co_await and before store() touches a member.
    QPointer<DrawSheet> self(this);
    QCoro::Task<bool> asking =
        confirmSheet(this, QStringLiteral("This can't be undone."), QStringLiteral("Remove all"),
                     QStringLiteral("Remove all drawings on ") + m_symbol + QLatin1Char('?'), true);
    const bool yes = co_await std::move(asking);
    if (!self || !yes) co_return;
    store([](std::vector<Drawing>& drawings) { drawings.clear(); });
}

// Without a scope around the context there are no preferences to read, and no sheet opens.
void showDrawSheet(QWidget* context, const QString& symbol, int digits,
                   std::function<void(DrawTool)> onPick) {
    Scope* scope = findScope(context);
    if (!scope) return;
    const SheetBuilder<bool> builder = [scope, symbol, digits,
                                        onPick = std::move(onPick)](const SheetRef<bool>& ref) {
        // The order counts: copy, close, run. After the close this lambda's captures may be gone,
        // so from there on the code uses the local copy and the tool parameter. An empty onPick
        // still closes the sheet.
        auto pick = [ref, onPick](DrawTool tool) {
            const auto run = onPick;  // the sheet and this action go when it closes
            ref.close(true);
            if (run) run(tool);
        };
        return new DrawSheet(*scope, symbol, digits, pick);
    };
    showOvSheet<bool>(context, builder);
}

// ---- the note sheet

DrawingNoteSheet::DrawingNoteSheet(const QString& text, std::function<void(const QString&)> onSave,
                                   QWidget* parent)
    : QWidget(parent), m_onSave(std::move(onSave)) {
    setObjectName(QStringLiteral("DrawingNoteSheet"));
    const SheetScaffold frame = sheetScaffold(this, QStringLiteral("Text note"));
    QVBoxLayout* body = frame.addBody(8, 0);
    m_field = new QLineEdit;
    m_field->setObjectName(QStringLiteral("noteField"));
    // A longer note stored elsewhere opens whole and may only shrink until it fits.
    m_field->setMaxLength(std::max(kMaxLength, int(text.size())));
    // The limit has to be raised before this line, because QLineEdit cuts off text that is longer
    // than its limit.
    m_field->setText(text);
    // Lowers the limit along with the text. If kMaxLength were 40, a note of 50 would open with a
    // limit of 50; cut to 45, it could not grow past 45 again, and from 40 down the limit stays at
    // 40. The new limit is at least the current length, so setMaxLength cuts nothing here.
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString& now) {
        if (m_field->maxLength() > kMaxLength)
            m_field->setMaxLength(std::max(kMaxLength, int(now.size())));
    });
    QFont font = m_field->font();
    // QFont takes whole pixels, so the style's size is rounded.
    font.setPixelSize(int(std::lround(text::emphasis(OvContext::colors().text).size)));
    m_field->setFont(font);
    body->addWidget(ovInput(m_field, {QString(), QStringLiteral("Label")}));
    m_counter = label({}, [](const OvColors& c) { return text::detail(c.muted); });
    m_counter->setObjectName(QStringLiteral("noteCounter"));
    m_counter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    body->addSpacing(4);
    body->addWidget(m_counter);
    // The text was set before this is connected, so the counter needs one call by hand to show the
    // opening length.
    auto count = [this] { m_counter->setText(counterText()); };
    connect(m_field, &QLineEdit::textChanged, this, count);
    count();
    connect(m_field, &QLineEdit::returnPressed, this, [this] { save(); });
    body->addSpacing(8);
    auto* button = new OvButton(
        QStringLiteral("Save note"), [this] { save(); }, BtnKind::primary, this);
    button->setObjectName(QStringLiteral("saveNote"));
    body->addWidget(button);
}

// Counts against kMaxLength even while the field allows more, so with a limit of 40 an overlong
// note can read 50/40.
QString DrawingNoteSheet::counterText() const {
    return QString::number(m_field->text().size()) + QLatin1Char('/') + QString::number(kMaxLength);
}

// Reached from both the Return key and the button. It hands over the text as it stands, empty
// included, and leaves closing the sheet to the callback.
void DrawingNoteSheet::save() {
    if (m_onSave) m_onSave(m_field->text());
}

// text is taken by value because a reference parameter may dangle once a coroutine suspends.
// Saving closes the sheet with the field's text, which becomes the result awaited here.
QCoro::Task<std::optional<QString>> askDrawingNote(QWidget* context, QString text) {
    const SheetBuilder<QString> builder = [text](const SheetRef<QString>& ref) {
        auto* note = new DrawingNoteSheet(text, [ref](const QString& note) { ref.close(note); });
        // The focus is requested through the sheet because the field is not on screen yet while
        // the builder runs. sheet() can be null, and then the note opens without it.
        if (OvSheet* shown = ref.sheet()) shown->focusWhenShown(note->field());
        return note;
    };
    QCoro::Task<std::optional<QString>> asking = showOvSheet<QString>(context, builder);
    co_return co_await std::move(asking);
}

}  // namespace ov
