// orvane-gallery <theme id> <folder>
//
// Lays out every shared control in its main states in one window, in the given theme, and saves
// pictures of it and of the sheets into the folder:
//   gallery-<id>.png        every control (a button with keyboard focus)
//   gallery-focus-<id>.png  the same with the text field focused
//   focus-<id>.png          buttons, chips, segments and a text button, each with keyboard focus
//   sheet-confirm-<id>.png, sheet-confirm-danger-<id>.png
//   toast-<id>.png, toast-error-<id>.png
//   themesheet-<id>.png, themesheet-focus-<id>.png (the chosen card focused),
//   themesheet-end-<id>.png (scrolled to its end)
//   editor-<id>.png, editor-end-<id>.png, editor-saved-<id>.png (after "Save and use"),
//   editor-problem-<id>.png (a first theme, which cannot be saved as it stands)
// Then it exits; it never waits for input.

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTextStream>
#include <QTimer>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <optional>

#include "core/theme/apptheme.h"
#include "core/theme/ovtheme.h"
#include "ui/common/customthemeeditor.h"
#include "ui/common/detailgrid.h"
#include "ui/common/emptynote.h"
#include "ui/common/errorretry.h"
#include "ui/common/ovbutton.h"
#include "ui/common/ovcard.h"
#include "ui/common/ovchip.h"
#include "ui/common/ovcontext.h"
#include "ui/common/ovinput.h"
#include "ui/common/ovlabel.h"
#include "ui/common/ovsheet.h"
#include "ui/common/ovtextbutton.h"
#include "ui/common/pill.h"
#include "ui/common/pipprice.h"
#include "ui/common/sectionlabel.h"
#include "ui/common/segmented.h"
#include "ui/common/sheetheader.h"
#include "ui/common/sidebadge.h"
#include "ui/common/sparkpainter.h"
#include "ui/common/spinner.h"
#include "ui/common/themechoices.h"
#include "ui/common/themesheet.h"
#include "ui/common/toast.h"

