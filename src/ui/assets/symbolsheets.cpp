/*
 * Builds the two symbol sheets as plain widgets that combine child rows with hand-painted parts.
 * The actions sheet is a snapshot: its constructor turns the quote and two flags into rows, each
 * holding one of the callbacks passed in, and nothing updates them later. The details sheet is
 * live: its constructor listens to the quote and account providers, and either change runs
 * refresh(), which rereads both, has symbolTerms() work out the figures and pushes them into the
 * labels and the painted rows. When the instrument is not among the quotes, refresh() swaps the
 * whole body for a note.
 */
#include "ui/assets/symbolsheets.h"

#include <QPainter>
#include <QVBoxLayout>

#include "core/formats.h"
#include "state/live.h"
#include "ui/common/emptynote.h"
#include "ui/common/metrics.h"
#include "ui/common/ovbutton.h"
#include "ui/common/ovcontext.h"
#include "ui/common/ovicon.h"
#include "ui/common/oviconbutton.h"
#include "ui/common/ovlabel.h"
#include "ui/common/ovpaint.h"
#include "ui/common/ovtappable.h"
#include "ui/common/textroles.h"

namespace ov {

namespace {

// Height of the band SymbolActions::paintEvent() draws by hand. The layout's top margin adds 8 to
// it, so the first row starts at y = 84; anything painted in the band has to end above 76, where
// the hairline lies.
constexpr int kActionsHeader = 76;
constexpr int kActionRow = 64;
constexpr int kTermRow = 40;

// Kept an aggregate so that the rows can be written as brace lists; accent comes last with a
// default, so a list of three values means a row in the ordinary text colour.
struct ActionLook {
    OvIcon icon = OvIcon::chart;
    QString title;
    QString subtitle;
    bool accent = false;
};

}  // namespace

// The rows of the terms, painted.
class TermRows : public QWidget {
public:
    // The fixed vertical policy makes the layout take the height from sizeHint() as it is, so the
    // widget is exactly as tall as its rows.
    explicit TermRows(QWidget* parent) : QWidget(parent) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        repaintOnThemeChange(this);
    }
    // Both calls are needed: updateGeometry() because the height depends on the number of rows,
    // update() because new values with the same count leave the geometry unchanged and would
    // otherwise not be painted.
    void setRows(QList<TermRow> rows) {
        m_rows = std::move(rows);
        updateGeometry();
        update();
    }
    // 13 rows give 520 pixels and a 14th, the category, makes it 560. The width of 320 is a hint
    // that the expanding policy lets the layout exceed.
    QSize sizeHint() const override { return QSize(320, int(m_rows.size()) * kTermRow); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const OvColors& c = OvContext::colors();
        for (int i = 0; i < m_rows.size(); ++i) {
            const TermRow& row = m_rows[i];
            const QRectF r(0, i * kTermRow, width(), kTermRow);
            // The label box covers the left half and the value box the right two thirds. At a
            // width of 360 they span 0 to 180 and 120 to 360, so a long value can reach into the
            // room a short label leaves free.
            drawTextLine(p, r.adjusted(0, 0, -width() / 2.0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                         text::label(c.text2), row.label);
            // A row without its own colour takes the theme's text colour at the moment of
            // painting.
            drawTextLine(p, r.adjusted(width() / 3.0, 0, 0, 0), Qt::AlignRight | Qt::AlignVCenter,
                         text::leadStrong(row.colour.value_or(c.text)), row.value);
            // QRectF::bottom() is top plus height, unlike QRect's, so subtracting 1 puts the line
            // on the last pixel of this row and not on the next one.
            p.fillRect(QRectF(0, r.bottom() - 1, width(), 1), c.hairline);
        }
    }

private:
    QList<TermRow> m_rows;
};

namespace {

// A rounded box on the paused colour's background around a note.
class NoticeBox : public QWidget {
public:
    explicit NoticeBox(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The fill has an alpha of 31 out of 255, so the sheet's own background shows through it.
        paintBox(p, rect(), 10, kPausedBackground, Qt::transparent);
    }
};

}  // namespace

class SymbolActionRow : public OvTappable {
public:
    // The look is moved into m_look first, so the title has to be read from the member from here
    // on. paintEvent() draws the title itself without calling the base class; the text and
    // accessible name set here serve whoever asks the widget for them.
    SymbolActionRow(ActionLook look, std::function<void()> onTap, QWidget* parent)
        : OvTappable(false, parent), m_look(std::move(look)) {
        setOnTap(std::move(onTap));
        setText(m_look.title);
        setAccessibleName(m_look.title);
        setFixedHeight(kActionRow);
        setCursor(Qt::PointingHandCursor);
        repaintOnThemeChange(this);
    }
    const QString& title() const { return m_look.title; }

protected:
    // Everything is placed from the two edges, and the text gets what is left between them. At a
    // width of 360 the icon spans 20 to 42, the text 58 to 312 and the chevron 322 to 338. Title
    // and subtitle are stacked from 12 to 34 and from 34 to 52 inside the 64 pixel row.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const OvColors& c = OvContext::colors();
        if (underMouse()) p.fillRect(rect(), withOpacity(c.raised, 0.5));
        const QColor main = m_look.accent ? c.accent : c.text;
        const QRectF icon(20, (height() - 22) / 2.0, 22, 22);
        paintOvIcon(p, icon, m_look.icon, main);
        const qreal x = icon.right() + 16;
        const qreal w = width() - x - 48;
        drawTextLine(p, QRectF(x, 12, w, 22), Qt::AlignLeft | Qt::AlignVCenter, ov(main, 15.5, 600),
                     m_look.title);
        drawTextLine(p, QRectF(x, 34, w, 18), Qt::AlignLeft | Qt::AlignVCenter, text::note(c.text2),
                     m_look.subtitle);
        paintOvIcon(p, QRectF(width() - 38, (height() - 16) / 2.0, 16, 16),
                    OvIcon::chevronRightMarket, c.muted);
        // The ring is inset by 2 pixels so that its stroke is not clipped at the widget's edge.
        if (showsFocusRing()) paintFocusRing(p, QRectF(rect()).adjusted(2, 2, -2, -2), 8);
    }
    // The hover fill depends on underMouse(), which is read while painting, so entering and
    // leaving both have to ask for a repaint. update() merely schedules it, which is why it can
    // come before the base call.
    void enterEvent(QEnterEvent* e) override {
        update();
        OvTappable::enterEvent(e);
    }
    void leaveEvent(QEvent* e) override {
        update();
        OvTappable::leaveEvent(e);
    }

private:
    ActionLook m_look;
};

