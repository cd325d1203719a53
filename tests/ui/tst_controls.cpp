/*
 * Checks the shared UI controls by building them directly, sending them mouse and key events, and
 * comparing pixels of a rendered image with the colours of the current theme. The theme is shared
 * state behind OvContext, so init() puts it back to dark first and a test that needs another one
 * switches it itself. Where clicks or focus matter, the widget is shown and its window waited for
 * before any event is sent. Taps come back through callbacks that count or record them, which lets
 * a test tell a reported choice from a changed state.
 */
#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "core/theme/apptheme.h"
#include "core/theme/ovtheme.h"
#include "ui/common/detailgrid.h"
#include "ui/common/emptynote.h"
#include "ui/common/errorretry.h"
#include "ui/common/ovbutton.h"
#include "ui/common/ovcard.h"
#include "ui/common/ovchip.h"
#include "ui/common/ovcontext.h"
#include "ui/common/ovinput.h"
#include "ui/common/ovlabel.h"
#include "ui/common/ovpaint.h"
#include "ui/common/ovtextbutton.h"
#include "ui/common/pill.h"
#include "ui/common/pipprice.h"
#include "ui/common/sectionlabel.h"
#include "ui/common/segmented.h"
#include "ui/common/sheetheader.h"
#include "ui/common/sidebadge.h"
#include "ui/common/sparkpainter.h"
#include "widgetpixels.h"
#include "widgettheme.h"

using namespace ov;
using ov::test::hasSolidPixel;
using ov::test::near;
using ov::test::over;
using ov::test::paintedPixels;
using ov::test::render;
using ov::test::setTheme;

namespace {

// Failure messages use the form with alpha, because many checks here hinge on it: a clear pixel
// reads #00000000, which plain #rrggbb would show as black.
QString describe(const QColor& c) {
    return c.name(QColor::HexArgb);
}

}  // namespace

