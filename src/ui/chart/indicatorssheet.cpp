/*
 * Builds the indicators sheet, its parameter editor and the preset dialogs, and keeps the sheet in
 * step with the chart preferences. A change of studies, favourites or presets goes out as an edit
 * through update() to the preferences notifier. The handlers leave m_studies and m_favourites
 * alone: follow(), which listens to the preferences, reads these again and refreshes the widgets
 * from them. The editor and the dialogs keep their own input and hand back a checked result, by a
 * callback or the accepted signal. The small widgets at the top paint themselves in the theme's
 * colours.
 */
#include "ui/chart/indicatorssheet.h"

#include <QAbstractItemView>
#include <QClipboard>
#include <QComboBox>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <nlohmann/json.hpp>

#include <variant>

#include "core/formats.h"
#include "core/theme/ovtext.h"
#include "state/live.h"
#include "state/prefs.h"
#include "ui/chart/indicatorpresets.h"
#include "ui/common/metrics.h"
#include "ui/common/ovbutton.h"
#include "ui/common/ovcard.h"
#include "ui/common/ovchip.h"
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
#include "ui/common/toast.h"

namespace ov {

namespace {

// A round icon button with one of this sheet's own glyphs.
class GlyphButton : public OvIconButton {
public:
    // The base is built with OvIcon::more, but paintIcon() draws m_glyph in its place, so
    // setGlyph() can change the picture later with just a repaint.
    GlyphButton(OvIcon glyph, const QString& tip, ColourFn colour, std::function<void()> onTap,
                QWidget* parent = nullptr)
        : OvIconButton(OvIcon::more, tip, std::move(onTap), parent), m_glyph(glyph) {
        // The base gets its colour before the move below, which leaves the parameter with no
        // dependable content. paintIcon() reads the copy kept in m_colour.
        setColour(colour);
        m_colour = std::move(colour);
    }
    void setGlyph(OvIcon glyph) {
        m_glyph = glyph;
        update();
    }

protected:
    void paintIcon(QPainter& painter, const QRectF& box, const OvColors& c) override {
        // The glyph is 20 wide at most, shrinks with a smaller box and stays centred in it.
        const qreal side = std::min<qreal>(20, box.width());
        QRectF icon(0, 0, side, side);
        icon.moveCenter(box.center());
        paintOvIcon(painter, icon, m_glyph, m_colour(c));
    }

private:
    OvIcon m_glyph;
    ColourFn m_colour;
};

// A glyph that is only a mark.
class GlyphView : public QWidget {
public:
    GlyphView(OvIcon glyph, int size, std::function<QColor(const OvColors&)> colour,
              QWidget* parent = nullptr)
        : QWidget(parent), m_glyph(glyph), m_colour(std::move(colour)) {
        setFixedSize(size, size);
        // Clicks pass through the mark to the widget under it, so a tap on a library row's plus
        // sign adds the study like a tap anywhere else on that row.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        repaintOnThemeChange(this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintOvIcon(p, rect(), m_glyph, m_colour(OvContext::colors()));
    }

private:
    OvIcon m_glyph;
    std::function<QColor(const OvColors&)> m_colour;
};

// A tap target that paints itself again as the pointer comes and goes.
class HoverTappable : public OvTappable {
public:
    using OvTappable::OvTappable;

protected:
    // The subclasses choose their fill by underMouse(). Without update() on entering and leaving,
    // the old fill could stay until something else caused a repaint.
    void enterEvent(QEnterEvent* e) override {
        OvTappable::enterEvent(e);
        update();
    }
    void leaveEvent(QEvent* e) override {
        OvTappable::leaveEvent(e);
        update();
    }
};

// A whole-row tap target; its children only paint.
class TapRow : public HoverTappable {
public:
    explicit TapRow(std::function<void()> onTap, QWidget* parent = nullptr)
        : HoverTappable(false, parent) {
        setOnTap(std::move(onTap));
        setMinimumHeight(58);
        repaintOnThemeChange(this);
    }
    // The row gets its layout only after it is constructed, so both size hints have to cope with
    // having none yet.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override {
        return layout() ? layout()->minimumSize().expandedTo({0, 58}) : QSize(0, 58);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const OvColors& c = OvContext::colors();
        if (underMouse()) p.fillRect(rect(), c.raised);
        // Drawn after the hover fill, which covers the whole row and would otherwise hide the
        // line.
        p.fillRect(QRect(0, height() - 1, width(), 1), c.hairline);
    }
};

// A row with a hairline under it.
class LinedRow : public QWidget {
public:
    explicit LinedRow(QWidget* parent = nullptr) : QWidget(parent) { repaintOnThemeChange(this); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(QRect(0, height() - 1, width(), 1), OvContext::colors().hairline);
    }
};

// A label that takes the width it is given, so that a long text never widens its row.
OvLabel* label(const QString& text, std::function<OvText(const OvColors&)> style,
               QWidget* parent = nullptr) {
    auto* l = new OvLabel(text, std::move(style), parent);
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return l;
}

OvInputOptions labelled(const QString& text) {
    OvInputOptions o;
    o.label = text;
    return o;
}

QColor accentOf(const OvColors& c) {
    return c.accent;
}
QColor text2Of(const OvColors& c) {
    return c.text2;
}

// A small bordered action with a glyph before its label.
class ActionButton : public HoverTappable {
public:
    // With hasGlyph false the glyph is never drawn, so Retry and "Save preset" pass OvIcon::copy
    // merely to fill the parameter.
    ActionButton(OvIcon glyph, bool hasGlyph, const QString& text, std::function<void()> onTap,
                 QWidget* parent = nullptr)
        : HoverTappable(false, parent), m_glyph(glyph), m_hasGlyph(hasGlyph), m_text(text) {
        setOnTap(std::move(onTap));
        setAccessibleName(text);
        setText(text);
        repaintOnThemeChange(this);
    }
    QSize sizeHint() const override {
        const QFontMetrics fm(text::bodyMedium(QColor()).font);
        // With a glyph, 48 is 14 before it, 16 for it, 6 after it and 12 at the right end. Without
        // one, 28 is 14 on either side. paintEvent() starts at the same 14 and moves on by 22, so
        // the two must change together.
        return QSize(fm.horizontalAdvance(m_text) + (m_hasGlyph ? 48 : 28), 36);
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const OvColors& c = OvContext::colors();
        const QColor fg = isEnabled() ? c.text : c.muted;
        p.setPen(QPen(isEnabled() ? c.line : c.hairline, 1));
        p.setBrush(underMouse() && isEnabled() ? c.raised : c.surface);
        // The half-pixel inset puts the 1-wide pen on pixel centres; on the bare rectangle the
        // border would be blurred and partly cut off.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        qreal x = 14;
        if (m_hasGlyph) {
            paintOvIcon(p, QRectF(x, (height() - 16) / 2.0, 16, 16), m_glyph, fg);
            x += 22;
        }
        const OvText t = text::bodyMedium(fg);
        p.setFont(t.font);
        p.setPen(fg);
        p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, m_text);
    }

private:
    OvIcon m_glyph;
    bool m_hasGlyph;
    QString m_text;
};

