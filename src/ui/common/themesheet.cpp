/*
 * Draws the theme picker and keeps it in step with the current choice. The constructor builds the
 * cards and rows once, and a tap only passes an id or scheme key to ThemeChoices. The `changed`
 * signal then leads to refresh(), which recolours the cards and rows and moves the selection
 * marks, so no tap handler touches a card's look. Object names tie the parts together: the
 * built-in cards and scheme rows carry their id or key there, and refresh() and the lookup methods
 * read it back. Holding the custom card or tapping the create card opens the custom theme editor
 * as a further sheet.
 */
#include "ui/common/themesheet.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include <cmath>

#include "ui/common/customthemeeditor.h"
#include "ui/common/longpress.h"
#include "ui/common/ovcontext.h"
#include "ui/common/ovlabel.h"
#include "ui/common/ovpaint.h"
#include "ui/common/ovsheet.h"
#include "ui/common/ovtappable.h"
#include "ui/common/scrollingsheet.h"
#include "ui/common/sheetheader.h"
#include "ui/common/textroles.h"

namespace ov {

namespace {

constexpr qreal kCardAspect = 1.45;  // width to height

// Bars standing on a common base line, from `left` to the right, `gap` apart.
void paintBars(QPainter& painter, qreal left, qreal base, qreal width, qreal gap,
               const QList<int>& heights, const QList<QColor>& colours) {
    // Each height needs a colour at the same index, as only the heights set the count. With width
    // 7 and gap 4 the bars start 0, 11, 22, 33 and 44 to the right of `left`.
    for (int i = 0; i < heights.size(); ++i) {
        const QRectF bar(left + i * (width + gap), base - heights[i], width, heights[i]);
        painter.fillRect(bar, colours[i]);
    }
}

// A card's focus ring: inside its 2-wide accent border when selected, as on the light themes
// the ring has the border's own colour.
void paintCardFocus(QPainter& painter, const QRectF& box, bool selected) {
    // The inset of 4 clears the 2-wide border, and the corner radius shrinks with it, 12 - 4 = 8,
    // so the ring follows the card's corners.
    if (selected)
        paintFocusRing(painter, box.adjusted(4, 4, -4, -4), 8);
    else
        paintFocusRing(painter, box, 12);
}

}  // namespace

// A small preview of one theme, painted in that theme's own colours while its border follows the
// app's current theme. A tap selects; the optional second action runs on a hold or on a
// context-menu event, both through runLongPress().
class ThemeCard : public OvTappable {
public:
    ThemeCard(QWidget* parent) : OvTappable(true, parent), m_hold(this, [this] { longPressed(); }) {
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    // Called on each refresh, also when only the candle colours changed. The painted label comes
    // from m_theme, while the button text and accessible name are kept equal to it for other
    // readers.
    void setTheme(const OvTheme& theme) {
        m_theme = theme;
        setText(theme.label);
        setAccessibleName(theme.label + QStringLiteral(" theme"));
        update();
    }
    const OvTheme& shownTheme() const { return m_theme; }
    void setHint(const QString& hint) { m_hint = hint; }
    void setOnLongPress(std::function<void()> action) { m_onLongPress = std::move(action); }

    bool hasHeightForWidth() const override { return true; }
    // Keeps the card's proportions at whatever width the grid column gets: 200 wide gives 200 /
    // 1.45 = 137.9, so 138 high.
    int heightForWidth(int width) const override { return int(std::round(width / kCardAspect)); }
    QSize sizeHint() const override { return QSize(200, heightForWidth(200)); }
    QSize minimumSizeHint() const override { return QSize(120, heightForWidth(120)); }

protected:
    void paintEvent(QPaintEvent*) override {
        const OvColors& app = OvContext::colors();
        const OvColors& own = m_theme.colors;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = rect();
        // The fill belongs to the previewed theme, but the border is the app's, so the selection
        // mark looks the same around every card whatever colours it previews.
        paintBox(painter, box, 12, own.background, isSelected() ? app.accent : app.line,
                 isSelected() ? 2 : 1);

        const qreal pad = 14;
        const QRectF inner = box.adjusted(pad, pad, -pad, -pad);
        // Five bars on one base line and the accent dot at the right.
        const qreal base = inner.top() + 40;
        // The tallest bar is 40, the same as the base line's distance from the inner top, so it
        // just reaches that edge. The five bars take 5 * 7 + 4 * 4 = 51 pixels of width.
        paintBars(painter, inner.left(), base, 7, 4, {26, 18, 34, 22, 40},
                  {own.up, own.down, own.up, own.down, own.up});
        painter.setPen(Qt::NoPen);
        painter.setBrush(own.accent);
        painter.drawEllipse(QRectF(inner.right() - 12, inner.top(), 12, 12));

        const OvText label = text::bodyStrong(own.text);
        const OvText hint = text::mini(own.text2);
        const qreal labelHeight = QFontMetricsF(label.font).height();
        const qreal hintHeight = m_hint.isEmpty() ? 0 : QFontMetricsF(hint.font).height();
        // The text is stacked up from the bottom edge. Without a hint its height is 0, so the
        // label alone sits at the bottom.
        const qreal textTop = inner.bottom() - labelHeight - hintHeight;
        // An 18-wide check mark plus a gap of 6; the text gives up this width only while the card
        // is selected.
        const qreal checkRoom = isSelected() ? 18 + 6 : 0;
        drawTextLine(painter, QRectF(inner.left(), textTop, inner.width() - checkRoom, labelHeight),
                     Qt::AlignLeft | Qt::AlignVCenter, label, m_theme.label);
        if (!m_hint.isEmpty())
            drawTextLine(
                painter,
                QRectF(inner.left(), textTop + labelHeight, inner.width() - checkRoom, hintHeight),
                Qt::AlignLeft | Qt::AlignVCenter, hint, m_hint);
        // The mark is centred on the text block: up from the bottom by half the text height, then
        // by 9, half of its own 18.
        if (isSelected())
            paintCheckMark(painter,
                           QRectF(inner.right() - 18,
                                  inner.bottom() - (labelHeight + hintHeight) / 2 - 9, 18, 18),
                           own.accent);
        if (showsFocusRing()) paintCardFocus(painter, box, isSelected());
    }

    void mousePressEvent(QMouseEvent* event) override {
        OvTappable::mousePressEvent(event);
        // The hold timer starts only for the left button and only when there is an action to run,
        // so built-in cards, which set none, react to taps alone.
        if (event->button() == Qt::LeftButton && m_onLongPress) m_hold.start();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Stopped before the base class handles the release, so a short press cannot turn into a
        // hold while or after its tap runs.
        m_hold.stop();
        OvTappable::mouseReleaseEvent(event);
    }
    // The desktop's form of holding: the context-menu click or key.
    void contextMenuEvent(QContextMenuEvent* event) override {
        if (!m_onLongPress) return OvTappable::contextMenuEvent(event);
        // Accepting keeps the event from travelling on to the parent widget.
        event->accept();
        runLongPress();
    }

private:
    void longPressed() {
        // The press becomes a hold: the release that follows is not a tap.
        setDown(false);
        runLongPress();
    }
    void runLongPress() {
        // Runs a copy, so the callable stays alive even if the action replaces m_onLongPress or
        // the card goes away meanwhile.
        const auto action = m_onLongPress;
        if (action) action();
    }

    OvTheme m_theme;
    QString m_hint;
    std::function<void()> m_onLongPress;
    LongPress m_hold;
};

// The card that leads to the editor, drawn in the app's colours as it previews no theme. It cannot
// be selected; whether it offers creating or editing is set from outside through setEditing().
class CreateCard : public OvTappable {
public:
    explicit CreateCard(QWidget* parent) : OvTappable(false, parent) {
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    // The label is stored as the button text, which paintEvent() draws; m_editing is kept beside
    // it to choose between the edit and plus icons.
    void setEditing(bool editing) {
        m_editing = editing;
        const QString label =
            editing ? QStringLiteral("Edit my theme") : QStringLiteral("Create a theme");
        setText(label);
        setAccessibleName(label);
        update();
    }
    bool editing() const { return m_editing; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return int(std::round(width / kCardAspect)); }
    QSize sizeHint() const override { return QSize(200, heightForWidth(200)); }
    QSize minimumSizeHint() const override { return QSize(120, heightForWidth(120)); }

protected:
    void paintEvent(QPaintEvent*) override {
        const OvColors& c = OvContext::colors();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = rect();
        paintBox(painter, box, 12, c.surface, c.line);
        const OvText label = text::bodyStrong(c.text);
        const qreal labelHeight = QFontMetricsF(label.font).height();
        const qreal gap = 8;
        // Centres icon, gap and label as one block. With a label 18 high the block is 26 + 8 + 18
        // = 52, so it starts 26 above the middle.
        const qreal top = box.center().y() - (26 + gap + labelHeight) / 2;
        const QRectF icon(box.center().x() - 13, top, 26, 26);
        if (m_editing)
            paintEditIcon(painter, icon, c.accent);
        else
            paintPlusIcon(painter, icon, c.accent);
        drawTextLine(painter, QRectF(box.left() + 8, top + 26 + gap, box.width() - 16, labelHeight),
                     Qt::AlignCenter, label, text());
        if (showsFocusRing()) paintFocusRing(painter, box, 12);
    }

private:
    bool m_editing = false;
};

namespace {

// Plain character pointers let the table below be constexpr; SchemeRow and the sheet convert them
// to QString.
struct Scheme {
    const char* key;
    const char* title;
    const char* subtitle;
};

// The rows appear in this order. Each key is used unchanged as the row's object name, as the
// argument of setMarket() and withMarketScheme(), and in the comparison with the current market,
// so a changed key must match in all of these.
constexpr Scheme kSchemes[] = {
    {"standard", "Standard", "Green up, red down"},
    {"colorblind", "Colour-blind friendly", "Blue up, orange down"},
    {"asia", "Asian markets", "Red up, green down"},
};

// One candle-colour scheme to choose from. Its frame and text use the app's colours; only the
// sample bars use the colours handed to setPreview(), which the sheet works out for the chosen
// theme.
class SchemeRow : public OvTappable {
public:
    SchemeRow(const Scheme& scheme, QWidget* parent)
        : OvTappable(true, parent)
        , m_title(QString::fromUtf8(scheme.title))
        , m_subtitle(QString::fromUtf8(scheme.subtitle)) {
        setText(m_title);
        setAccessibleName(m_title);
        setAccessibleDescription(m_subtitle);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(68);
    }