// Qt Test runs the private slots as tests. A slot named like a test plus _data fills the table for
// that test, which then runs once per row and reads the row with QFETCH.
class TestControls : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test and again before each data row, so a test that leaves the light or
    // paper theme behind cannot affect the next one.
    void init() { setTheme(QStringLiteral("dark")); }

    void contextFollowsTheme() {
        // The spy has to exist before the switch. init() has left the theme dark, so going to
        // light is a real change and gives exactly one signal.
        QSignalSpy spy(&OvContext::instance(), &OvContext::themeChanged);
        setTheme(QStringLiteral("light"));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(OvContext::colors(), themeFor(QStringLiteral("light")).colors);
        setTheme(QStringLiteral("light"));
        QCOMPARE(spy.count(), 1);  // the same theme again changes nothing
        // Built after the switch, the button must take its fill from the light theme and not from
        // the dark one the test started with.
        OvButton button(QStringLiteral("Buy"), [] {});
        QCOMPARE(button.fillColor(), themeFor(QStringLiteral("light")).colors.accent);
    }

    void buttonColoursByKind_data() {
        // The enum is stored as int and cast back in the test. A value streamed into a row must
        // have the type given to addColumn, hence the int(...) in each row.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QColor>("fill");
        QTest::addColumn<QColor>("edge");
        QTest::addColumn<QColor>("label");
        const OvColors c = themeFor(QStringLiteral("dark")).colors;
        // The danger button's edge is the down colour at 45 % alpha, while its label uses the same
        // colour in full. The two are therefore told apart by alpha alone.
        QColor faintDown = c.down;
        faintDown.setAlphaF(0.45f);
        QTest::newRow("primary") << int(BtnKind::primary) << c.accent << c.accent << c.onAccent;
        QTest::newRow("ghost") << int(BtnKind::ghost) << QColor(Qt::transparent) << c.line
                               << c.text;
        QTest::newRow("danger") << int(BtnKind::danger) << QColor(Qt::transparent) << faintDown
                                << c.down;
    }
    void buttonColoursByKind() {
        QFETCH(int, kind);
        QFETCH(QColor, fill);
        QFETCH(QColor, edge);
        QFETCH(QColor, label);
        OvButton button(
            QStringLiteral("Close all"), [] {}, BtnKind(kind));
        button.resize(300, 48);
        const QImage image = render(&button);
        // Half the height is a row clear of the rounded corners, so x = 0 hits the straight left
        // border and x = 20 the fill between the border and the centred label.
        const int mid = button.height() / 2;
        const QColor inside = image.pixelColor(20, mid);
        // For a transparent fill only the alpha is compared, as the colour channels of a fully
        // clear pixel mean nothing.
        QVERIFY2(fill.alpha() == 0 ? inside.alpha() == 0 : near(inside, fill),
                 qPrintable(describe(inside)));
        const QColor border = image.pixelColor(0, mid);
        QVERIFY2(near(border, edge), qPrintable(describe(border) + " vs " + describe(edge)));
        // The searched area is the middle 100 of 300 pixels and stays 10 away from the top and
        // bottom, so the border cannot supply the colour that the label is meant to show.
        QVERIFY(hasSolidPixel(image, QRect(100, 10, 100, 28), label));
        QCOMPARE(button.paintOpacity(), 1.0);
    }

    void buttonFillsWidthAtItsHeight() {
        QWidget host;
        auto* row = new QHBoxLayout(&host);
        row->setContentsMargins(0, 0, 0, 0);
        auto* button = new OvButton(QStringLiteral("Sign in"), [] {});
        auto* low = new OvButton(QStringLiteral("Sign in"), [] {});
        // The host is 60 high, more than either button needs. Both must keep their own height, 48
        // by default and 40 as set here, instead of being stretched by the row.
        low->setButtonHeight(40);
        row->addWidget(button);
        row->addWidget(low);
        host.resize(700, 60);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QCOMPARE(button->height(), 48);
        QCOMPARE(low->height(), 40);
        // With the margins at zero only the spacing between the two buttons is lost from the 700,
        // and 690 leaves up to 10 for it. Buttons that kept to the width of their text would fall
        // far short.
        QVERIFY(button->width() + low->width() >= 690);
    }

    void buttonTapsOnlyWithActionAndNotBusy() {
        int taps = 0;
        OvButton button(QStringLiteral("Buy"), [&taps] { ++taps; });
        button.resize(200, 48);
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        QTest::mouseClick(&button, Qt::LeftButton);
        button.setFocus();
        QTest::keyClick(&button, Qt::Key_Space);
        QTest::keyClick(&button, Qt::Key_Return);
        // One tap each from the mouse, Space and Return.
        QCOMPARE(taps, 3);

        // Busy: the spinner instead of the label, taps ignored, fully opaque.
        button.setBusy(true);
        QTest::mouseClick(&button, Qt::LeftButton);
        QTest::keyClick(&button, Qt::Key_Return);
        QCOMPARE(taps, 3);
        QCOMPARE(button.paintOpacity(), 1.0);
        QVERIFY(near(render(&button).pixelColor(20, 24), OvContext::colors().accent));
        button.setBusy(false);

        // No action: dimmed to 0.45, out of the focus chain, deaf to taps.
        button.setOnTap({});
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(taps, 3);
        QVERIFY(!button.isEnabled());
        QCOMPARE(button.paintOpacity(), 0.45);
        // The image starts out clear, so the dimming shows as alpha on the accent rather than as a
        // blend with some background. That is why the expected colour is the accent with opacity
        // 0.45.
        const QColor dimmed = render(&button).pixelColor(20, 24);
        QVERIFY2(near(dimmed, withOpacity(OvContext::colors().accent, 0.45)),
                 qPrintable(describe(dimmed)));
    }

    // Reached with Tab, a primary button rings in its label colour a little inside its edge: the
    // light themes' accentText is the accent itself and would vanish on the fill.
    void primaryFocusRingStandsOut_data() {
        QTest::addColumn<QString>("theme");
        QTest::newRow("dark") << QStringLiteral("dark");
        QTest::newRow("light") << QStringLiteral("light");
        QTest::newRow("paper") << QStringLiteral("paper");
    }
    void primaryFocusRingStandsOut() {
        QFETCH(QString, theme);
        setTheme(theme);
        const OvColors& c = OvContext::colors();
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* before = new OvButton(
            QStringLiteral("Cancel"), [] {}, BtnKind::ghost);
        auto* button = new OvButton(QStringLiteral("Place order"), [] {});
        column->addWidget(before);
        column->addWidget(button);
        window.resize(400, 140);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Gives the Tab below a known starting point: the ghost button comes first in the focus
        // order, so the primary one is next.
        before->setFocus(Qt::MouseFocusReason);
        const int mid = button->height() / 2;
        // The same pixel is sampled before and after the Tab. It is plain fill now, so the label
        // colour found there later can only come from the ring.
        QVERIFY(near(render(button).pixelColor(4, mid), c.accent));
        QTest::keyClick(before, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), button);
        const QImage ringed = render(button);
        QVERIFY2(near(ringed.pixelColor(4, mid), c.onAccent),
                 qPrintable(describe(ringed.pixelColor(4, mid))));
        QVERIFY(near(ringed.pixelColor(1, mid), c.accent));  // the fill frames the ring
        // The ring keeps its distance at the top as well: two pixels down, the fill is still
        // unbroken.
        QVERIFY(near(ringed.pixelColor(button->width() / 2, 2), c.accent));
    }

    void textButtonWithoutActionIsDimmed() {
        const QColor label = OvContext::colors().accentText;
        OvTextButton active(QStringLiteral("Try again"), [] {});
        // Built without a callback, which is what makes it idle. Both buttons have the same text
        // and differ only in that.
        OvTextButton idle(QStringLiteral("Try again"));
        active.resize(active.sizeHint());
        idle.resize(idle.sizeHint());
        const QImage on = render(&active);
        const QImage off = render(&idle);
        QVERIFY(hasSolidPixel(on, on.rect(), label));
        QVERIFY(!hasSolidPixel(off, off.rect(), label));
        // Guards the check above, which an image with nothing drawn would pass too: the label must
        // be there, only weaker than its full colour.
        QVERIFY(paintedPixels(off, off.rect()) > 0);
    }

    void chipLooksBySelection_data() {
        QTest::addColumn<bool>("selected");
        QTest::newRow("selected") << true;
        QTest::newRow("not selected") << false;
    }
    void chipLooksBySelection() {
        QFETCH(bool, selected);
        const OvColors& c = OvContext::colors();
        int taps = 0;
        OvChip chip(QStringLiteral("H1"), selected, [&taps] { ++taps; });
        chip.resize(chip.sizeHint());
        QCOMPARE(chip.height(), 32);
        const QImage image = render(&chip);
        // At x = 20 the top edge is past the rounded corner, so row 0 shows the border itself.
        const QColor border = image.pixelColor(20, 0);
        QVERIFY2(near(border, selected ? c.accent : c.hairline), qPrintable(describe(border)));
        // Left of the label and inside the border, this pixel shows only the background: the soft
        // accent when selected, nothing at all otherwise.
        const QColor inside = image.pixelColor(8, 16);
        if (selected)
            QVERIFY2(near(inside, c.accentSoft), qPrintable(describe(inside)));
        else
            QCOMPARE(inside.alpha(), 0);
        QVERIFY(hasSolidPixel(image, QRect(10, 6, chip.width() - 20, 20),
                              selected ? c.accentText : c.text2));
        // The 6 to its right stay free.
        QCOMPARE(paintedPixels(image, QRect(chip.width() - 6, 0, 6, 32)), 0);
        // A tap reports; the caller decides the selection.
        chip.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chip));
        // The click is placed near the left end, well inside the chip's body and away from the
        // free strip at its right.
        QTest::mouseClick(&chip, Qt::LeftButton, {}, QPoint(10, 16));
        QCOMPARE(taps, 1);
        // The tap has been counted, yet the chip still shows the state it was built with. Code
        // that uses it must set the new selection itself.
        QCOMPARE(chip.isSelected(), selected);
    }

    // Selected, a chip's border is the accent; on the light themes the focus ring is that colour
    // too, so it is drawn inside the border.
    void selectedChipRingsInsideItsBorder() {
        setTheme(QStringLiteral("light"));
        const OvColors& c = OvContext::colors();
        OvChip chip(QStringLiteral("Forex"), true, [] {});
        chip.resize(chip.sizeHint());
        chip.show();
        QVERIFY(QTest::qWaitForWindowActive(&chip));
        // Activating the window can hand the focus to its only widget, which would put the ring
        // into the image meant to show the chip without it.
        chip.clearFocus();
        QVERIFY(near(render(&chip).pixelColor(4, 16), c.accentSoft));
        // The Tab reason stands in for keyboard navigation, as there is no other widget here to
        // tab from.
        chip.setFocus(Qt::TabFocusReason);
        const QImage image = render(&chip);
        QVERIFY2(near(image.pixelColor(4, 16), c.accentText),
                 qPrintable(describe(image.pixelColor(4, 16))));
        // The border keeps its place at the outer edge while the ring is shown further in, so
        // focus adds to the selected look and does not replace it.
        QVERIFY(near(image.pixelColor(20, 0), c.accent));
    }

    void sideBadges_data() {
        QTest::addColumn<int>("side");
        QTest::addColumn<QString>("label");
        // The literal arrives as a QString: Qt Test has an overload that converts C strings
        // streamed into a row.
        QTest::newRow("buy") << int(Side::buy) << "BUY";
        QTest::newRow("sell") << int(Side::sell) << "SELL";
    }
    void sideBadges() {
        QFETCH(int, side);
        QFETCH(QString, label);
        const OvColors& c = OvContext::colors();
        const QColor colour = Side(side) == Side::buy ? c.up : c.down;
        // The braces matter: with round brackets this line would declare a function taking a Side,
        // not a badge.
        SideBadge badge{Side(side)};
        badge.resize(badge.sizeHint());
        QCOMPARE(badge.label(), label);
        QCOMPARE(badge.colours().color, colour);
        const QImage image = render(&badge);
        const QColor background = image.pixelColor(2, badge.height() / 2);
        // The badge's background is its own text colour at 12 % alpha, sampled at x = 2, left of
        // the letters.
        QVERIFY2(near(background, withOpacity(colour, 0.12)), qPrintable(describe(background)));
        // Size 10 bold, spaced 0.6.
        QVERIFY(hasSolidPixel(image, image.rect(), colour));
    }

    void pillUsesGivenColours() {
        Pill pill(QStringLiteral("DEMO"), QColor(Qt::yellow), QColor(Qt::darkBlue));
        pill.resize(pill.sizeHint());
        const QImage image = render(&pill);
        // Both given colours are opaque and lie on a clear image, so the fill can be compared
        // exactly.
        QCOMPARE(image.pixelColor(2, pill.height() / 2), QColor(Qt::darkBlue));
        QVERIFY(hasSolidPixel(image, image.rect(), QColor(Qt::yellow)));
        // Corner radius 5: the very corner stays clear.
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
    }

    void segmentedSelectionIsTheCallers() {
        QList<int> changes;
        Segmented segmented({QStringLiteral("Buy"), QStringLiteral("Sell")}, 1,
                            [&changes](int i) { changes.append(i); });
        segmented.resize(300, segmented.sizeHint().height());
        segmented.show();
        QVERIFY(QTest::qWaitForWindowExposed(&segmented));
        QCOMPARE(segmented.count(), 2);
        QVERIFY(!segmented.segment(0)->isChecked());
        QVERIFY(segmented.segment(1)->isChecked());
        QCOMPARE(segmented.segment(0)->height(), 36);
        // An odd inner width cannot be split evenly between two segments, so one pixel of
        // difference is allowed.
        QVERIFY(std::abs(segmented.segment(0)->width() - segmented.segment(1)->width()) <= 1);

        // Selected: raised fill; the other: none. The container: surface with a hairline border.
        const OvColors& c = OvContext::colors();
        const QImage image = render(&segmented);
        // geometry() is relative to the parent, so the rectangles are used directly as positions
        // in the image of the whole control.
        const QRect sell = segmented.segment(1)->geometry();
        const QRect buy = segmented.segment(0)->geometry();
        QVERIFY(near(image.pixelColor(sell.left() + 12, sell.center().y()), c.raised));
        // An unselected segment paints no fill of its own, so the container's surface shows
        // through. The offset of 12 from the left keeps the sample off the centred label.
        QVERIFY(near(image.pixelColor(buy.left() + 12, buy.center().y()), c.surface));
        QVERIFY(hasSolidPixel(image, sell, c.text));
        QVERIFY(hasSolidPixel(image, buy, c.text2));

        QTest::mouseClick(segmented.segment(0), Qt::LeftButton);
        // The click is reported as index 0, but the control does not follow it; only setIndex()
        // further down moves the selection.
        QCOMPARE(changes, QList<int>{0});
        QVERIFY(segmented.segment(1)->isChecked());  // nothing changes by itself

        // Keyboard: Left moves the focus, Space and Enter choose.
        segmented.segment(1)->setFocus();
        QTest::keyClick(segmented.segment(1), Qt::Key_Left);
        QCOMPARE(QApplication::focusWidget(), segmented.segment(0));
        QTest::keyClick(segmented.segment(0), Qt::Key_Space);
        // Right only moves the focus back to segment 1 and adds no entry. Enter then reports 1
        // although that segment is still the selected one, so choosing the current segment is
        // reported as well.
        QTest::keyClick(segmented.segment(0), Qt::Key_Right);
        QTest::keyClick(segmented.segment(1), Qt::Key_Enter);
        // One 0 from the click, one from Space, then the 1 from Enter. The extra brackets keep the
        // macro from splitting the list at its commas.
        QCOMPARE(changes, (QList<int>{0, 0, 1}));

        segmented.setIndex(0);
        QVERIFY(segmented.segment(0)->isChecked());
        QVERIFY(!segmented.segment(1)->isChecked());
    }

    void segmentedIndexOutsideSelectsNone_data() {
        QTest::addColumn<int>("index");
        // With two segments the valid indexes are 0 and 1, so 2 is the first one past the end.
        QTest::newRow("past the end") << 2;
        QTest::newRow("negative") << -1;
    }
    void segmentedIndexOutsideSelectsNone() {
        QFETCH(int, index);
        Segmented segmented({QStringLiteral("Buy"), QStringLiteral("Sell")}, index);
        QVERIFY(!segmented.segment(0)->isChecked());
        QVERIFY(!segmented.segment(1)->isChecked());
    }

    void segmentsAreAccessibleButtons() {
        Segmented segmented({QStringLiteral("Market"), QStringLiteral("Pending")}, 0);
        segmented.show();
        QVERIFY(QTest::qWaitForWindowExposed(&segmented));
        // Qt owns and caches the interface, so the test must not delete it.
        QAccessibleInterface* first = QAccessible::queryAccessibleInterface(segmented.segment(0));
        QVERIFY(first);
        QCOMPARE(first->role(), QAccessible::Button);
        QCOMPARE(first->text(QAccessible::Name), QStringLiteral("Market"));
        QVERIFY(first->state().checked);
        QVERIFY(!QAccessible::queryAccessibleInterface(segmented.segment(1))->state().checked);
    }

    void sheetHeaderHandle() {
        SheetHeader header(QStringLiteral("Modify position"));
        header.resize(400, header.sizeHint().height());
        const QRectF handle = header.handleRect();
        // The handle is centred in the header: (400 - 36) / 2 = 182 on either side, which puts its
        // middle at x = 200.
        QCOMPARE(handle.size(), QSizeF(36, 4));
        QCOMPARE(handle.center().x(), 200.0);
        const QImage image = render(&header);
        QVERIFY(near(image.pixelColor(handle.center().toPoint()), OvContext::colors().line));
        // The search starts 4 below the handle, so the text colour found there belongs to the
        // title.
        QVERIFY(hasSolidPixel(image, QRect(0, int(handle.bottom()) + 4, 400, 40),
                              OvContext::colors().text));
    }

    void labelsTakeTheirStyles() {
        const OvColors& c = OvContext::colors();
        SectionLabel section(QStringLiteral("Open Positions"));
        QCOMPARE(section.text(), QStringLiteral("OPEN POSITIONS"));
        QCOMPARE(section.textStyle().color, c.text2);
        QCOMPARE(section.textStyle().size, 10.0);
        // QFont stores letter spacing in steps of 1/64, so 0.8 comes back as about 0.797 and an
        // exact comparison would fail.
        QVERIFY(std::abs(section.textStyle().font.letterSpacing() - 0.8) < 0.02);

        EmptyNote note(QStringLiteral("No orders.\nPending orders show up here."));
        QCOMPARE(note.textStyle().color, c.text2);
        QCOMPARE(note.alignment(), Qt::AlignCenter);
        // The line break breaks the line: two lines of 13 x 1.5.
        QCOMPARE(note.heightForWidth(600), 39);
        note.resize(600, 200);
        const QImage image = render(&note);
        // Centred in the space: nothing near the top or bottom edge.
        QCOMPARE(paintedPixels(image, QRect(0, 0, 600, 60)), 0);
        QCOMPARE(paintedPixels(image, QRect(0, 140, 600, 60)), 0);
        // The 39 high text block in a height of 200 leaves about 80 above and below, so it lies
        // between rows 80 and 120.
        QVERIFY(paintedPixels(image, QRect(0, 80, 600, 40)) > 0);
    }

    // Read as rich text, the label would measure just the word "bold" and come out clearly
    // narrower than the full string with its tags.
    void labelsShowMarkupAsText() {
        OvLabel label(QStringLiteral("<b>bold</b>"),
                      [](const OvColors& c) { return ov::ov(c.text, 13); });
        // Plain text: the tags are part of the width.
        QVERIFY(label.sizeHint().width() > textWidthOf(QStringLiteral("<b>bold</b>")) - 2);
    }

    void errorRetryCallsRetry() {
        int retries = 0;
        ErrorRetry error(QStringLiteral("Could not load the history."), [&retries] { ++retries; });
        error.resize(400, 300);
        error.show();
        QVERIFY(QTest::qWaitForWindowExposed(&error));
        QCOMPARE(error.messageLabel()->textStyle().color, OvContext::colors().down);
        QCOMPARE(*error.messageLabel()->textStyle().height, 1.45);
        QCOMPARE(error.retryButton()->text(), QStringLiteral("Try again"));
        QCOMPARE(error.retryButton()->labelStyle().color, OvContext::colors().accentText);
        QTest::mouseClick(error.retryButton(), Qt::LeftButton);
        QCOMPARE(retries, 1);
    }

    void detailGridFlowsTwoToARow() {
        const OvColors& c = OvContext::colors();
        // The second item brings its own value colour, while the two with nullopt fall back to the
        // theme's text colour. Magenta makes it easy to tell which one was used.
        const QColor profit(Qt::magenta);
        DetailGrid grid({{QStringLiteral("Volume"), QStringLiteral("0.10"), std::nullopt},
                         {QStringLiteral("Profit"), QStringLiteral("+12.40"), profit},
                         {QStringLiteral("Swap"), QStringLiteral("0.00"), std::nullopt}});
        // Two cells and a gap of 12 share the width: (412 - 12) / 2 = 200 per cell, so the second
        // starts at 212. The third wraps to a new row 10 below the first.
        const int width = 412;
        const QRectF first = grid.cellRect(0, width);
        const QRectF second = grid.cellRect(1, width);
        const QRectF third = grid.cellRect(2, width);
        QCOMPARE(first.width(), 200.0);
        QCOMPARE(second.left(), 212.0);
        QCOMPARE(third.left(), 0.0);
        QCOMPARE(third.top(), first.bottom() + 10);
        // The odd item leaves its row with one cell.
        QCOMPARE(grid.heightForWidth(width), int(std::ceil(2 * grid.cellHeight() + 10)));

        grid.resize(width, grid.heightForWidth(width));
        const QImage image = render(&grid);
        // Each cell is split at half its height, label above and value below, so that a colour
        // found in one half cannot come from the other.
        const int labelRows = int(grid.cellHeight() / 2);
        const auto valueArea = [&](const QRectF& cell) {
            return QRect(int(cell.left()), int(cell.top()) + labelRows, int(cell.width()),
                         int(cell.height()) - labelRows);
        };
        QVERIFY(hasSolidPixel(image, valueArea(first), c.text));
        QVERIFY(hasSolidPixel(image, valueArea(second), profit));
        QVERIFY(!hasSolidPixel(image, valueArea(second), c.text));
        QVERIFY(hasSolidPixel(image, QRect(0, 0, 200, labelRows), c.text2));
    }

    void pipPriceRuns_data() {
        QTest::addColumn<QString>("price");
        QTest::addColumn<QString>("lead");
        QTest::addColumn<QString>("pips");
        QTest::addColumn<QString>("last");
        QTest::newRow("five digits") << "1.08423"
                                     << "1.08"
                                     << "42"
                                     << "3";
        // The pips are two digits, and a decimal point between them is carried along without being
        // counted: from 2345.67 the last digit is 7, the pips are 5.6 and the lead is 234.
        QTest::newRow("two digits") << "2345.67"
                                    << "234"
                                    << "5.6"
                                    << "7";
        QTest::newRow("short text is all pips") << "12"
                                                << ""
                                                << "12"
                                                << "";
    }
    void pipPriceRuns() {
        QFETCH(QString, price);
        QFETCH(QString, lead);
        QFETCH(QString, pips);
        QFETCH(QString, last);
        PipPrice p(price, Qt::green, 20);
        const auto runs = p.runs();
        // The pips take the full size, the lead 0.68 and the last digit 0.58 of it. At size 20
        // that makes 13.6, 20 and 11.6, with the heavier weight on the pips alone.
        QCOMPARE(runs[0], (PipPrice::Run{lead, 0.68 * 20, 400}));
        QCOMPARE(runs[1], (PipPrice::Run{pips, 20, 600}));
        QCOMPARE(runs[2], (PipPrice::Run{last, 0.58 * 20, 400}));
    }

    void pipPriceScalesDownOnlyAndAlignsRight() {
        PipPrice p(QStringLiteral("1.08423"), QColor(Qt::green), 28);
        const qreal natural = p.naturalSize().width();
        const int h = p.sizeHint().height() + 20;

        // Twice the width it needs: the text must stay at scale 1 and not grow into the free
        // space.
        p.resize(int(natural) * 2, h);
        QCOMPARE(p.scale(), 1.0);
        QImage image = render(&p);
        // Right-aligned: the left half stays empty.
        QCOMPARE(paintedPixels(image, QRect(0, 0, int(natural) - 2, h)), 0);
        QVERIFY(paintedPixels(image, QRect(int(natural), 0, int(natural), h)) > 0);
        // Centred vertically: the top and bottom 10 rows stay empty.
        QCOMPARE(paintedPixels(image, QRect(0, 0, p.width(), 8)), 0);
        QCOMPARE(paintedPixels(image, QRect(0, h - 8, p.width(), 8)), 0);

        p.resize(int(natural / 2), h);
        // The width was cut to a whole number of pixels, so the expected scale uses the same
        // truncated value and not a plain 0.5.
        QVERIFY(std::abs(p.scale() - int(natural / 2) / natural) < 1e-9);
        image = render(&p);
        QVERIFY(paintedPixels(image, QRect(0, 0, 4, h)) > 0);  // the whole width is used
    }

    void sparkPainterPoints() {
        const QSizeF size(100, 40);
        // A line needs at least two points, so a single value gives none, just like an empty list.
        QVERIFY(SparkPainter({5.0}, Qt::red).points(size).isEmpty());
        QVERIFY(SparkPainter({}, Qt::red).points(size).isEmpty());

        const QList<QPointF> flat = SparkPainter({3.0, 3.0, 3.0}, Qt::red).points(size);
        // Equal values have no range to scale by. They all land on the bottom inset, 40 - 2 = 38,
        // with x spread evenly over the width.
        QCOMPARE(flat, (QList<QPointF>{{0, 38}, {50, 38}, {100, 38}}));

        const QList<QPointF> two = SparkPainter({1.0, 2.0}, Qt::red).points(size);
        QCOMPARE(two, (QList<QPointF>{{0, 38}, {100, 2}}));

        const QList<QPointF> wave = SparkPainter({0.0, 10.0, 5.0}, Qt::red).points(size);
        QCOMPARE(wave[1], QPointF(50, 2));
        // Values map from 38 for the lowest to 2 for the highest. Here 5 is half way between 0 and
        // 10, so y = 38 - 0.5 * 36 = 20.
        QCOMPARE(wave[2], QPointF(100, 20));
    }

    void sparkPainterDraws() {
        QImage image(100, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            // The inner block ends the painter before the image is read again.
            QPainter painter(&image);
            SparkPainter({7.0}, Qt::red).paint(painter, image.size());
        }
        QCOMPARE(paintedPixels(image, image.rect()), 0);
        {
            QPainter painter(&image);
            SparkPainter({7.0, 7.0, 7.0, 7.0}, Qt::red).paint(painter, image.size());
        }
        // A flat series lies along the bottom inset, 2 above the bottom edge.
        QVERIFY(paintedPixels(image, QRect(10, 37, 80, 2)) >= 80);
        QCOMPARE(paintedPixels(image, QRect(0, 0, 100, 35)), 0);
        const QColor stroke = image.pixelColor(50, 38);
        QVERIFY(stroke.alpha() > 100);
        // Antialiasing can leave the row only partly covered. The alpha therefore just has a lower
        // bound, and rgb() drops it before the colour is compared.
        QCOMPARE(QColor(stroke.rgb()), QColor(Qt::red));
    }

    void sparkPainterRepaintsForNewListOrColour() {
        const QList<double> values{1, 2, 3};
        const SparkPainter before(values, Qt::red);
        QVERIFY(!SparkPainter(values, Qt::red).shouldRepaint(before));
        // The numbers are the same but the list is a new one, and that alone asks for a repaint.
        // The copy of values above shares its data and does not, so the lists are not compared by
        // content.
        QVERIFY(SparkPainter(QList<double>{1, 2, 3}, Qt::red).shouldRepaint(before));
        QVERIFY(SparkPainter(values, Qt::blue).shouldRepaint(before));
    }

    void cardClipsItsChild() {
        const OvColors& c = OvContext::colors();
        auto* child = new QWidget;
        // A plain child widget paints no background unless told to, and without this the red
        // palette would not show.
        child->setAutoFillBackground(true);
        QPalette red;
        red.setColor(QPalette::Window, Qt::red);
        child->setPalette(red);
        OvCard card(child, QMargins(), QMargins(12, 0, 12, 0));
        card.resize(300, 100);
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        // The outer margin is taken off the card itself: 300 - 12 - 12 = 276. The strip left of x
        // = 12 belongs to the widget but is not painted.
        QCOMPARE(card.cardRect(), QRectF(12, 0, 276, 100));
        const QImage image = render(&card);
        // Inside, the child; in the rounded corner, not the child; the margin stays empty.
        QCOMPARE(image.pixelColor(150, 50), QColor(Qt::red));
        QVERIFY(image.pixelColor(13, 1) != QColor(Qt::red));
        QCOMPARE(image.pixelColor(5, 50).alpha(), 0);

        OvCard padded(new QWidget, QMargins(16, 16, 16, 16));
        padded.resize(200, 80);
        const QImage plain = render(&padded);
        // The empty child paints nothing, so the card's own surface is seen through it.
        QVERIFY(near(plain.pixelColor(100, 40), c.surface));
        // The hairline is drawn on top of the surface, so the expected edge colour is the blend of
        // the two and not the hairline alone.
        QVERIFY2(near(plain.pixelColor(100, 0), over(c.hairline, c.surface)),
                 qPrintable(describe(plain.pixelColor(100, 0))));
    }

    void inputOutlineFollowsFocus() {
        const OvColors& c = OvContext::colors();
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* field = new QLineEdit;
        OvInputOptions options;
        options.hint = QStringLiteral("Server name");
        OvInput* input = ovInput(field, options);
        auto* other = new QLineEdit;
        column->addWidget(input);
        column->addWidget(other);
        window.resize(400, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Activating the window can put the focus into the first field, so it is moved away before
        // the unfocused look is checked.
        other->setFocus();
        QCOMPARE(field->placeholderText(), QStringLiteral("Server name"));
        QCOMPARE(input->outlineColor(), c.hairline);
        QVERIFY(near(render(input).pixelColor(input->width() / 2, 0), over(c.hairline, c.surface)));
        field->setFocus();
        QCOMPARE(input->outlineColor(), c.accent);
        QVERIFY(near(render(input).pixelColor(input->width() / 2, 0), c.accent));
        QVERIFY(near(render(input).pixelColor(4, input->height() / 2), c.surface));
        QCOMPARE(field->font().pointSizeF(), ov::ov(c.text, 15).font.pointSizeF());
        // The caret is drawn in the accent colour; the stock one (text colour) is not.
        const QImage caret = render(field);
        QVERIFY(hasSolidPixel(caret, caret.rect(), c.accent));
        // The field holds no text, so a solid pixel in the text colour could only come from the
        // stock caret.
        QVERIFY(!hasSolidPixel(caret, caret.rect(), c.text));
    }

    void wrappedLabelGetsItsLines() {
        QWidget host;
        auto* column = new QVBoxLayout(&host);
        auto* label =
            new OvLabel(QStringLiteral("A note long enough to need a few lines at this width"),
                        [](const OvColors& c) { return ov::ov(c.text2, 12.5); });
        label->setWordWrap(true);
        column->addWidget(label);
        // The stretch takes up the rest of the 400, so the label's height comes from its text and
        // not from the space left over in the window.
        column->addStretch(1);
        host.resize(160, 400);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // Makes sure the text really wraps at this width. If it fitted on one line, the comparison
        // below would prove nothing about wrapping.
        QVERIFY(label->heightForWidth(label->width()) > label->sizeHint().height());
        QCOMPARE(label->height(), label->heightForWidth(label->width()));
    }

private:
    // Measures in the same size 13 style the markup label uses, so both widths rest on the same
    // font. The colour passed in has no effect on the result.
    static int textWidthOf(const QString& text) {
        return QFontMetrics(ov::ov(Qt::black, 13).font).horizontalAdvance(text);
    }
};

// Supplies main() with the application object that widgets need. The moc output is included below
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestControls)
#include "tst_controls.moc"