// The drop-down of saved presets, drawn like the action buttons beside it: a rounded box with
// a line border, its hint and a chevron; its list in the colours in force.
class PresetPicker : public QComboBox {
public:
    explicit PresetPicker(QWidget* parent = nullptr) : QComboBox(parent) {
        // Makes Qt repaint the box when the pointer enters or leaves, which the underMouse() test
        // in paintEvent() relies on.
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        repaintOnThemeChange(this);
    }
    QSize sizeHint() const override {
        const QFontMetrics fm(text::bodyMedium(QColor()).font);
        // Left margin 14, the text, a gap of 8, the chevron's 16 and a right margin of 12. For a
        // text 50 wide this gives 100: paintEvent() then lets the text run from 14 to 70 and puts
        // the chevron at 72.
        return QSize(fm.horizontalAdvance(shownText()) + 14 + 8 + 16 + 12, 36);
    }
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The list's palette and font are set at each opening, so a theme change in between needs no
    // handling of its own.
    void showPopup() override {
        const OvColors& c = OvContext::colors();
        QPalette pal = view()->palette();
        pal.setColor(QPalette::Base, c.higher);
        pal.setColor(QPalette::Window, c.higher);
        pal.setColor(QPalette::Text, c.text);
        pal.setColor(QPalette::WindowText, c.text);
        pal.setColor(QPalette::Highlight, c.accentSoft);
        pal.setColor(QPalette::HighlightedText, c.text);
        view()->setPalette(pal);
        view()->setFont(text::body(c.text).font);
        // The list sits inside a popup frame with its own palette, which would show other colours
        // round the edge if left out.
        if (QWidget* frame = view()->parentWidget()) frame->setPalette(pal);
        // Keeps the list at least as wide as the box it drops from.
        view()->setMinimumWidth(width());
        QComboBox::showPopup();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const OvColors& c = OvContext::colors();
        const bool on = isEnabled();
        const QColor fg = on ? c.text : c.muted;
        p.setPen(QPen(on ? c.line : c.hairline, 1));
        p.setBrush(underMouse() && on ? c.raised : c.surface);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        const OvText t = text::bodyMedium(fg);
        p.setFont(t.font);
        p.setPen(fg);
        p.drawText(QRectF(14, 0, width() - 14 - 30, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   shownText());
        paintOvIcon(p, QRectF(width() - 12 - 16, (height() - 16) / 2.0, 16, 16),
                    OvIcon::chevronDown, c.text2);
        if (hasFocus() && m_keyboardFocus) paintFocusRing(p, rect(), 10);
    }
    void focusInEvent(QFocusEvent* e) override {
        // Strong focus lets a click focus the box too, so the reason is remembered and the ring is
        // painted only when focus came by Tab, Shift+Tab or a shortcut.
        m_keyboardFocus = e->reason() == Qt::TabFocusReason ||
                          e->reason() == Qt::BacktabFocusReason ||
                          e->reason() == Qt::ShortcutFocusReason;
        QComboBox::focusInEvent(e);
    }

private:
    bool m_keyboardFocus = false;
    // Index -1 means that nothing is chosen, which is how follow() and the activated handler leave
    // the box, so what shows is the hint.
    QString shownText() const { return currentIndex() < 0 ? placeholderText() : currentText(); }
};

// The category chips' sideways row: a plain mouse wheel scrolls it too, since the desktop has
// no swipe and the last chips lie past the sheet's width.
class ChipScroll : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    // A wheel over `w` (a chip or the row) scrolls the row.
    void watch(QWidget* w) { w->installEventFilter(this); }

protected:
    // The bars' own wheel events must go to the base class. wheelEvent() sends the event on to the
    // horizontal bar, so catching it there again would call wheelEvent() without end.
    bool eventFilter(QObject* watched, QEvent* e) override {
        // The scroll area watches its own scroll bars too.
        if (e->type() != QEvent::Wheel || watched == horizontalScrollBar() ||
            watched == verticalScrollBar())
            return QScrollArea::eventFilter(watched, e);
        wheelEvent(static_cast<QWheelEvent*>(e));
        return true;
    }
    void wheelEvent(QWheelEvent* e) override {
        // A horizontal QScrollBar moves on an ordinary vertical wheel turn as well, and it still
        // keeps its range and position while its policy hides it.
        QCoreApplication::sendEvent(horizontalScrollBar(), e);
        // Accepted even when the row is already at its end, so the same turn doesn't go on to
        // scroll whatever holds the row.
        e->accept();
    }
};

}  // namespace

