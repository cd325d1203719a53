/*
 * Lets the user put together a theme from a base, three colours and a name, and shows the result
 * live. The constructor reads the starting values from JSON and builds the column. After that,
 * each tap or keystroke updates its value and ends in changed(), which brings the chips, swatches,
 * counter, problem text, save button and preview into line. description() turns the values back
 * into JSON, and the preview, the colour check and save() all work from it, so what is shown,
 * checked and stored agree. Swatches and chips are matched by their text and object name.
 */
#include "ui/common/customthemeeditor.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include <cmath>

#include "core/theme/colours.h"
#include "ui/common/ovchip.h"
#include "ui/common/ovcontext.h"
#include "ui/common/ovinput.h"
#include "ui/common/ovlabel.h"
#include "ui/common/ovpaint.h"
#include "ui/common/ovtappable.h"
#include "ui/common/scrollingsheet.h"
#include "ui/common/sheetheader.h"
#include "ui/common/textroles.h"
#include "ui/common/toast.h"

namespace ov {

namespace {

constexpr int kSwatch = 36;
constexpr int kSwatchGap = 10;

// A description that is no object, a missing key and a value that is not a string all give the
// fallback, so the editor can open on any JSON. An empty string counts as a value and is kept.
QString textOr(const Json& description, const char* key, const char* fallback) {
    if (description.is_object()) {
        const auto it = description.find(key);
        if (it != description.end() && it->is_string())
            return QString::fromStdString(it->get<std::string>());
    }
    return QString::fromUtf8(fallback);
}

// Holds no colours of its own: it asks the editor for the theme at each paint, so update() is
// enough to show a change. The editor has to outlive it, which it does as its ancestor.
class Preview : public QWidget {
public:
    explicit Preview(const CustomThemeEditor* editor, QWidget* parent)
        : QWidget(parent), m_editor(editor) {
        setFixedHeight(120);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setAccessibleName(QStringLiteral("Preview"));
        repaintOnThemeChange(this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const OvColors shown = m_editor->previewTheme().colors;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = rect();
        // The fill comes from the theme being edited but the outline from the theme in use, so
        // that the box keeps its edge against the sheet around it.
        paintBox(painter, box, 12, shown.background, OvContext::colors().line);

        const qreal pad = 20;
        // The bars share this baseline, 22 above the bottom. With a height of 120 it lies at 98,
        // and the tallest bar, 70, reaches up to 28.
        const qreal base = box.bottom() - 22;
        const int heights[] = {40, 28, 56, 34, 70, 50, 30};
        const QColor colours[] = {shown.up, shown.down, shown.up,  shown.down,
                                  shown.up, shown.up,   shown.down};
        for (int i = 0; i < 7; ++i)
            painter.fillRect(QRectF(pad + i * (12 + 6), base - heights[i], 12, heights[i]),
                             colours[i]);

        const OvText label = text::bodyBold(shown.onAccent);
        // The button is as wide as its text plus 16 on either side, and is placed from the right
        // edge.
        const qreal w = textWidth(label, QStringLiteral("Button")) + 32;
        const QRectF button(box.right() - pad - w, box.center().y() - 19, w, 38);
        painter.setPen(Qt::NoPen);
        painter.setBrush(shown.accent);
        painter.drawRoundedRect(button, 10, 10);
        drawTextLine(painter, button, Qt::AlignCenter, label, QStringLiteral("Button"));
    }

private:
    const CustomThemeEditor* m_editor;
};

// The colour text is both what is painted and the key that select() and swatch() compare, so it is
// kept exactly as listed.
class Swatch : public OvTappable {
public:
    Swatch(const QString& colour, QWidget* parent) : OvTappable(true, parent), m_colour(colour) {
        setAccessibleName(QStringLiteral("Colour ") + colour);
        setFixedSize(kSwatch, kSwatch);
    }
    const QString& colour() const { return m_colour; }

protected:
    void paintEvent(QPaintEvent*) override {
        const OvColors& c = OvContext::colors();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal border = isSelected() ? 3 : 1;
        // A pen is centred on its path, so the circle shrinks by half the border to keep the
        // stroke inside the widget: 1.5 for the selected border of 3.
        const qreal inset = border / 2;
        painter.setPen(Qt::NoPen);
        // A text that is not a colour leaves the circle empty with just its border.
        painter.setBrush(parseHexColor(m_colour).value_or(QColor(Qt::transparent)));
        painter.drawEllipse(QRectF(rect()));
        painter.setPen(QPen(isSelected() ? c.text : c.line, border));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QRectF(rect()).adjusted(inset, inset, -inset, -inset));
        if (showsFocusRing()) {
            painter.setPen(QPen(c.accentText, 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75));
        }
    }

private:
    QString m_colour;
};

}  // namespace

// Circles in rows that wrap to the width.
class SwatchRow : public QWidget {
public:
    // The object name is the list's key, by which CustomThemeEditor::swatch() finds the row.
    SwatchRow(const QString& list, const QStringList& colours, QWidget* parent) : QWidget(parent) {
        setObjectName(list);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        for (const QString& colour : colours) m_swatches.append(new Swatch(colour, this));
    }