namespace ov {

namespace {

// Longer than a sheet's slide (250 ms) and a toast's appearance.
constexpr int kSettleMs = 450;

// Waits in a local event loop, so painting, timers and animations go on meanwhile. A plain sleep
// would freeze them, and the picture would show the state from before the wait.
void pause(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The look in memory: the theme screens change it while they are open.
class MemoryChoices : public ThemeChoices {
public:
    explicit MemoryChoices(ThemeChoice start) : m_now(std::move(start)) {}
    ThemeChoice current() const override { return m_now; }
    // A ThemeChoice is replaced as a whole, so each setter copies over the parts it does not
    // change. Picking a built-in theme thus keeps the custom description for later.
    void setTheme(const QString& id) override {
        m_now = ThemeChoice(id, m_now.market(), m_now.custom());
        emit changed();
    }
    void setMarket(const QString& key) override {
        m_now = ThemeChoice(m_now.theme(), key, m_now.custom());
        emit changed();
    }
    // Storing a description also selects it: the theme becomes "custom" whatever was chosen
    // before, and only the market colours are kept.
    void setCustom(const Json& description) override {
        m_now = ThemeChoice(QStringLiteral("custom"), m_now.market(), description);
        emit changed();
    }

private:
    ThemeChoice m_now;
};

// Sets the look in the three places widgets take it from: the palette, the style sheet and
// OvContext. It must run before the panels are built, since some of them read OvContext::colors()
// once while they are put together.
void applyTheme(const OvTheme& theme) {
    const AppTheme app = buildTheme(theme.colors, theme.brightness);
    QApplication::setPalette(app.palette);
    qApp->setStyleSheet(app.styleSheet);
    OvContext::setTheme(app);
}

// The style is passed as a function of the colours, not as a fixed colour, so the label can work
// it out from whichever theme is set.
OvLabel* text(const QString& s, qreal size = 13, int weight = 400) {
    return new OvLabel(s, [size, weight](const OvColors& c) { return ov(c.text2, size, weight); });
}

// A captioned card holding a column of rows.
struct Panel {
    // The whole panel with its caption, to be placed in the window; it has no parent until then.
    QWidget* widget;
    // Where the rows go, inside the card. It belongs to a widget within the panel, so it lives as
    // long as the panel does.
    QVBoxLayout* column;
};

Panel panel(const QString& caption) {
    auto* outer = new QWidget;
    auto* v = new QVBoxLayout(outer);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);
    v->addWidget(new SectionLabel(caption));
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    v->addWidget(new OvCard(inner, QMargins(16, 14, 16, 14)));
    return {outer, column};
}

// The new row belongs to the column once added, so callers fill it and never delete it.
QHBoxLayout* row(QVBoxLayout* column, int spacing = 10) {
    auto* h = new QHBoxLayout;
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(spacing);
    column->addLayout(h);
    return h;
}

// Collected while the panels are built and used later to move the focus about. The pointers own
// nothing: all the widgets belong to the window, and none may be used after it is deleted.
struct Gallery {
    QWidget* window = nullptr;
    OvButton* focusButton = nullptr;
    QLineEdit* focusField = nullptr;
    // Shown one by one with keyboard focus in focus-<id>.png.
    QList<QWidget*> focusable;
};

// One row for each kind of button, with the same three states from left to right, then a row of
// captions for them. Below come the button heights and the text buttons.
QWidget* buttonsPanel(Gallery& g) {
    Panel p = panel(QStringLiteral("Buttons"));
    const auto tap = [] {};
    const std::pair<BtnKind, QString> kinds[] = {{BtnKind::primary, QStringLiteral("Place order")},
                                                 {BtnKind::ghost, QStringLiteral("Cancel")},
                                                 {BtnKind::danger, QStringLiteral("Close all")}};
    for (const auto& [kind, label] : kinds) {
        QHBoxLayout* h = row(p.column);
        auto* enabled = new OvButton(label, tap, kind);
        // An empty action is what makes this one the "no action" case; there is no separate call
        // to disable it.
        auto* disabled = new OvButton(label, {}, kind);
        auto* busy = new OvButton(label, tap, kind);
        busy->setBusy(true);
        h->addWidget(enabled);
        h->addWidget(disabled);
        h->addWidget(busy);
        // The enabled primary button carries the focus in the main picture, and the enabled one of
        // each kind goes into the focus strip.
        if (kind == BtnKind::primary) g.focusButton = enabled;
        g.focusable.append(enabled);
    }
    QHBoxLayout* h = row(p.column);
    h->addWidget(text(QStringLiteral("enabled")), 1, Qt::AlignHCenter);
    h->addWidget(text(QStringLiteral("no action")), 1, Qt::AlignHCenter);
    h->addWidget(text(QStringLiteral("busy")), 1, Qt::AlignHCenter);

    QHBoxLayout* heights = row(p.column);
    for (int height : {40, 42, 44, 48}) {
        auto* b = new OvButton(QStringLiteral("%1 high").arg(height), tap, BtnKind::ghost);
        b->setButtonHeight(height);
        heights->addWidget(b, 1, Qt::AlignBottom);
    }
    QHBoxLayout* textButtons = row(p.column);
    auto* retry = new OvTextButton(QStringLiteral("Try again"), tap);
    textButtons->addWidget(retry);
    g.focusable.append(retry);
    textButtons->addWidget(new OvTextButton(QStringLiteral("Show all"), tap));
    textButtons->addWidget(new OvTextButton(QStringLiteral("No action")));
    textButtons->addStretch(1);
    textButtons->addWidget(new Spinner);
    textButtons->addWidget(text(QStringLiteral("loading")));
    return p.widget;
}

QWidget* chipsPanel(Gallery& g) {
    Panel p = panel(QStringLiteral("Chips, pills, badges"));
    QHBoxLayout* chips = row(p.column, 0);
    const QStringList labels = {QStringLiteral("All"), QStringLiteral("Forex"),
                                QStringLiteral("Metals"), QStringLiteral("Indices"),
                                QStringLiteral("Crypto")};
    for (int i = 0; i < labels.size(); ++i) {
        auto* chip = new OvChip(labels[i], i == 1, [] {});
        chips->addWidget(chip);
        // The first two chips are enough for the strip: "All" is not selected and "Forex", at
        // index 1, is, so the focus ring is seen on both.
        if (i < 2) g.focusable.append(chip);
    }
    chips->addStretch(1);

    QHBoxLayout* pills = row(p.column, 8);
    pills->addWidget(new SideBadge(Side::buy));
    pills->addWidget(new SideBadge(Side::sell));
    pills->addWidget(new Pill(QStringLiteral("DEMO"), [](const OvColors& c) {
        return Pill::Colours{c.onWarning, c.warning};
    }));
    pills->addWidget(new Pill(QStringLiteral("LIVE"), [](const OvColors& c) {
        return Pill::Colours{c.accentText, c.accentSoft};
    }));
    pills->addWidget(new Pill(QStringLiteral("HEDGING"), [](const OvColors& c) {
        return Pill::Colours{c.text2, c.raised};
    }));
    pills->addWidget(new Pill(QStringLiteral("1:500"), [](const OvColors& c) {
        return Pill::Colours{c.onAccent, c.accent};
    }));
    pills->addStretch(1);
    return p.widget;
}

QWidget* segmentedPanel(Gallery& g) {
    Panel p = panel(QStringLiteral("Segmented"));
    auto* side = new Segmented({QStringLiteral("Buy"), QStringLiteral("Sell")}, 1, [](int) {});
    p.column->addWidget(side);
    // "Sell" is the selected segment, so these two show the ring on a plain and on a selected
    // segment.
    g.focusable.append(side->segment(0));
    g.focusable.append(side->segment(1));
    p.column->addWidget(new Segmented({QStringLiteral("Market"), QStringLiteral("Limit"),
                                       QStringLiteral("Stop"), QStringLiteral("Stop limit order")},
                                      0, [](int) {}));
    // An index of -1 leaves every segment unselected.
    p.column->addWidget(new Segmented(
        {QStringLiteral("1D"), QStringLiteral("1W"), QStringLiteral("1M")}, -1, [](int) {}));
    return p.widget;
}

QWidget* labelsPanel() {
    Panel p = panel(QStringLiteral("Sheet header, labels, notes"));
    auto* header = new SheetHeader(QStringLiteral("Close position"));
    p.column->addWidget(header);
    p.column->addWidget(new SectionLabel(QStringLiteral("Open positions")));
    auto* empty = new EmptyNote(QStringLiteral("No open positions.\nTrades you open show here."));
    empty->setMinimumHeight(64);
    p.column->addWidget(empty);
    auto* error = new ErrorRetry(
        QStringLiteral("Could not reach the trading service. Check your connection."), [] {});
    error->setMinimumHeight(96);
    p.column->addWidget(error);
    return p.widget;
}

QWidget* detailPanel() {
    Panel p = panel(QStringLiteral("Detail grid"));
    // Read once, here, so the profit and swap colours are those of the theme set before the panel
    // was built.
    const OvColors& c = OvContext::colors();
    // The third value of an entry is its colour; std::nullopt leaves the grid's own.
    p.column->addWidget(new DetailGrid({
        {QStringLiteral("Open price"), QStringLiteral("1.08457"), std::nullopt},
        {QStringLiteral("Current"), QStringLiteral("1.08512"), std::nullopt},
        {QStringLiteral("Volume"), QStringLiteral("0.10 lot"), std::nullopt},
        {QStringLiteral("Profit"), QStringLiteral("+5.50 USD"), c.up},
        {QStringLiteral("Swap"), QStringLiteral("\u22120.12 USD"), c.down},
        {QStringLiteral("Opened"), QStringLiteral("5 Mar 2025, 07:05"), std::nullopt},
        {QStringLiteral("Ticket"), QStringLiteral("#1043881"), std::nullopt},
    }));
    return p.widget;
}

QWidget* pricesPanel() {
    Panel p = panel(QStringLiteral("Pip prices"));
    const OvColors& c = OvContext::colors();
    QGridLayout* grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(4);
    p.column->addLayout(grid);
    const std::pair<QString, QColor> prices[] = {
        {QStringLiteral("1.08457"), c.up},   {QStringLiteral("1.08512"), c.down},
        {QStringLiteral("0.91110"), c.text}, {QStringLiteral("151.234"), c.up},
        {QStringLiteral("149.870"), c.down}, {QStringLiteral("2034.56"), c.text},
    };
    for (int i = 0; i < 6; ++i) {
        auto* price = new PipPrice(prices[i].first, prices[i].second, 28);
        price->setMinimumWidth(120);
        // Fills downwards, three to a column: index 4 goes to row 4 % 3 = 1 and column 4 / 3 = 1,
        // beside index 1.
        grid->addWidget(price, i % 3, i / 3);
    }
    // Too narrow for its text: scaled down, never up.
    QHBoxLayout* small = row(p.column);
    auto* narrow = new PipPrice(QStringLiteral("1.08457"), c.text, 28);
    narrow->setFixedWidth(70);
    small->addWidget(text(QStringLiteral("in 70 px")));
    small->addWidget(narrow);
    small->addSpacing(16);
    small->addWidget(text(QStringLiteral("short")));
    // Only two characters and no decimal point, the shortest price shown.
    small->addWidget(new PipPrice(QStringLiteral("12"), c.text, 20));
    small->addSpacing(16);
    small->addWidget(text(QStringLiteral("size 18")));
    small->addWidget(new PipPrice(QStringLiteral("1.08457"), c.text, 18));
    small->addStretch(1);
    return p.widget;
}

// Holds a sparkline at a fixed height and keeps its colour in step with the theme. The painter is
// given a finished colour, so a theme change means making a new painter from the stored values,
// not just painting again.
class SparkCell : public QWidget {
public:
    SparkCell(QList<double> values, bool up) : m_up(up) {
        m_view = new SparkView(this);
        m_values = std::move(values);
        setFixedHeight(36);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        repaintOnThemeChange(this);
        // Must come after the values are stored, or the first painter would get an empty list.
        apply();
        // With the cell as the context object, Qt drops the connection when the cell is destroyed,
        // so the lambda never runs on a dead one.
        connect(&OvContext::instance(), &OvContext::themeChanged, this, [this] { apply(); });
    }

protected:
    // The cell has no layout, so the view is fitted to it by hand.
    void resizeEvent(QResizeEvent*) override { m_view->setGeometry(rect()); }

private:
    void apply() {
        const OvColors& c = OvContext::colors();
        // The direction flag picks the colour and is not worked out from the values: the flat line
        // is passed as up and gets the up colour.
        m_view->setPainter(SparkPainter(m_values, m_up ? c.up : c.down));
    }
    SparkView* m_view;
    QList<double> m_values;
    bool m_up;
};

QWidget* sparkPanel() {
    Panel p = panel(QStringLiteral("Sparklines"));
    const QList<double> rising = {1.0, 1.2, 1.1, 1.4, 1.35, 1.6, 1.5, 1.8, 1.75, 2.1};
    const QList<double> falling = {2.1, 2.0, 2.05, 1.8, 1.85, 1.6, 1.4, 1.45, 1.2, 1.0};
    // All values are equal, so the span between lowest and highest is zero, the edge case for
    // scaling a line to its height.
    const QList<double> flat = {1.0, 1.0, 1.0, 1.0};
    const std::tuple<QString, QList<double>, bool> lines[] = {
        {QStringLiteral("EURUSD"), rising, true},
        {QStringLiteral("USDJPY"), falling, false},
        {QStringLiteral("Flat"), flat, true},
    };
    for (const auto& [name, values, up] : lines) {
        QHBoxLayout* h = row(p.column, 12);
        auto* label = new OvLabel(name, [](const OvColors& c) { return ov(c.text, 13, 600); });
        // A common width makes the three lines start at the same x, however long the name.
        label->setFixedWidth(64);
        h->addWidget(label);
        h->addWidget(new SparkCell(values, up), 1);
    }
    return p.widget;
}

// Shows an empty field with a hint, a filled one with a label, and a price that is not a number
// with a suffix. The error under the last is a plain label added by hand; no check of the text
// produces it.
QWidget* inputsPanel(Gallery& g) {
    Panel p = panel(QStringLiteral("Text fields"));
    OvInputOptions hint;
    hint.hint = QStringLiteral("Search servers");
    p.column->addWidget(ovInput(new QLineEdit, hint));

    auto* login = new QLineEdit(QStringLiteral("51234567"));
    OvInputOptions labelled;
    labelled.label = QStringLiteral("Login");
    p.column->addWidget(ovInput(login, labelled));

    auto* price = new QLineEdit(QStringLiteral("1.08x"));
    OvInputOptions priced;
    priced.hint = QStringLiteral("Price");
    priced.suffix = new Pill(QStringLiteral("USD"), [](const OvColors& c) {
        return Pill::Colours{c.text2, c.raised};
    });
    p.column->addWidget(ovInput(price, priced));
    // Gets the focus for the second picture of the whole window.
    g.focusField = price;
    auto* error = new OvLabel(QStringLiteral("Enter a price, such as 1.0850."),
                              [](const OvColors& c) { return ov(c.down, 13); });
    p.column->addWidget(error);
    return p.widget;
}

QWidget* buildGallery(Gallery& g) {
    auto* window = new QWidget;
    window->setObjectName(QStringLiteral("gallery"));
    window->setAutoFillBackground(true);
    auto* grid = new QHBoxLayout(window);
    grid->setContentsMargins(24, 20, 24, 20);
    grid->setSpacing(20);
    // Stacks panels in one column of the window. The stretch at the end keeps them at the top when
    // a column is shorter than its neighbours, and the equal stretch factors share out the width.
    auto column = [&](std::initializer_list<QWidget*> panels) {
        auto* v = new QVBoxLayout;
        v->setSpacing(18);
        for (QWidget* w : panels) v->addWidget(w);
        v->addStretch(1);
        grid->addLayout(v, 1);
    };
    // The panels are built from left to right, which sets the order of the focus strip: three
    // buttons, the text button, two chips, two segments.
    column({buttonsPanel(g), chipsPanel(g), segmentedPanel(g)});
    column({labelsPanel(), detailPanel()});
    column({pricesPanel(), sparkPanel(), inputsPanel(g)});
    g.window = window;
    return window;
}

// grab() renders the window with its child widgets, so sheets and toasts drawn inside it are in
// the picture. A name of "toast" and an id of "midnight" give toast-midnight.png. Reports the
// outcome on standard output and returns false if the picture could not be written.
bool save(QWidget* window, const QString& folder, const QString& name, const QString& id) {
    const QString path = QDir(folder).filePath(QStringLiteral("%1-%2.png").arg(name, id));
    const bool ok = window->grab().save(path);
    QTextStream(stdout) << (ok ? "wrote " : "could not write ") << path << Qt::endl;
    return ok;
}

// Each control with keyboard focus, side by side on the page colour.
bool saveFocusStrip(const Gallery& g, const QString& folder, const QString& id) {
    QList<QPixmap> shots;
    for (QWidget* w : g.focusable) {
        // Setting the focus on a widget that already has it does nothing, so it is cleared first;
        // the new focus then arrives with the Tab reason that brings out the ring.
        w->clearFocus();
        w->setFocus(Qt::TabFocusReason);
        pause(30);
        shots.append(w->grab());
    }
    constexpr int kGap = 16;
    // One gap before the first picture and one after each: widths of 100 and 60 give 16 + 116 + 76
    // = 208. The height is that of the tallest picture, with a gap above and below.
    int width = kGap;
    int height = 0;
    for (const QPixmap& s : shots) {
        width += s.width() + kGap;
        height = std::max(height, s.height());
    }
    QImage strip(width, height + 2 * kGap, QImage::Format_ARGB32_Premultiplied);
    strip.fill(OvContext::colors().background);
    QPainter painter(&strip);
    int x = kGap;
    for (const QPixmap& s : shots) {
        // Centres each picture on the strip: one 40 high beside a tallest of 48 is drawn at y 16 +
        // 4 = 20.
        painter.drawPixmap(x, kGap + (height - s.height()) / 2, s);
        x += s.width() + kGap;
    }
    // The painter has to let go of the image before the image is saved.
    painter.end();
    const QString path = QDir(folder).filePath(QStringLiteral("focus-%1.png").arg(id));
    const bool ok = strip.save(path);
    QTextStream(stdout) << (ok ? "wrote " : "could not write ") << path << Qt::endl;
    return ok;
}

// The last sheet in the list is taken as the one on top; nullptr when none is open.
OvSheet* topSheet(QWidget* window) {
    const QList<OvSheet*> sheets = OvSheet::openSheets(window);
    return sheets.isEmpty() ? nullptr : sheets.last();
}

// Dismisses from the top down until none is left. The loop counts on dismiss() taking the sheet
// off the open list at once; the pause afterwards lets the sheets slide out of the next picture.
void closeSheets(QWidget* window) {
    while (OvSheet* sheet = topSheet(window)) sheet->dismiss();
    pause(kSettleMs);
}

void scrollToEnd(QScrollArea* area) {
    if (area) area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
}

}  // namespace

// Returns 0 when every step worked, 1 when the folder could not be made, a picture was not written
// or a sheet did not open, and 2 for a wrong call or an unknown theme. The pictures are taken in a
// fixed order from one window, so each step has to clear away its sheet or toast before the next.
int runGallery(int argc, char** argv) {
    // Fusion is drawn by Qt itself, so the controls do not take on the look of the desktop the
    // tool runs on.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    if (argc < 3) {
        std::fprintf(stderr, "usage: orvane-gallery <theme id> <folder>\n");
        return 2;
    }
    const QString id = QString::fromLocal8Bit(argv[1]);
    const QString folder = QString::fromLocal8Bit(argv[2]);
    bool known = false;
    for (const OvTheme& t : builtInThemes()) known = known || t.id == id;
    if (!known) {
        std::fprintf(stderr, "unknown theme id: %s\n", argv[1]);
        return 2;
    }
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot create %s\n", argv[2]);
        return 1;
    }
    applyTheme(themeFor(id));

    Gallery g;
    QWidget* window = buildGallery(g);
    window->setGeometry(100, 100, 1480, 920);
    window->show();
    // Keyboard focus only reaches widgets in the active window, and the focus pictures depend on
    // it.
    window->activateWindow();
    pause(kSettleMs);
    bool ok = true;

    // As if reached with Tab, for the focus ring (activation may have focused it already).
    g.focusButton->clearFocus();
    g.focusButton->setFocus(Qt::TabFocusReason);
    pause(100);
    // The &= operator does not short-circuit, so a picture that fails is remembered and the rest
    // are still taken.
    ok &= save(window, folder, QStringLiteral("gallery"), id);
    g.focusField->setFocus(Qt::TabFocusReason);
    pause(100);
    ok &= save(window, folder, QStringLiteral("gallery-focus"), id);
    ok &= saveFocusStrip(g, folder, id);
    // Gives the focus back for a reason other than Tab, so that the strip's last control does not
    // keep its ring in the pictures that follow.
    g.focusButton->setFocus(Qt::OtherFocusReason);

    for (const bool danger : {false, true}) {
        // The answer is never read: the sheet is only looked at, then dismissed by closeSheets()
        // while this object is still alive.
        const auto answer =
            danger ? confirmSheet(window,
                                  QStringLiteral("Sign out of 51234567 on Orvane-Demo? You can "
                                                 "sign in again at any time."),
                                  QStringLiteral("Sign out"), QStringLiteral("Sign out?"), true)
                   : confirmSheet(window,
                                  QStringLiteral("Buy 0.10 lot EURUSD at market. The price may "
                                                 "differ from the one shown."),
                                  QStringLiteral("Buy 0.10"), QStringLiteral("Confirm order"));
        pause(kSettleMs);
        ok &= save(
            window, folder,
            danger ? QStringLiteral("sheet-confirm-danger") : QStringLiteral("sheet-confirm"), id);
        closeSheets(window);
    }

    toast(window, QStringLiteral("Order placed: Buy 0.10 EURUSD at 1.08457"));
    pause(kSettleMs);
    ok &= save(window, folder, QStringLiteral("toast"), id);
    toast(window, QStringLiteral("Not enough money to open this trade."), true);
    pause(kSettleMs);
    ok &= save(window, folder, QStringLiteral("toast-error"), id);
    // Put away so that it does not show in the theme sheet's pictures.
    if (QWidget* t = currentToast(window)) t->hide();

    Json custom = Json::object();
    custom["base"] = "midnight";
    custom["accent"] = "#BD93F9";
    custom["up"] = "#3DDC84";
    custom["down"] = "#FF5C5C";
    custom["name"] = "Night shift";
    // Starts on the theme given on the command line with a custom description already stored, so
    // the sheet and the editor have a saved theme to show. Declared before any sheet that points
    // to it, it outlives them all.
    MemoryChoices choices(ThemeChoice(id, QStringLiteral("standard"), custom));
    auto themeSheetTask = showThemeSheet(window, &choices);
    pause(kSettleMs);
    ok &= save(window, folder, QStringLiteral("themesheet"), id);
    OvSheet* sheet = topSheet(window);
    // Null both when no sheet is open and when the top one holds something else; either way the
    // steps below are skipped and the run reports failure.
    auto* themeSheet = sheet ? qobject_cast<ThemeSheet*>(sheet->content()) : nullptr;
    if (themeSheet) {
        // The chosen card and a scheme row with keyboard focus.
        QAbstractButton* chosen = themeSheet->themeCard(id);
        // The chosen card may lie below the visible part, and its focus ring would then be missing
        // from the picture.
        themeSheet->scrollArea()->ensureWidgetVisible(chosen);
        chosen->setFocus(Qt::TabFocusReason);
        pause(100);
        ok &= save(window, folder, QStringLiteral("themesheet-focus"), id);
        scrollToEnd(themeSheet->scrollArea());
        pause(100);
        ok &= save(window, folder, QStringLiteral("themesheet-end"), id);
        // Back to the top after the picture of the end, before the editor is opened over the
        // sheet.
        themeSheet->scrollArea()->verticalScrollBar()->setValue(0);
        // The editor opens over the theme sheet, as from its create card.
        themeSheet->createCard()->click();
        pause(kSettleMs);
        ok &= save(window, folder, QStringLiteral("editor"), id);
        // If the card opened nothing, the top sheet is still the theme sheet, and the cast gives
        // null.
        auto* editor = qobject_cast<CustomThemeEditor*>(topSheet(window)->content());
        if (editor) {
            scrollToEnd(editor->scrollArea());
            pause(100);
            ok &= save(window, folder, QStringLiteral("editor-end"), id);
            // Saving closes the editor over the theme sheet and confirms with a toast.
            editor->saveButton()->click();
            pause(kSettleMs);
            ok &= save(window, folder, QStringLiteral("editor-saved"), id);
            // The toast that follows saving would otherwise still be there in the picture of the
            // blocked editor.
            if (QWidget* t = currentToast(window)) t->hide();
            // A first theme: its accent is too close to its up colour, so it cannot be saved.
            const SheetBuilder<bool> first = [&choices](const SheetRef<bool>& ref) {
                // An empty description is what makes this a first theme. The callback closes the
                // sheet with true when the editor is done, which does not happen here because the
                // theme cannot be saved.
                return new CustomThemeEditor(Json::object(), &choices, [ref] { ref.close(true); });
            };
            auto firstTask = showOvSheet<bool>(window, first);
            pause(kSettleMs);
            if (auto* blocked = qobject_cast<CustomThemeEditor*>(topSheet(window)->content())) {
                scrollToEnd(blocked->scrollArea());
                pause(100);
                ok &= save(window, folder, QStringLiteral("editor-problem"), id);
            }
            // Closes both the blocked editor and the theme sheet under it.
            closeSheets(window);
        } else {
            std::fprintf(stderr, "the editor did not open\n");
            ok = false;
        }
    } else {
        std::fprintf(stderr, "the theme sheet did not open\n");
        ok = false;
    }
    // Needed for the paths where the editor did not open and the theme sheet is still up; with no
    // sheet open it only waits.
    closeSheets(window);
    // Deleted here by hand, while the choices its sheets point to and the application object are
    // still alive.
    delete window;
    return ok ? 0 : 1;
}

}  // namespace ov

int main(int argc, char** argv) {
    // Has to exist before any style is set or widget made, and outlives everything runGallery()
    // creates.
    QApplication app(argc, argv);
    return ov::runGallery(argc, argv);
}