// A flowing row of widgets that wraps onto further lines, 8 apart.
class WrapRow : public QWidget {
public:
    explicit WrapRow(QWidget* parent = nullptr) : QWidget(parent) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    // The row becomes the widget's parent and so its owner. Items are placed in the order they
    // were added.
    void add(QWidget* w) {
        w->setParent(this);
        m_items.push_back(w);
        relayout();
    }
    // After an item was shown or hidden.
    void relayout() {
        place(width());
        // The items are in no QLayout, so nothing else would tell the parent's layout that the
        // row's height may have changed with its number of lines.
        updateGeometry();
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        // Casting const away is sound here because place() moves no widget when its second
        // argument is false; it only measures.
        return const_cast<WrapRow*>(this)->place(width, false);
    }
    QSize sizeHint() const override { return QSize(400, heightForWidth(400)); }
    // A minimum width of 0 lets the row get narrower and wrap, while the height is the one needed
    // at the present width.
    QSize minimumSizeHint() const override { return QSize(0, heightForWidth(width())); }

protected:
    void resizeEvent(QResizeEvent*) override { place(width()); }

private:
    // Places the items from left to right and returns the height used. For a width of 300 and
    // items 120, 130 and 110 wide, all 36 high, the first goes to x 0 and the second to 128. The
    // third would start at 266 and end at 376, so it wraps to x 0, y 44, and the result is 80.
    int place(int width, bool move = true) {
        int x = 0, y = 0, line = 0;
        for (QWidget* w : m_items) {
            if (w->isHidden()) continue;
            const QSize s = w->sizeHint();
            // The x > 0 test keeps an item wider than the whole row on the line it starts; without
            // it such an item in first place would leave an empty line above itself.
            if (x > 0 && x + s.width() > width) {
                x = 0;
                y += line + 8;
                line = 0;
            }
            if (move) w->setGeometry(x, y, s.width(), s.height());
            x += s.width() + 8;
            line = std::max(line, s.height());
        }
        return y + line;
    }
    std::vector<QWidget*> m_items;
};

// ---- the sheet