// The quote is copied into m_quote, so the header goes on showing the prices from the moment the
// sheet was built, and the two flags are used up here to choose the wording of the last two rows.
SymbolActions::SymbolActions(const Quote& quote, bool isFavourite, bool isHidden,
                             std::function<void()> onChart, std::function<void()> onDetails,
                             std::function<void()> onFavourite, std::function<void()> onHide,
                             QWidget* parent)
    : QWidget(parent), m_quote(quote) {
    setObjectName(QStringLiteral("SymbolActions"));
    repaintOnThemeChange(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, kActionsHeader + 8, 0, 16);
    column->setSpacing(0);
    // The order here is the order on screen and in titles(). The favourite and hide rows show what
    // a tap will do and not the present state: a symbol that is already a favourite gets "Remove
    // from favourites" with the filled star in the accent colour.
    const QList<std::pair<ActionLook, std::function<void()>>> rows = {
        {{OvIcon::chart, QStringLiteral("View chart"),
          QStringLiteral("Open ") + quote.symbol + QStringLiteral(" on the Chart tab")},
         std::move(onChart)},
        {{OvIcon::info, QStringLiteral("Symbol details"),
          QStringLiteral("Contract, costs, margin and your trading terms")},
         std::move(onDetails)},
        {isFavourite ? ActionLook{OvIcon::starFilled, QStringLiteral("Remove from favourites"),
                                  QStringLiteral("Take it off your Favourites list"), true}
                     : ActionLook{OvIcon::star, QStringLiteral("Add to favourites"),
                                  QStringLiteral("Keep it on your Favourites list")},
         std::move(onFavourite)},
        {isHidden ? ActionLook{OvIcon::eye, QStringLiteral("Show in list"),
                               QStringLiteral("Bring it back to every list")}
                  : ActionLook{OvIcon::eyeOff, QStringLiteral("Hide from list"),
                               QStringLiteral("Hidden symbols stay findable by search")},
         std::move(onHide)},
    };
    for (const auto& [look, action] : rows) {
        auto* row = new SymbolActionRow(look, action, this);
        // m_rows does not own the rows; they are children of this widget, which deletes them. The
        // list keeps them in display order for titles().
        m_rows << row;
        column->addWidget(row);
    }
}