    const QList<Swatch*>& swatches() const { return m_swatches; }
    // Marks the swatch whose text equals the value exactly. A value outside the list leaves the
    // row without a mark.
    void select(const QString& value) {
        for (Swatch* s : std::as_const(m_swatches)) s->setSelected(s->colour() == value);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        // The gap is added to the width because the last circle in a row needs none after it: ten
        // circles fit in 450, as 460 / 46 = 10. At 400 only eight fit, so ten circles take two
        // rows and a height of 82. At least one stands in each row, however narrow it is.
        const int perRow = std::max(1, (width + kSwatchGap) / (kSwatch + kSwatchGap));
        const int rows = int((m_swatches.size() + perRow - 1) / perRow);
        return rows * kSwatch + std::max(0, rows - 1) * kSwatchGap;
    }
    QSize sizeHint() const override {
        const int w = int(m_swatches.size()) * (kSwatch + kSwatchGap);
        return QSize(w, kSwatch);
    }
    QSize minimumSizeHint() const override { return QSize(kSwatch, kSwatch); }

protected:
    void resizeEvent(QResizeEvent*) override {
        // Must stay the same sum as in heightForWidth(); otherwise the circles would wrap into
        // more or fewer rows than the height allows for.
        const int perRow = std::max(1, (width() + kSwatchGap) / (kSwatch + kSwatchGap));
        for (int i = 0; i < m_swatches.size(); ++i)
            m_swatches[i]->move((i % perRow) * (kSwatch + kSwatchGap),
                                (i / perRow) * (kSwatch + kSwatchGap));
    }

private:
    QList<Swatch*> m_swatches;
};

namespace {

// The strip of base chips. The last chip's free space at its right lies past the strip's edge,
// so chips that fit but for that space do not make the strip scroll.
class ChipStrip : public QScrollArea {
public:
    explicit ChipStrip(QWidget* parent) : QScrollArea(parent) {
        setViewportMargins(0, 0, -OvChip::kGapRight, 0);
    }
};

// The editor's save button: accent fill, or the "higher" fill with secondary text while it
// cannot be used.
class SaveButton : public OvTappable {
public:
    explicit SaveButton(QWidget* parent) : OvTappable(false, parent) {
        setText(QStringLiteral("Save and use"));
        setAccessibleName(text());
        setFixedHeight(50);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const OvColors& c = OvContext::colors();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintBox(painter, rect(), 12, isEnabled() ? c.accent : c.higher, Qt::transparent);
        drawTextLine(painter, rect(), Qt::AlignCenter,
                     text::rowBold(isEnabled() ? c.onAccent : c.text2), text());
        // The ring lies 3 inside the edge, so its radius is 9 against the button's 12, which keeps
        // the corners concentric.
        if (showsFocusRing())
            paintFocusRing(painter, QRectF(rect()).adjusted(3, 3, -3, -3), 9, c.onAccent);
    }
    void changeEvent(QEvent* event) override {
        // The fill and the text colour depend on isEnabled(), so a change of it needs a repaint.
        if (event->type() == QEvent::EnabledChange) update();
        OvTappable::changeEvent(event);
    }
};

}  // namespace

// The first colour of each list is also the constructor's fallback, in the same spelling. A
// description without colours therefore opens with the first swatch of each row marked; change the
// two together.
const QStringList CustomThemeEditor::kAccentSwatches = {"#09AE94", "#2962FF", "#7AA2F7", "#BD93F9",
                                                        "#C9A227", "#FF7AB6", "#00B8D9", "#8E7CC3",
                                                        "#E07A5F", "#6C8EAD"};
const QStringList CustomThemeEditor::kUpSwatches = {"#3DDC84", "#089981", "#26A69A",
                                                    "#00C853", "#3D9BFF", "#FFFFFF"};
const QStringList CustomThemeEditor::kDownSwatches = {"#FF5C5C", "#F23645", "#EF5350",
                                                      "#FF1744", "#FF8A1F", "#9E9E9E"};

// Gives one reason at a time, and the clash of up and down comes first: while those two are alike,
// the accent is not looked at.
std::optional<QString> themeColoursProblem(const QColor& accent, const QColor& up,
                                           const QColor& down) {
    if (coloursTooClose(up, down)) return QStringLiteral("Up and down need to look different.");
    if (coloursTooClose(accent, up) || coloursTooClose(accent, down))
        return QStringLiteral(
            "Pick an accent that is not close to up or down, so buttons are never mistaken for "
            "prices.");
    return std::nullopt;
}

CustomThemeEditor::CustomThemeEditor(const Json& description, ThemeChoices* choices,
                                     std::function<void()> onClose, QWidget* parent)
    : ScrollingSheet(QStringLiteral("Your theme"), parent)
    , m_choices(choices)
    , m_onClose(std::move(onClose))
    , m_base(textOr(description, "base", "dark"))
    , m_accent(textOr(description, "accent", "#09AE94"))
    , m_up(textOr(description, "up", "#3DDC84"))
    , m_down(textOr(description, "down", "#FF5C5C")) {
    QVBoxLayout* column = this->column();

    m_preview = new Preview(this, m_column);
    column->addWidget(m_preview);

    column->addSpacing(8);
    column->addWidget(sheetCaption(QStringLiteral("NAME"), m_column));
    m_name = new QLineEdit;
    m_name->setMaxLength(kNameLength);
    m_name->setText(textOr(description, "name", "My theme").left(kNameLength));
    OvInputOptions nameOptions;
    nameOptions.hint = QStringLiteral("My theme");
    column->addWidget(ovInput(m_name, nameOptions));
    m_counter = new OvLabel(
        QString(), [](const OvColors& c) { return text::footnote(c.text2); }, m_column);
    m_counter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    column->addWidget(m_counter);
    // Connected after the starting name is set, because changed() uses widgets that do not exist
    // yet at that point.
    connect(m_name, &QLineEdit::textChanged, this, [this] { changed(); });

    column->addWidget(sheetCaption(QStringLiteral("START FROM"), m_column));
    auto* strip = new ChipStrip(m_column);
    strip->setFrameShape(QFrame::NoFrame);
    strip->setWidgetResizable(true);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->viewport()->setAutoFillBackground(false);
    auto* chips = new QWidget;
    auto* chipRow = new QHBoxLayout(chips);
    chipRow->setContentsMargins(0, 1, 0, 1);
    chipRow->setSpacing(0);
    for (const OvTheme& theme : builtInThemes()) {
        // The id becomes the chip's object name, which changed() and baseChip() compare with the
        // base.
        const QString id = theme.id;
        auto* chip = new OvChip(theme.label, false, {}, chips);
        chip->setObjectName(id);
        // A tap changes the base alone; the chosen accent, up and down colours stay.
        chip->setOnTap([this, id] {
            m_base = id;
            changed();
        });
        chipRow->addWidget(chip);
        m_baseChips.append(chip);
    }
    chipRow->addStretch(1);
    strip->setWidget(chips);
    // Has to follow setWidget(), which turns the fill on.
    chips->setAutoFillBackground(false);
    // Keeps room for the horizontal scroll bar below the chips, so that its appearing does not cut
    // into them.
    strip->setFixedHeight(34 + strip->horizontalScrollBar()->sizeHint().height());
    column->addWidget(strip);

    // `field` names the member that a tap in this row writes. The tap handlers copy it and the
    // colour, since they run long after this lambda's locals are gone. The rows must be added in
    // the order accent, up, down, because changed() pairs them with the values by index.
    auto addSwatches = [&](const QString& title, const QString& list, const QStringList& colours,
                           QString CustomThemeEditor::*field) {
        column->addSpacing(4);
        column->addWidget(sheetCaption(title, m_column));
        auto* row = new SwatchRow(list, colours, m_column);
        for (Swatch* s : row->swatches()) {
            const QString colour = s->colour();
            s->setOnTap([this, field, colour] {
                this->*field = colour;
                changed();
            });
        }
        column->addWidget(row);
        m_swatchRows.append(row);
    };
    addSwatches(QStringLiteral("ACCENT"), QStringLiteral("accent"), kAccentSwatches,
                &CustomThemeEditor::m_accent);
    addSwatches(QStringLiteral("PRICE UP"), QStringLiteral("up"), kUpSwatches,
                &CustomThemeEditor::m_up);
    addSwatches(QStringLiteral("PRICE DOWN"), QStringLiteral("down"), kDownSwatches,
                &CustomThemeEditor::m_down);

    column->addSpacing(4);
    m_problem = new OvLabel(
        QString(), [](const OvColors& c) { return text::body(c.down); }, m_column);
    m_problem->setWordWrap(true);
    column->addWidget(m_problem);

    auto* saveButton = new SaveButton(m_column);
    saveButton->setOnTap([this] { save(); });
    // Kept as a QAbstractButton because SaveButton is known only inside this source file.
    m_save = saveButton;
    column->addWidget(saveButton);
    column->addStretch(1);

    finishColumn();
    // The first refresh comes last: it uses the counter, the problem label, the save button and
    // the preview without checking for null.
    changed();
}

// Writes the same keys the constructor reads, so the result can open an editor again. The name may
// come out empty; the fallback name applies only when the key is absent or not a string.
Json CustomThemeEditor::description() const {
    Json map = Json::object();
    map["base"] = m_base.toStdString();
    map["accent"] = m_accent.toStdString();
    map["up"] = m_up.toStdString();
    map["down"] = m_down.toStdString();
    map["name"] = m_name->text().trimmed().toStdString();
    return map;
}

OvTheme CustomThemeEditor::previewTheme() const {
    return customTheme(description());
}

// Checked on the colours the theme will really show: a stored value that is not a colour
// leaves the base theme's colour in its place, and that is what is compared.
std::optional<QString> CustomThemeEditor::problem() const {
    const OvColors shown = previewTheme().colors;
    return themeColoursProblem(shown.accent, shown.up, shown.down);
}

// Null when no built-in theme has this id.
OvChip* CustomThemeEditor::baseChip(const QString& id) const {
    for (OvChip* chip : m_baseChips)
        if (chip->objectName() == id) return chip;
    return nullptr;
}

QAbstractButton* CustomThemeEditor::swatch(const QString& list, const QString& colour) const {
    // The list's name is checked first, as the same colour text may stand in more than one list.
    // Null when the list or the colour is unknown.
    for (QWidget* row : m_swatchRows) {
        if (row->objectName() != list) continue;
        for (Swatch* s : static_cast<SwatchRow*>(row)->swatches())
            if (s->colour() == colour) return s;
    }
    return nullptr;
}

void CustomThemeEditor::changed() {
    for (OvChip* chip : std::as_const(m_baseChips)) chip->setSelected(chip->objectName() == m_base);
    // In the order the swatch rows were added.
    const QString values[] = {m_accent, m_up, m_down};
    for (int i = 0; i < m_swatchRows.size(); ++i) m_swatchRows[i]->select(values[i]);
    // Counts the text as typed, with spaces at the ends that description() trims off: "My theme"
    // shows "8/24".
    m_counter->setText(QStringLiteral("%1/%2").arg(m_name->text().size()).arg(kNameLength));
    const std::optional<QString> problem = this->problem();
    m_problem->setText(problem.value_or(QString()));
    // Hidden when there is nothing to say, so an empty label takes no room above the button.
    m_problem->setVisible(problem.has_value());
    m_save->setEnabled(!problem);
    m_preview->update();
}

void CustomThemeEditor::save() {
    // The button is disabled while there is a problem; this check keeps the rule for any other way
    // into save().
    if (problem()) return;
    // Taken before closing, since the callback may delete the editor or take it out of its window,
    // and the toast still needs the window.
    QWidget* window = this->window();
    if (m_choices) m_choices->setCustom(description());
    if (m_onClose) {
        // The callback runs from a copy: if it deletes the editor, m_onClose goes with it while
        // the call is still under way. For the same reason no member is used after this.
        const auto close = m_onClose;
        close();
    }
    toast(window, QStringLiteral("Theme saved"));
}

QSize CustomThemeEditor::sizeHint() const {
    return QSize(640, contentHeight(638));
}

QSize CustomThemeEditor::minimumSizeHint() const {
    // Leaves 120 for the content under the header, whatever the column's full height.
    return QSize(200, m_header->sizeHint().height() + 120);
}

}  // namespace ov