IndicatorsSheet::IndicatorsSheet(Scope& scope, QWidget* parent) : QWidget(parent), m_scope(scope) {
    // The library rows are built once, one for each definition, and later only shown or hidden.
    // The rows of studies on the chart are made anew by each follow().
    setObjectName(QStringLiteral("IndicatorsSheet"));
    const SheetScaffold frame = sheetScaffold(this, QStringLiteral("100 indicators"), kFlushSheet);
    QVBoxLayout* outer = frame.column;
    QVBoxLayout* top = frame.addBody(4, 10, 8);

    m_syncRow = new QWidget(this);
    m_syncRow->setObjectName(QStringLiteral("syncError"));
    auto* sync = new QHBoxLayout(m_syncRow);
    sync->setContentsMargins(0, 0, 0, 0);
    sync->setSpacing(8);
    sync->addWidget(
        new GlyphView(OvIcon::cloudOff, 18, [](const OvColors& c) { return c.warning; }));
    m_syncText = label({}, [](const OvColors& c) { return text::footnote(c.text2); });
    m_syncText->setWordWrap(true);
    sync->addWidget(m_syncText, 1);
    auto* retry = new ActionButton(OvIcon::copy, false, QStringLiteral("Retry"),
                                   [this] { m_scope.notifier(prefsProvider).retrySync(); });
    retry->setObjectName(QStringLiteral("retry"));
    sync->addWidget(retry);
    top->addWidget(m_syncRow);

    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("search"));
    m_search->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    OvInputOptions searchLook;
    searchLook.hint = QStringLiteral("Search indicators");
    searchLook.prefix = new OvIconView(OvIcon::search, 18);
    top->addWidget(ovInput(m_search, searchLook));
    connect(m_search, &QLineEdit::textChanged, this, [this] { filter(); });

    auto* chipScroll = new ChipScroll(this);
    chipScroll->setObjectName(QStringLiteral("chips"));
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setFixedHeight(48);
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->viewport()->setAutoFillBackground(false);
    auto* chipRow = new QWidget;
    chipRow->setAutoFillBackground(false);
    auto* chips = new QHBoxLayout(chipRow);
    chips->setContentsMargins(0, 8, 0, 8);
    chips->setSpacing(0);
    for (const QString& name : libraryChips(indicatorDefs())) {
        auto* chip = new OvChip(name, name == m_category, [this, name] { setCategory(name); });
        // setCategory() finds the category again by cutting the five characters of "chip:" off
        // this name, so the prefix can't change here alone.
        chip->setObjectName(QStringLiteral("chip:") + name);
        chips->addWidget(chip);
        chipScroll->watch(chip);
        m_chips.push_back(chip);
    }
    chips->addStretch(1);
    chipScroll->watch(chipRow);
    chipScroll->setWidget(chipRow);
    chipScroll->setWidgetResizable(true);
    chipRow->setAutoFillBackground(false);  // setWidget turns it on
    top->addWidget(chipScroll);

    m_actions = new WrapRow(this);
    auto* copy = new ActionButton(OvIcon::copy, true, QStringLiteral("Copy preset"),
                                  [this] { copyPreset(); });
    copy->setObjectName(QStringLiteral("copyPreset"));
    auto* import = new ActionButton(OvIcon::download, true, QStringLiteral("Import preset"),
                                    [this] { importPreset(); });
    import->setObjectName(QStringLiteral("importPreset"));
    m_save = new ActionButton(OvIcon::copy, false, QStringLiteral("Save preset"),
                              [this] { savePreset(); });
    m_save->setObjectName(QStringLiteral("savePreset"));
    m_load = new PresetPicker;
    m_load->setObjectName(QStringLiteral("loadPreset"));
    m_load->setPlaceholderText(QStringLiteral("Load preset"));
    // activated comes only from a choice by the user, so the refilling of the list in follow()
    // loads nothing. The name is copied out first because a load can lead to follow(), which
    // clears the items.
    connect(m_load, &QComboBox::activated, this, [this](int index) {
        const QString name = m_load->itemText(index);
        m_load->setCurrentIndex(-1);  // the drop-down always shows its hint
        loadPreset(name);
    });
    m_actions->add(copy);
    m_actions->add(import);
    m_actions->add(m_save);
    m_actions->add(m_load);
    top->addWidget(m_actions);

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(kSheetSide, 4, kSheetSide, 24);
    column->setSpacing(10);

    m_activeCaption = new SectionLabel({}, body);
    column->addWidget(m_activeCaption);
    auto* activeList = new QWidget;
    m_activeRows = new QVBoxLayout(activeList);
    m_activeRows->setContentsMargins(0, 0, 0, 0);
    m_activeRows->setSpacing(0);
    m_activeCard = new OvCard(activeList, QMargins(14, 0, 6, 0));
    column->addWidget(m_activeCard);

    m_libraryCaption = new SectionLabel({}, body);
    column->addWidget(m_libraryCaption);
    auto* libraryList = new QWidget;
    auto* libraryRows = new QVBoxLayout(libraryList);
    libraryRows->setContentsMargins(0, 0, 0, 0);
    libraryRows->setSpacing(0);
    for (const IndDef& def : indicatorDefs()) {
        // The row's tap handler and m_library both keep this pointer, so the list behind
        // indicatorDefs() has to outlive the sheet and stay in place.
        const IndDef* d = &def;
        auto* row = new TapRow([this, d] { add(*d); });
        row->setObjectName(QStringLiteral("add:") + QString::fromStdString(def.key));
        row->setAccessibleName(def.name);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 8, 0, 8);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* name = label(def.name, [](const OvColors& c) { return text::label(c.text); });
        // The labels let clicks through to the row. The star does not, so a tap on it marks the
        // favourite without adding the study.
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(name);
        auto* cat = label(def.category, [](const OvColors& c) { return text::detail(c.text2); });
        cat->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(cat);
        if (def.note) {
            auto* note = label(*def.note, [](const OvColors& c) { return text::tiny(c.text2); });
            note->setWordWrap(true);
            note->setAttribute(Qt::WA_TransparentForMouseEvents);
            texts->addWidget(note);
        }
        line->addLayout(texts, 1);
        const QString key = QString::fromStdString(def.key);
        auto* star =
            new GlyphButton(OvIcon::starIndicators, QStringLiteral("Favourite ") + def.name,
                            accentOf, [this, key] { toggleFavourite(key); });
        star->setObjectName(QStringLiteral("fav:") + key);
        line->addWidget(star);
        line->addWidget(new GlyphView(OvIcon::plusCircle, 20, accentOf));
        libraryRows->addWidget(row);
        m_library.push_back({d, row, star});
    }
    column->addWidget(new OvCard(libraryList, QMargins(14, 0, 6, 0)));
    column->addStretch(1);
    outer->addWidget(pageScroll(body, this), 1);

    // Listening starts only now that the widgets follow() touches exist. Both listeners ignore the
    // value they are given, since follow() reads the two providers itself.
    m_subs.push_back(m_scope.listen(prefsProvider, [this](const Async<UiPrefs>&) { follow(); }));
    m_subs.push_back(m_scope.listen(preferenceSyncErrorProvider,
                                    [this](const std::optional<QString>&) { follow(); }));
    // The first fill. follow() comes before filter() because it loads m_favourites, and it calls
    // filter() itself only under the Favourites chip.
    follow();
    filter();
}