QStringList SymbolActions::titles() const {
    QStringList out;
    for (SymbolActionRow* r : m_rows) out << r->title();
    return out;
}

// Paints just the band above the rows, which are child widgets and draw themselves.
void SymbolActions::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const OvColors& c = OvContext::colors();
    // A drag handle, then the symbol and its prices.
    paintBox(p, QRectF((width() - 36) / 2.0, 10, 36, 4), 2, c.line, Qt::transparent);
    // Prices take a fixed 150 pixels at the right and the symbol gets the rest. At a width of 360,
    // right is 340, the prices span 190 to 340 and the symbol 20 to 182, leaving a gap of 8.
    const qreal right = width() - 20;
    const qreal priceW = 150;
    drawTextLine(p, QRectF(20, 24, right - priceW - 28, 28), Qt::AlignLeft | Qt::AlignVCenter,
                 text::figureBold(c.text), m_quote.symbol);
    if (!m_quote.description.isEmpty())
        drawTextLine(p, QRectF(20, 52, right - priceW - 28, 18), Qt::AlignLeft | Qt::AlignVCenter,
                     text::body(c.text2), m_quote.description);
    drawTextLine(p, QRectF(right - priceW, 26, priceW, 20), Qt::AlignRight | Qt::AlignVCenter,
                 text::bodyStrong(c.down),
                 QStringLiteral("BID  ") + fmtPrice(m_quote.bid, m_quote.digits));
    drawTextLine(p, QRectF(right - priceW, 48, priceW, 20), Qt::AlignRight | Qt::AlignVCenter,
                 text::bodyStrong(c.up),
                 QStringLiteral("ASK  ") + fmtPrice(m_quote.ask, m_quote.digits));
    p.fillRect(QRectF(0, kActionsHeader, width(), 1), c.hairline);
}