    void setPreview(const OvColors& colours) {
        m_preview = colours;
        update();
    }
    const OvColors& preview() const { return m_preview; }

protected:
    void paintEvent(QPaintEvent*) override {
        const OvColors& c = OvContext::colors();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = rect();
        paintBox(painter, box, 12, c.surface, isSelected() ? c.accent : c.hairline,
                 isSelected() ? 2 : 1);

        const qreal pad = 16;
        const qreal base = box.center().y() + 15;
        paintBars(painter, pad, base, 8, 4, {22, 14, 30, 18},
                  {m_preview.up, m_preview.down, m_preview.up, m_preview.down});
        // Left padding, four bars of 8, three gaps of 4 and a space of 16: 16 + 32 + 12 + 16 = 76.
        const qreal textLeft = pad + 4 * 8 + 3 * 4 + 16;
        const OvText title = text::leadStrong(c.text);
        const OvText subtitle = text::footnote(c.text2);
        const qreal titleHeight = QFontMetricsF(title.font).height();
        const qreal subtitleHeight = QFontMetricsF(subtitle.font).height();
        const qreal top = box.center().y() - (titleHeight + subtitleHeight + 2) / 2;
        // A selected row also keeps 28 free for the check mark and its gap. In a row 400 wide the
        // text gets 400 - 76 - 16 - 28 = 280, or 308 when not selected.
        const qreal textWidth = box.width() - textLeft - pad - (isSelected() ? 20 + 8 : 0);
        drawTextLine(painter, QRectF(textLeft, top, textWidth, titleHeight),
                     Qt::AlignLeft | Qt::AlignVCenter, title, m_title);
        drawTextLine(painter, QRectF(textLeft, top + titleHeight + 2, textWidth, subtitleHeight),
                     Qt::AlignLeft | Qt::AlignVCenter, subtitle, m_subtitle);
        if (isSelected())
            paintCheckMark(painter, QRectF(box.right() - pad - 20, box.center().y() - 10, 20, 20),
                           c.accent);
        if (showsFocusRing()) paintCardFocus(painter, box, isSelected());
    }

private:
    QString m_title;
    QString m_subtitle;
    OvColors m_preview;
};

QGridLayout* cardGrid() {
    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(12);
    // Equal stretch shares the width evenly between the two columns, so the cards match in size.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    return grid;
}

void addToGrid(QGridLayout* grid, QWidget* card) {
    // The count before adding gives the next cell, row by row: 0, 1 and 2 go to (0, 0), (0, 1) and
    // (1, 0). This holds only while cards are added in sequence and none is removed.
    const int n = grid->count();
    grid->addWidget(card, n / 2, n % 2);
}

}  // namespace

// Builds every card and row first, without themes or selection. The closing refresh() fills them
// in and needs m_custom, m_create and m_ownGrid set, so it must stay at the end.
ThemeSheet::ThemeSheet(ThemeChoices* choices, QWidget* parent)
    : ScrollingSheet(QStringLiteral("Theme"), parent), m_choices(choices) {
    QVBoxLayout* column = this->column();

    auto section = [&](const QString& title) {
        column->addSpacing(8);
        column->addWidget(sheetCaption(title, m_column));
    };

    auto addThemeCards = [&](Brightness brightness) {
        QGridLayout* grid = cardGrid();
        for (const OvTheme& theme : builtInThemes()) {
            // Each call walks all built-in themes and keeps those of one brightness, so a theme
            // lands in its section by its own brightness value and in the list's order.
            if (theme.brightness != brightness) continue;
            auto* card = new ThemeCard(m_column);
            card->setObjectName(theme.id);
            // The tap handler outlives this loop, so it captures a copy of the id and not the
            // loop's reference.
            const QString id = theme.id;
            card->setOnTap([this, id] {
                // m_choices is a QPointer and turns null when the choices are destroyed; a tap on
                // a sheet still open then does nothing.
                if (m_choices) m_choices->setTheme(id);
            });
            addToGrid(grid, card);
            m_builtIn.append(card);
        }
        column->addLayout(grid);
    };

    section(QStringLiteral("DARK"));
    addThemeCards(Brightness::dark);
    section(QStringLiteral("LIGHT"));
    addThemeCards(Brightness::light);

    section(QStringLiteral("YOUR OWN"));
    QGridLayout* own = cardGrid();
    // Created even when there is no custom theme, so that refresh() can simply show or hide it as
    // one is added or removed.
    auto* custom = new ThemeCard(m_column);
    custom->setObjectName(QStringLiteral("custom"));
    custom->setHint(QStringLiteral("Hold to edit"));
    custom->setOnTap([this] {
        if (m_choices) m_choices->setTheme(QStringLiteral("custom"));
    });
    custom->setOnLongPress([this] {
        // The description is a reference into the temporary returned by current(). That temporary
        // lives until openEditor() returns, and openEditor() takes its own copy.
        if (m_choices) openEditor(m_choices->current().custom());
    });
    m_custom = custom;
    auto* create = new CreateCard(m_column);
    create->setOnTap([this] {
        if (!m_choices) return;
        const ThemeChoice now = m_choices->current();
        // Looks at the stored description and not at the chosen id, so an existing custom theme is
        // edited even while a built-in one is in use. Otherwise the editor starts from an empty
        // map.
        openEditor(now.hasCustomTheme() ? now.custom() : Json::object());
    });
    m_create = create;
    m_ownGrid = own;
    column->addLayout(own);

    section(QStringLiteral("CANDLE COLOURS"));
    for (const Scheme& scheme : kSchemes) {
        auto* row = new SchemeRow(scheme, m_column);
        const QString key = QString::fromUtf8(scheme.key);
        row->setObjectName(key);
        row->setOnTap([this, key] {
            if (m_choices) m_choices->setMarket(key);
        });
        column->addWidget(row);
        m_schemes.append(row);
    }

    column->addSpacing(6);
    auto* note = new OvLabel(
        QStringLiteral("Themes and candle colours are saved to your account, so every device you "
                       "sign in on looks the same."),
        [](const OvColors& c) { return text::note(c.text2); }, m_column);
    note->setWordWrap(true);
    column->addWidget(note);
    column->addStretch(1);

    finishColumn();

    // With `this` as context the connection ends when either the sheet or the choices are
    // destroyed.
    if (m_choices) connect(m_choices, &ThemeChoices::changed, this, [this] { refresh(); });
    refresh();
}

// Brings every card and row in line with the current choice. It can run any number of times, as it
// works from the choices and not from what is shown; without choices it shows the default look.
void ThemeSheet::refresh() {
    const ThemeChoice now = m_choices ? m_choices->current() : ThemeChoice();
    for (QAbstractButton* button : std::as_const(m_builtIn)) {
        auto* card = static_cast<ThemeCard*>(button);
        // Fetched afresh by id, so the market scheme is applied to the plain theme and not on top
        // of the colours left by an earlier scheme.
        const OvTheme theme = themeFor(card->objectName());
        card->setTheme(withMarketScheme(theme, now.market()));
        card->setSelected(theme.id == now.theme());
    }
    const bool hasCustom = now.hasCustomTheme();
    // Without a custom theme the card keeps whatever it last showed, which does not matter as it
    // is hidden just below.
    if (hasCustom) m_custom->setTheme(withMarketScheme(customTheme(now.custom()), now.market()));
    m_custom->setSelected(now.theme() == QLatin1String("custom"));
    m_custom->setVisible(hasCustom);
    // The create card comes right after the custom card, or first when there is none.
    m_ownGrid->removeWidget(m_custom);
    // Both cards leave the grid before either is placed, because the create card changes cells:
    // (0, 1) beside a custom theme, (0, 0) alone. On the first run neither is in the grid yet and
    // removing them has no effect.
    m_ownGrid->removeWidget(m_create);
    if (hasCustom) m_ownGrid->addWidget(m_custom, 0, 0);
    m_ownGrid->addWidget(m_create, 0, hasCustom ? 1 : 0);
    m_create->setEditing(hasCustom);

    // The sample bars show what each scheme would do to the theme now in use, so they must be
    // redone when the theme changes, not only when the scheme does.
    const OvTheme shown = now.baseTheme();
    for (QAbstractButton* button : std::as_const(m_schemes)) {
        auto* row = static_cast<SchemeRow*>(button);
        row->setPreview(withMarketScheme(shown, row->objectName()).colors);
        row->setSelected(row->objectName() == now.market());
    }
}

void ThemeSheet::openEditor(const Json& description) {
    // The builder captures values: a copy of the description, whose source may be a temporary, and
    // a guarded pointer that turns null if the choices go first.
    const Json start = description;
    const QPointer<ThemeChoices> choices = m_choices;
    const SheetBuilder<bool> builder = [start, choices](const SheetRef<bool>& sheet) {
        return new CustomThemeEditor(start, choices, [sheet] { sheet.close(true); });
    };
    // Nothing waits for the editor: the sheet refreshes from the choices when it saves.
    showOvSheet<bool>(this, builder);
}

// Gives null for an unknown id; the custom card is returned whether or not it is visible.
QAbstractButton* ThemeSheet::themeCard(const QString& id) const {
    if (id == QLatin1String("custom")) return m_custom;
    for (QAbstractButton* card : m_builtIn)
        if (card->objectName() == id) return card;
    return nullptr;
}

QAbstractButton* ThemeSheet::createCard() const {
    return m_create;
}

QAbstractButton* ThemeSheet::schemeRow(const QString& key) const {
    for (QAbstractButton* row : m_schemes)
        if (row->objectName() == key) return row;
    return nullptr;
}

QSize ThemeSheet::sizeHint() const {
    // The text wraps, so the content's height depends on the width and is measured for a given
    // one.
    return QSize(OvSheet::kMaxWidth, contentHeight(OvSheet::kMaxWidth - 2));
}

QSize ThemeSheet::minimumSizeHint() const {
    // Header plus 120 pixels, independent of the content's full height, so the sheet may become
    // shorter than its content.
    return QSize(200, m_header->sizeHint().height() + 120);
}

QCoro::Task<void> showThemeSheet(QWidget* context, ThemeChoices* choices) {
    const SheetBuilder<bool> builder = [choices](const SheetRef<bool>&) {
        return new ThemeSheet(choices);
    };
    // The builder is a local of the coroutine and stays alive until the sheet closes; the bool
    // result is dropped.
    co_await showOvSheet<bool>(context, builder);
}

}  // namespace ov