// Reads everything again, whichever provider changed, so it can run at any time and more than
// once.
void IndicatorsSheet::follow() {
    const Async<UiPrefs> prefs = m_scope.read(prefsProvider);
    // While the preferences have no value, the chart map of a default UiPrefs stands in, and the
    // sheet still has something to show.
    m_chart = prefs.hasValue() ? prefs.value().chart() : UiPrefs().chart();
    m_studies = specsFrom(m_chart);
    m_favourites = favouritesOf(m_chart);

    const std::optional<QString> syncError = m_scope.read(preferenceSyncErrorProvider);
    m_syncRow->setVisible(syncError.has_value());
    m_syncText->setText(syncError.value_or(QString()));

    m_save->setEnabled(!m_studies.empty());
    const QStringList names = presetNames(m_chart);
    // The list is refilled from scratch and set back to -1, because adding items to an empty combo
    // box can select the first one.
    m_load->clear();
    m_load->addItems(names);
    m_load->setCurrentIndex(-1);
    m_load->setVisible(!names.isEmpty());
    // Must come after setVisible(): the row leaves out hidden items, so showing or hiding the
    // preset box moves the line breaks.
    m_actions->relayout();

    for (const LibraryRow& r : m_library) {
        // The cast holds because the constructor puts nothing but GlyphButtons into m_library as
        // stars.
        static_cast<GlyphButton*>(r.star)->setGlyph(
            m_favourites.contains(QString::fromStdString(r.def->key)) ? OvIcon::starFilledIndicators
                                                                      : OvIcon::starIndicators);
    }
    rebuildActive();
    // Under the other chips the favourites don't decide which rows are listed, so the filter need
    // not run again.
    if (m_category == QLatin1String("Favourites")) filter();
}

void IndicatorsSheet::rebuildActive() {
    // A row's own remove button may be running this: its row goes once the click is over.
    while (QLayoutItem* item = m_activeRows->takeAt(0)) {
        if (QWidget* row = item->widget()) {
            // deleteLater() leaves the row alive until control is back in the event loop; hiding
            // it now keeps it from showing among the new rows meanwhile.
            row->hide();
            row->deleteLater();
        }
        // takeAt() hands the layout item to the caller, and deleting the item does not delete its
        // widget, so the two are disposed of separately.
        delete item;
    }
    m_activeCaption->setLabel(QStringLiteral("On chart · ") + QString::number(m_studies.size()));
    m_activeCaption->setVisible(!m_studies.empty());
    m_activeCard->setVisible(!m_studies.empty());
    for (const IndSpec& study : m_studies) {
        const IndDef* def = defFor(study.key());
        // A study whose key has no definition gets no row, as there is no name to show and nothing
        // to edit it by.
        if (!def) continue;
        auto* row = new LinedRow;
        row->setObjectName(QStringLiteral("study:") + study.id());
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 8, 0, 8);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(
            label(def->name, [](const OvColors& c) { return text::labelMedium(c.text); }));
        texts->addWidget(
            label(paramSummary(study), [](const OvColors& c) { return text::footnote(c.text2); }));
        line->addLayout(texts, 1);
        // The study is captured by value. A reference into m_studies would dangle once the next
        // follow() replaces the list.
        auto* edit = new GlyphButton(OvIcon::slidersIndicators, QStringLiteral("Edit ") + def->name,
                                     text2Of, [this, study] { this->edit(study); });
        edit->setObjectName(QStringLiteral("edit:") + study.id());
        line->addWidget(edit);
        const QString id = study.id();
        auto* remove = new GlyphButton(
            OvIcon::cross, QStringLiteral("Remove ") + def->name,
            [](const OvColors& c) { return c.down; }, [this, id] { this->remove(id); });
        remove->setObjectName(QStringLiteral("remove:") + study.id());
        line->addWidget(remove);
        m_activeRows->addWidget(row);
    }
}

void IndicatorsSheet::setCategory(const QString& category) {
    m_category = category;
    for (OvChip* chip : m_chips) chip->setSelected(chip->objectName().mid(5) == category);
    filter();
}