// Builds both faces of the sheet once, with empty labels; refresh() later fills them and shows one
// of the two. The scope is held by reference and read on each refresh, so it has to outlive this
// widget.
SymbolDetails::SymbolDetails(Scope& scope, qint64 instrumentId, std::function<void()> onChart,
                             QWidget* parent)
    : QWidget(parent), m_scope(scope), m_id(instrumentId) {
    setObjectName(QStringLiteral("SymbolDetails"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(kSheetSide, 20, kSheetSide, 20);
    outer->setSpacing(0);

    m_missing = new QWidget(this);
    auto* missing = new QVBoxLayout(m_missing);
    missing->setContentsMargins(0, 0, 0, 0);
    // The note is created without a parent; adding it to the layout installed on m_missing makes
    // it that widget's child, which then owns it.
    missing->addWidget(new EmptyNote(QStringLiteral("This symbol is not available right now.")));
    m_missing->setFixedHeight(160);
    outer->addWidget(m_missing);

    m_body = new QWidget(this);
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_symbol = new OvLabel(
        {}, [](const OvColors& c) { return text::figureBold(c.text); }, m_body);
    column->addWidget(m_symbol);
    m_description = new OvLabel(
        {}, [](const OvColors& c) { return text::body(c.text2); }, m_body);
    column->addWidget(m_description);
    column->addSpacing(6);
    column->addWidget(new OvLabel(
        QStringLiteral("Your terms on this account. Prices update live."),
        [](const OvColors& c) { return text::note(c.text2); }, m_body));
    column->addSpacing(8);
    m_rows = new TermRows(m_body);
    column->addWidget(m_rows);
    column->addSpacing(12);
    // The box and its label are separate widgets so that hiding the box takes the padding and
    // background away together with the text.
    m_notice = new NoticeBox(m_body);
    auto* notice = new QVBoxLayout(m_notice);
    notice->setContentsMargins(12, 10, 12, 10);
    m_noticeText = new OvLabel(
        {}, [](const OvColors& c) { return text::body(c.text); }, m_notice);
    m_noticeText->setWordWrap(true);
    notice->addWidget(m_noticeText);
    column->addWidget(m_notice);
    column->addSpacing(12);
    m_footnote = new OvLabel(
        {}, [](const OvColors& c) { return text::caption(c.text2); }, m_body);
    m_footnote->setWordWrap(true);
    column->addWidget(m_footnote);
    column->addSpacing(16);
    m_chart =
        new OvButton(QStringLiteral("View chart"), std::move(onChart), BtnKind::primary, m_body);
    column->addWidget(m_chart);
    outer->addWidget(m_body);

    // The parameter is generic because the two providers deliver different types. The delivered
    // value is ignored and refresh() reads both sources again, so the terms come from one
    // consistent pass whichever of them changed.
    auto again = [this](const auto&) { refresh(); };
    m_quotes = m_scope.listen(quotesProvider, again);
    m_me = m_scope.listen(meProvider, again);
    // Fills the sheet during construction, so that terms() and the choice between note and body
    // are right before any change arrives.
    refresh();
}

// Can run any number of times, as it sets all the changing parts afresh. Quotes that have not
// arrived are treated as an empty list, which leads to the same note as an unknown instrument.
void SymbolDetails::refresh() {
    const QList<Quote> quotes = vo(m_scope.read(quotesProvider)).value_or(QList<Quote>());
    const std::optional<Quote> quote = quoteById(quotes, m_id);
    m_missing->setVisible(!quote);
    m_body->setVisible(bool(quote));
    if (!quote) {
        // terms() has to report nothing while the note is shown. The hidden labels keep their old
        // texts, which is harmless because the next pass with a quote overwrites them before
        // returning.
        m_terms.reset();
        updateGeometry();
        return;
    }
    const std::optional<Me> me = vo(m_scope.read(meProvider));
    // The whole quote list goes along because the margin and point value may need another symbol's
    // price to get to USD. Without account figures the leverage is passed as nothing, and
    // symbolTerms() falls back to 100.
    m_terms = symbolTerms(*quote, quotes, me ? me->leverage : std::nullopt, OvContext::colors());
    m_symbol->setText(m_terms->symbol);
    m_description->setText(m_terms->description);
    // Hidden when empty, since a visible label without text would still take up a line in the
    // column.
    m_description->setVisible(!m_terms->description.isEmpty());
    m_rows->setRows(m_terms->rows);
    m_noticeText->setText(m_terms->notice);
    m_notice->setVisible(!m_terms->notice.isEmpty());
    m_footnote->setText(m_terms->footnote);
    updateGeometry();
}

// With a layout installed, QWidget::sizeHint() returns the layout's hint, which leaves hidden
// widgets out. The height therefore follows the face that is shown, and refresh() calls
// updateGeometry() to have the parent ask again.
QSize SymbolDetails::sizeHint() const {
    return QWidget::sizeHint();
}

}  // namespace ov