// Rows are hidden, not rebuilt, so this is cheap enough to run on each typed letter. It depends on
// the search text, m_category and m_favourites and has to run after a change to them.
void IndicatorsSheet::filter() {
    const QString search = m_search->text();
    m_libraryCaption->setLabel(m_category + QStringLiteral(" · study library"));
    for (const LibraryRow& r : m_library) {
        r.row->setVisible(listedIn(*r.def, search, m_category, m_favourites));
    }
}

QStringList IndicatorsSheet::listedKeys() const {
    QStringList keys;
    for (const LibraryRow& r : m_library) {
        // isHidden() looks at the row's own flag. isVisible() would also be false for every row
        // while the sheet itself is not on screen.
        if (!r.row->isHidden()) keys << QString::fromStdString(r.def->key);
    }
    return keys;
}

// The edit is given the chart map to change and returns the new map, or nothing to leave it as it
// is. Callers such as toggleFavourite() drop the returned task: a QCoro task starts at once and
// runs on without being awaited.
QCoro::Task<> IndicatorsSheet::update(ChartEdit edit) {
    return m_scope.notifier(prefsProvider).updateChart(std::move(edit));
}

// Takes the studies out of the map the edit is given, lets change work on them and writes them
// back. As m_studies is not used, a change that reached the map since the last follow() is kept.
// When change returns false, the map stays untouched.
QCoro::Task<> IndicatorsSheet::changeStudies(StudiesChange change) {
    return update([change](const Json& chart) -> std::optional<Json> {
        std::vector<IndSpec> studies = specsFrom(chart);
        if (!change(studies)) return std::nullopt;
        return withSpecs(chart, studies);
    });
}

// Replaces the whole list, whatever the map holds by then, and always reports a change.
void IndicatorsSheet::save(const std::vector<IndSpec>& studies) {
    changeStudies([studies](std::vector<IndSpec>& list) {
        list = studies;
        return true;
    });
}

void IndicatorsSheet::add(const IndDef& def) {
    // An early check against the list on screen, for an answer at once. addStudy() checks again on
    // the map itself, which may have filled up since.
    if (m_studies.size() >= std::size_t(kMaxChartStudies)) {
        toast(this, kStudyLimitText);
        return;
    }
    addStudy(IndSpec(newIndicatorId(), def.key));
}

// The study is taken by value so that it lives in the coroutine's frame; a reference could dangle
// once the caller has returned during the wait.
QCoro::Task<> IndicatorsSheet::addStudy(IndSpec study) {
    // The sheet may be closed and deleted during the wait, so after co_await it is reached only
    // through this pointer.
    const QPointer<IndicatorsSheet> self(this);
    // The list may be full in the map the change applies to.
    auto full = std::make_shared<bool>(false);
    // The lambda is copied on its way into the edit, so it reports through a shared flag: the
    // copies all point to the same bool, which is read after the wait.
    const StudiesChange change = [study, full](std::vector<IndSpec>& list) {
        *full = list.size() >= std::size_t(kMaxChartStudies);
        if (!*full) list.push_back(study);
        return !*full;
    };
    QCoro::Task<> adding = changeStudies(change);
    co_await std::move(adding);
    if (*full && self) toast(self, kStudyLimitText);
}

void IndicatorsSheet::remove(const QString& id) {
    changeStudies([id](std::vector<IndSpec>& list) {
        // An id that is no longer in the list erases nothing, and the false result then leaves the
        // map as it is.
        return std::erase_if(list, [&id](const IndSpec& s) { return s.id() == id; }) > 0;
    });
}

void IndicatorsSheet::edit(const IndSpec& study) {
    const IndDef* def = defFor(study.key());
    if (!def) return;
    QPointer<IndicatorsSheet> self(this);
    const SheetBuilder<bool> builder = [self, study, def](const SheetRef<bool>& ref) {
        // The editor gets its own copy of the study, so a refresh of the sheet behind it doesn't
        // alter the fields being edited. self is tested on apply because that sheet may be gone by
        // then; the editor closes either way.
        return new StudyParamsSheet(study, *def, [self, ref, def](const IndSpec& edited) {
            if (self) {
                self->changeStudies([edited, def](std::vector<IndSpec>& list) {
                    // Values the study already has are no change: nothing is uploaded.
                    bool changed = false;
                    for (IndSpec& s : list) {
                        if (s.id() != edited.id()) continue;
                        // Resolved values are compared, not the stored ones. A study fresh from
                        // the library carries no parameters, while the editor returns a value for
                        // each, so applying it unedited would otherwise count as a change.
                        if (s.key() == edited.key() && s.resolved(*def) == edited.resolved(*def))
                            continue;
                        s = edited;
                        changed = true;
                    }
                    // Also false when the study was removed while its editor was open: no id
                    // matches, and the edit doesn't bring it back.
                    return changed;
                });
            }
            ref.close(true);
        });
    };
    showOvSheet<bool>(this, builder);
}

void IndicatorsSheet::toggleFavourite(const QString& key) {
    // Whether the key is marked or unmarked is decided by the map the edit gets, not by the star
    // as drawn.
    update([key](const Json& chart) -> std::optional<Json> {
        return withFavouriteToggled(chart, key);
    });
}

void IndicatorsSheet::copyPreset() {
    QGuiApplication::clipboard()->setText(QString::fromStdString(presetText(m_studies)));
    toast(this, kPresetCopiedText);
}

void IndicatorsSheet::savePreset() {
    // follow() already disables the button for an empty list; this covers a call by another path.
    if (m_studies.empty()) return;
    auto* dialog = new PresetDialog(PresetDialog::Kind::save, this);
    QPointer<IndicatorsSheet> self(this);
    // open() returns at once, so the name is read in the accepted handler, while the dialog still
    // exists. It deletes itself after closing, and its pointer must not be used later.
    connect(dialog, &QDialog::accepted, this, [self, dialog] {
        // The name arrives trimmed, so one made only of spaces is empty and closes the dialog
        // without saving.
        if (!self || dialog->name().isEmpty()) return;
        // The studies the trader saw, among the presets of the account's map.
        self->update([name = dialog->name(), studies = self->m_studies](const Json& chart) {
            return std::optional<Json>(withPreset(chart, name, studies));
        });
    });
    dialog->open();
}

void IndicatorsSheet::importPreset() {
    auto* dialog = new PresetDialog(PresetDialog::Kind::import, this);
    QPointer<IndicatorsSheet> self(this);
    connect(dialog, &QDialog::accepted, this, [self, dialog] {
        // The imported studies take the place of those on the chart; they are not added to them.
        // accepted comes only after the text has passed its checks.
        if (self) self->save(dialog->studies());
    });
    dialog->open();
}

void IndicatorsSheet::loadPreset(const QString& name) {
    update([name](const Json& chart) -> std::optional<Json> {
        // The ov:: is needed, since inside the class the plain name finds the member function. The
        // preset is looked up in the map the edit gets, so one that has gone by then changes
        // nothing, and one that is found replaces the chart's studies.
        const std::optional<std::vector<IndSpec>> studies = ov::loadPreset(chart, name);
        if (!studies) return std::nullopt;
        return withSpecs(chart, *studies);
    });
}

// ---- the parameter editor

StudyParamsSheet::StudyParamsSheet(const IndSpec& study, const IndDef& def,
                                   std::function<void(const IndSpec&)> onApply, QWidget* parent)
    : QWidget(parent), m_study(study), m_def(def), m_onApply(std::move(onApply)) {
    setObjectName(QStringLiteral("StudyParamsSheet"));
    const SheetScaffold frame = sheetScaffold(this, def.name);
    QVBoxLayout* column = frame.addBody(4, kBodyGap);
    const IndValues values = study.resolved(def);
    // m_fields, m_opened and the resolved values share the index of def.params, and apply() relies
    // on that order to match them up again.
    for (std::size_t i = 0; i < def.params.size(); ++i) {
        const IndParam& p = def.params[i];
        auto* field = new QLineEdit(paramFieldText(p, values[i].second));
        m_opened << field->text();
        field->setObjectName(QString::fromStdString(p.key));
        // These hints only guide an on-screen keyboard. What was typed is checked in
        // readParamFields().
        field->setInputMethodHints(p.decimal ? Qt::ImhFormattedNumbersOnly : Qt::ImhDigitsOnly);
        field->setFont(text::emphasis(OvContext::colors().text).font);
        connect(field, &QLineEdit::returnPressed, this, [this] { apply(); });
        column->addWidget(ovInput(field, labelled(p.label)));
        m_fields.push_back(field);
    }
    m_error = label({}, [](const OvColors& c) { return text::body(c.down); });
    m_error->setObjectName(QStringLiteral("error"));
    m_error->setWordWrap(true);
    m_error->hide();
    column->addWidget(m_error);
    auto* applyButton = new OvButton(QStringLiteral("Apply"), [this] { apply(); });
    applyButton->setObjectName(QStringLiteral("apply"));
    applyButton->setButtonHeight(48);
    column->addWidget(applyButton);
}

QString StudyParamsSheet::error() const {
    // The label keeps its old text while hidden, so the hidden flag decides whether there is an
    // error to report.
    return m_error->isHidden() ? QString() : m_error->text();
}

// Returns false, with the message shown and m_onApply not called, when a field is invalid, so the
// editor stays open with the typed texts.
bool StudyParamsSheet::apply() {
    // A field left as it opened keeps the study's value, which its text shows rounded.
    const IndValues values = m_study.resolved(m_def);
    QStringList texts;
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        const QString text = m_fields[i]->text();
        // A stored 0.12345 that opened as 0.12 goes on as 0.12345 if the field still reads 0.12,
        // so applying a change to one parameter doesn't round the others. Typing the same text
        // again counts as untouched too.
        const bool untouched = i < values.size() && text == m_opened.value(qsizetype(i));
        texts << (untouched ? plainNumber(values[i].second) : text);
    }
    auto read = readParamFields(m_def, texts);
    if (const QString* message = std::get_if<QString>(&read)) {
        m_error->setText(*message);
        m_error->show();
        return false;
    }
    m_error->hide();
    // The id is kept, since edit() finds the study to replace by it.
    m_onApply(IndSpec(m_study.id(), m_study.key(), std::get<IndValues>(std::move(read))));
    return true;
}

// ---- the preset dialogs

PresetDialog::PresetDialog(Kind kind, QWidget* parent) : QDialog(parent), m_kind(kind) {
    // The dialog frees itself once closed, so the code that opens it neither deletes it nor keeps
    // it.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(kind == Kind::save ? QStringLiteral("SavePresetDialog")
                                     : QStringLiteral("ImportPresetDialog"));
    setWindowTitle(kind == Kind::save ? QStringLiteral("Save study preset")
                                      : QStringLiteral("Import indicator preset"));
    const OvColors& c = OvContext::colors();
    QPalette pal = palette();
    pal.setColor(QPalette::Window, c.surface);
    pal.setColor(QPalette::WindowText, c.text);
    pal.setColor(QPalette::Base, c.surface);
    pal.setColor(QPalette::Text, c.text);
    setPalette(pal);
    setAutoFillBackground(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(12);
    column->addWidget(
        label(windowTitle(), [](const OvColors& c) { return text::sheetTitleStrong(c.text); }));
    if (kind == Kind::save) {
        setMinimumWidth(360);
        m_name = new QLineEdit;
        m_name->setMaxLength(kMaxPresetName);
        auto* counter =
            label(QStringLiteral("0/40"), [](const OvColors& c) { return text::detail(c.muted); });
        counter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The counter is the connection's context object, so the lambda is dropped together with
        // the label it writes to.
        connect(m_name, &QLineEdit::textChanged, counter, [counter](const QString& t) {
            counter->setText(QString::number(t.size()) + QStringLiteral("/40"));
        });
        connect(m_name, &QLineEdit::returnPressed, this, [this] { confirm(); });
        column->addWidget(ovInput(m_name, labelled(QStringLiteral("Preset name"))));
        column->addWidget(counter);
    } else {
        setFixedWidth(420);
        column->addWidget(label(QStringLiteral("Paste Orvane preset JSON"),
                                [](const OvColors& c) { return text::label(c.text2); }));
        m_text = new QPlainTextEdit;
        m_text->setObjectName(QStringLiteral("presetText"));
        const int line = QFontMetrics(m_text->font()).lineSpacing();
        // Room for four to eight lines of the field's font, with 16 to spare for its edges.
        m_text->setMinimumHeight(line * 4 + 16);
        m_text->setMaximumHeight(line * 8 + 16);
        // Longer pasted text is cut to the field's limit, as a field with a length limit does.
        connect(m_text, &QPlainTextEdit::textChanged, this, [this] {
            const QString t = m_text->toPlainText();
            // setPlainText() sends textChanged again, but the text is then exactly at the limit,
            // so the second run stops here: 100001 characters become 100000 and stay so.
            if (t.size() > kMaxImportChars) m_text->setPlainText(t.left(kMaxImportChars));
        });
        column->addWidget(m_text);
        m_error = label({}, [](const OvColors& c) { return text::footnote(c.down); });
        m_error->setWordWrap(true);
        m_error->hide();
        column->addWidget(m_error);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new OvButton(
        QStringLiteral("Cancel"), [this] { reject(); }, BtnKind::ghost);
    cancel->setObjectName(QStringLiteral("cancel"));
    auto* ok = new OvButton(kind == Kind::save ? QStringLiteral("Save") : QStringLiteral("Import"),
                            [this] { confirm(); });
    ok->setObjectName(QStringLiteral("confirm"));
    for (OvButton* b : {cancel, ok}) {
        b->setButtonHeight(40);
        buttons->addWidget(b);
    }
    column->addLayout(buttons);
}

QString PresetDialog::error() const {
    // The save dialog makes no error label, which the null test covers.
    return m_error && !m_error->isHidden() ? m_error->text() : QString();
}

// Saving always accepts and leaves an empty name to the handler in savePreset(). An import accepts
// only a text that parsed; otherwise the dialog stays open, and the pasted text can be corrected.
void PresetDialog::confirm() {
    if (m_kind == Kind::save) {
        m_result = m_name->text().trimmed();
        accept();
        return;
    }
    std::optional<std::vector<IndSpec>> studies = ov::importPreset(m_text->toPlainText());
    if (!studies) {
        m_error->setText(kImportErrorText);
        m_error->show();
        return;
    }
    // Stored before accept(), because the accepted handler runs inside that call and reads
    // studies().
    m_studies = std::move(*studies);
    accept();
}

void showIndicatorsSheet(QWidget* context) {
    Scope* scope = findScope(context);
    // A context outside any scope has no preferences to read, so no sheet opens.
    if (!scope) return;
    const SheetBuilder<bool> builder = [scope](const SheetRef<bool>&) {
        // The sheet keeps a reference to the scope and goes on listening through it, so the scope
        // has to outlive the sheet.
        return new IndicatorsSheet(*scope);
    };
    showOvSheet<bool>(context, builder, SheetStyle{.maxHeight = 0.8, .fillHeight = true});
}

}  // namespace ov
