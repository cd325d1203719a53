/*
 * Exercises modal sheets and toasts in a real, active window, then the helpers that turn errors,
 * costs, dates and profit into text or colours. Opening a sheet returns a task at once; the test
 * finds the sheet with topSheet(), lets the panel slide into place where geometry or pixels
 * matter, closes it by click, key or dismiss(), and passes the task to awaitTask() for the answer.
 * A sheet left without a choice gives nullopt, and a confirmation gives false. Focus is part of
 * the contract: it stays in the top sheet and afterwards returns to where it was.
 */
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <stdexcept>
#include <typeinfo>

#include "awaittask.h"
#include "core/apiexception.h"
#include "core/theme/ovtheme.h"
#include "core/wire.h"
#include "gestures.h"
#include "ui/common/ovbutton.h"
#include "ui/common/ovcontext.h"
#include "ui/common/ovpaint.h"
#include "ui/common/ovsheet.h"
#include "ui/common/screentext.h"
#include "ui/common/toast.h"
#include "widgetpixels.h"

using namespace ov;
using ov::test::near;
using ov::test::over;
using ov::test::render;

namespace {

// A window with one ordinary button, as the screens under a sheet.
struct Window {
    QWidget widget;
    // Owned by the window through its layout. It has the focus before a sheet opens, so tests can
    // check that the focus comes back to it.
    QLineEdit* field;
    // Counts clicks that reach the button; a sheet that let one through would raise it.
    int underneathClicks = 0;
    Window() {
        auto* column = new QVBoxLayout(&widget);
        field = new QLineEdit;
        column->addWidget(field);
        // The handler captures this, so the struct has to stay where it was built.
        column->addWidget(
            new OvButton(QStringLiteral("Underneath"), [this] { ++underneathClicks; }));
        column->addStretch(1);
        // Later numbers rest on this size, such as the 450 px cap, which is 800 * 9 / 16.
        widget.setGeometry(100, 100, 1200, 800);
        widget.show();
        // Keyboard focus works only in an active window, so this comes before setFocus().
        QVERIFY(QTest::qWaitForWindowActive(&widget));
        field->setFocus();
    }
};

OvSheet* topSheet(const QWidget& window) {
    // The list runs from the lowest sheet to the topmost. A closing sheet has already left it,
    // even though its widget may live a little longer.
    const QList<OvSheet*> sheets = OvSheet::openSheets(&window);
    return sheets.isEmpty() ? nullptr : sheets.last();
}

void waitForPanel(OvSheet* sheet) {
    // The panel slides in, so sizes or pixels read earlier would belong to some point on its way.
    QTRY_COMPARE(sheet->panel()->geometry(), sheet->panelTarget());
}

// Content that closes its sheet with a value, or holds a fixed height.
QWidget* valueContent(const SheetRef<int>& sheet, int value, int height = 200) {
    // Made without a parent; the builder hands it to the sheet by returning it.
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    // The reference and the value are copied into the handler, because it runs long after the
    // builder has returned.
    auto* button = new OvButton(QStringLiteral("Choose"), [sheet, value] { sheet.close(value); });
    button->setObjectName(QStringLiteral("choose"));
    column->addWidget(button);
    // A minimum, so the caller decides whether the panel fits its content (200) or runs into its
    // height cap (2000).
    content->setMinimumHeight(height);
    return content;
}

}  // namespace

class TestSheets : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // Fixes local time at UTC+9 with no daylight saving, so dateTimeTexts() can expect exact
        // hours on any machine. tzset() makes the C library read the changed variable.
        qputenv("TZ", "Asia/Tokyo");
        tzset();
    }

    void confirmAnswers_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("answer");
        // Only the accept button answers true; each other way out counts as a refusal.
        QTest::newRow("confirm button") << "confirm" << true;
        QTest::newRow("cancel button") << "cancel" << false;
        QTest::newRow("tap on the scrim") << "scrim" << false;
        QTest::newRow("escape") << "escape" << false;
        // Here the key goes to the focused accept button, which must neither swallow Escape nor
        // take it as a press.
        QTest::newRow("escape on a button") << "escape on button" << false;
    }
    void confirmAnswers() {
        QFETCH(QString, action);
        QFETCH(bool, answer);
        Window w;
        auto task = confirmSheet(&w.widget, QStringLiteral("Sign out of this account?"),
                                 QStringLiteral("Sign out"), QStringLiteral("Sign out"), true);
        OvSheet* sheet = topSheet(w.widget);
        QVERIFY(sheet);
        // Clicks and positions are tried on a panel at rest.
        waitForPanel(sheet);
        auto* confirm = sheet->findChild<OvButton*>(QStringLiteral("confirmAccept"));
        auto* cancel = sheet->findChild<OvButton*>(QStringLiteral("confirmCancel"));
        QVERIFY(confirm && cancel);
        QCOMPARE(confirm->text(), QStringLiteral("Sign out"));
        if (action == QLatin1String("confirm")) {
            QTest::mouseClick(confirm, Qt::LeftButton);
        } else if (action == QLatin1String("cancel")) {
            QTest::mouseClick(cancel, Qt::LeftButton);
        } else if (action == QLatin1String("scrim")) {
            // Through the window, as a real click: over the underneath button, on the scrim.
            auto* under = w.widget.findChild<OvButton*>();
            // findChild() prefers the most direct child, so this is the window's own button and
            // not one inside the sheet.
            const QPoint at = under->mapTo(&w.widget, under->rect().center());
            QTest::mouseClick(w.widget.windowHandle(), Qt::LeftButton, {}, at);
        } else if (action == QLatin1String("escape")) {
            // Sent to whatever has the focus after opening, with no help from the test.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        } else {
            confirm->setFocus(Qt::TabFocusReason);
            QTest::keyClick(confirm, Qt::Key_Escape);
        }
        QCOMPARE(ov::test::awaitTask(std::move(task)), answer);
        // For the scrim row this shows that the click closed the sheet without also pressing the
        // button below it.
        QCOMPARE(w.underneathClicks, 0);
        // The sheet stops counting as open as soon as it has answered; the object itself is waited
        // for at the end.
        QVERIFY(OvSheet::openSheets(&w.widget).isEmpty());
        // The screen underneath has its focus back and is usable at once.
        QCOMPARE(QApplication::focusWidget(), w.field);
        QTRY_VERIFY(!w.widget.findChild<OvSheet*>());
    }

    void confirmButtonKind_data() {
        QTest::addColumn<bool>("danger");
        QTest::newRow("danger") << true;
        QTest::newRow("order confirmation") << false;
    }
    void confirmButtonKind() {
        QFETCH(bool, danger);
        Window w;
        const OvColors& c = OvContext::colors();
        auto task = confirmSheet(&w.widget, QStringLiteral("Buy 0.10 EURUSD at market?"),
                                 QStringLiteral("Buy"), QStringLiteral("Confirm order"), danger);
        OvSheet* sheet = topSheet(w.widget);
        waitForPanel(sheet);
        auto* confirm = sheet->findChild<OvButton*>(QStringLiteral("confirmAccept"));
        auto* cancel = sheet->findChild<OvButton*>(QStringLiteral("confirmCancel"));
        QCOMPARE(cancel->kind(), BtnKind::ghost);
        QCOMPARE(confirm->kind(), danger ? BtnKind::danger : BtnKind::primary);
        // With a height of 48, row 24 sampled below is the middle of the button.
        QCOMPARE(confirm->height(), 48);
        QCOMPARE(cancel->width(), confirm->width());
        const QImage image = render(confirm);
        // Far enough from the left border to meet the button's fill.
        const QColor inside = image.pixelColor(20, 24);
        if (danger) {
            // The danger button has no fill, only a border in the down colour at 45 % opacity, so
            // its inside is fully transparent.
            QCOMPARE(inside.alpha(), 0);
            QVERIFY(near(image.pixelColor(0, 24), withOpacity(c.down, 0.45)));
        } else {
            // The primary button is filled with the accent colour.
            QVERIFY(near(inside, c.accent));
        }
        sheet->dismiss();
        QCOMPARE(ov::test::awaitTask(std::move(task)), false);
    }

    void sheetShapeAndPlace() {
        Window w;
        const OvColors& c = OvContext::colors();
        const SheetBuilder<int> builder = [](const SheetRef<int>& sheet) {
            return valueContent(sheet, 1, 200);
        };
        auto task = showOvSheet<int>(&w.widget, builder);
        OvSheet* sheet = topSheet(w.widget);
        waitForPanel(sheet);
        const QRect panel = sheet->panel()->geometry();
        QCOMPARE(sheet->geometry(), w.widget.rect());
        // In a window 1200 wide this leaves (1200 - 640) / 2 = 280 on either side.
        QCOMPARE(panel.width(), 640);
        QCOMPARE(panel.center().x(), w.widget.rect().center().x());
        // QRect::bottom() is the last row inside, so both are 799 here and the panel touches the
        // window's edge.
        QCOMPARE(panel.bottom(), w.widget.rect().bottom());
        // One pixel more than the content's minimum height of 200, which puts the panel's top at
        // row 599.
        QCOMPARE(panel.height(), 201);

        // The whole window is grabbed, so the scrim is seen blended over what lies beneath it.
        const QImage image = w.widget.grab().toImage();
        // Surface inside, a line-coloured top edge, the scrim outside the rounded corner.
        const QColor inside = image.pixelColor(panel.left() + 4, panel.top() + 100);
        QVERIFY2(near(inside, c.surface), qPrintable(inside.name()));
        // Two pixels in from the corner is still outside the rounding, so the scrim should show
        // there. The sample it is compared with lies on the same row, 601, to the left of the
        // panel.
        const QColor corner = image.pixelColor(panel.topLeft() + QPoint(2, 2));
        const QColor scrim = image.pixelColor(panel.left() - 20, panel.top() + 2);
        QVERIFY(near(corner, scrim));
        const QColor edge = image.pixelColor(panel.center().x(), panel.top());
        // The top row is drawn in its own colour, so it must differ from the surface below.
        QVERIFY(!near(edge, inside));

        // The window is resized: the sheet follows.
        w.widget.resize(1000, 700);
        QTRY_COMPARE(sheet->geometry(), w.widget.rect());
        // The last row of a window 700 high.
        QTRY_COMPARE(sheet->panel()->geometry().bottom(), 699);
        sheet->dismiss();
        // Dismissed without a choice, so the task ends with no value.
        QCOMPARE(ov::test::awaitTask(std::move(task)), std::nullopt);
    }

    void arrivesOnceInPlace_data() {
        QTest::addColumn<bool>("closeEarly");
        QTest::newRow("left open") << false;
        QTest::newRow("closed while sliding in") << true;
    }
    void arrivesOnceInPlace() {
        QFETCH(bool, closeEarly);
        Window w;
        const SheetBuilder<int> builder = [](const SheetRef<int>& sheet) {
            return valueContent(sheet, 1, 200);
        };
        auto task = showOvSheet<int>(&w.widget, builder);
        OvSheet* sheet = topSheet(w.widget);
        // Attached before the event loop runs again, so a signal sent at the end of the slide
        // cannot be missed.
        QSignalSpy arrived(sheet, &OvSheet::arrived);
        QVERIFY(!sheet->hasArrived());
        // Opening alone does not put the panel in place; it starts away from its target.
        QVERIFY(sheet->panel()->geometry() != sheet->panelTarget());
        if (closeEarly) {
            // Becomes null when the sheet is deleted, which marks the point after which no late
            // signal can come.
            QPointer<OvSheet> gone = sheet;
            ov::test::windowKey(&w.widget, Qt::Key_Escape);
            QCOMPARE(ov::test::awaitTask(std::move(task)), std::nullopt);
            QTRY_VERIFY(gone.isNull());
            // A sheet closed on its way in does not report an arrival, so code waiting for the
            // signal also has to allow for the close.
            QCOMPARE(arrived.count(), 0);
            return;
        }
        // Returns the sheet once it stands in place, so the signal has been sent by the next line.
        QCOMPARE(ov::test::waitForSheet(&w.widget), sheet);
        QCOMPARE(arrived.count(), 1);
        QCOMPARE(sheet->panel()->geometry(), sheet->panelTarget());
        // A resize moves the panel with the window; it does not slide in again.
        w.widget.resize(1000, 700);
        QTRY_COMPARE(sheet->panel()->geometry(), sheet->panelTarget());
        QVERIFY(sheet->hasArrived());
        ov::test::windowKey(&w.widget, Qt::Key_Escape);
        QCOMPARE(ov::test::awaitTask(std::move(task)), std::nullopt);
        // Still one after the resize and the close: the signal marks the first arrival only.
        QCOMPARE(arrived.count(), 1);
    }

    void tallContentIsCapped() {
        Window w;
        const SheetBuilder<int> builder = [](const SheetRef<int>& sheet) {
            return valueContent(sheet, 1, 2000);
        };
        auto task = showOvSheet<int>(&w.widget, builder);
        OvSheet* sheet = topSheet(w.widget);
        waitForPanel(sheet);
        // 450 px, since the content asks for 2000 and the cap is nine sixteenths of the window's
        // height.
        QCOMPARE(sheet->panel()->height(), 800 * 9 / 16);
        // A narrow window: the sheet takes its whole width.
        w.widget.resize(500, 800);
        // The window is narrower than the usual 640 px panel.
        QTRY_COMPARE(sheet->panel()->geometry().width(), 500);
        sheet->dismiss();
        ov::test::awaitTask(std::move(task));
    }

    void styledSheetHeightAndScrim_data() {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<double>("maxHeight");
        QTest::addColumn<double>("scrim");
        QTest::addColumn<int>("panelHeight");
        // The expected height is the window's height times the cap: 800 * 9 / 16 = 450 here, then
        // 800 * 0.70 = 560, 800 * 0.92 = 736 and 300 * 0.92 = 276.
        QTest::newRow("default") << QSize(1200, 800) << 9.0 / 16.0 << 0.54 << 450;
        QTest::newRow("symbol picker, 70 %") << QSize(1200, 800) << 0.70 << 0.55 << 560;
        QTest::newRow("journal entry, 92 %") << QSize(1200, 800) << 0.92 << 0.54 << 736;
        QTest::newRow("small window") << QSize(400, 300) << 0.92 << 0.54 << 276;
    }
    void styledSheetHeightAndScrim() {
        QFETCH(QSize, window);
        QFETCH(double, maxHeight);
        // The default row does not pass this to the sheet; there it serves only as the opacity the
        // sheet must paint by itself.
        QFETCH(double, scrim);
        QFETCH(int, panelHeight);
        Window w;
        w.widget.resize(window);
        // The resize must have taken effect before the sheet opens, since its cap is worked out
        // from the window's height.
        QTRY_COMPARE(w.widget.size(), window);
        const SheetBuilder<int> builder = [](const SheetRef<int>& sheet) {
            // Taller than each window in the table, so the cap and not the content sets the
            // height.
            return valueContent(sheet, 1, 2000);
        };
        // The default row opens the sheet as every unstyled caller does.
        auto task =
            QTest::currentDataTag() == QByteArray("default")
                ? showOvSheet<int>(&w.widget, builder)
                : showOvSheet<int>(&w.widget, builder,
                                   SheetStyle{.maxHeight = maxHeight, .scrimOpacity = scrim});
        OvSheet* sheet = topSheet(w.widget);
        waitForPanel(sheet);
        QCOMPARE(sheet->panel()->height(), panelHeight);
        QCOMPARE(sheet->panel()->geometry().bottom(), window.height() - 1);
        // Above the panel, once faded in, the barrier is black at the style's opacity.
        const QColor barrier = withOpacity(Qt::black, scrim);
        // Rendering the sheet alone keeps the scrim's own alpha in the pixel. The point is above
        // the panel even in the smallest window, where the panel starts at 300 - 276 = 24. It is
        // polled because the scrim fades in.
        QTRY_VERIFY(near(render(sheet).pixelColor(4, 4), barrier));
        sheet->dismiss();
        QCOMPARE(ov::test::awaitTask(std::move(task)), std::nullopt);
    }

    void sheetGivesItsValue() {
        Window w;
        const SheetBuilder<int> builder = [](const SheetRef<int>& sheet) {
            return valueContent(sheet, 42);
        };
        auto task = showOvSheet<int>(&w.widget, builder);
        OvSheet* sheet = topSheet(w.widget);
        auto* choose = sheet->findChild<OvButton*>(QStringLiteral("choose"));
        // Clicked without waiting for the slide: a sheet takes a choice while it is still moving.
        QTest::mouseClick(choose, Qt::LeftButton);
        QTest::mouseClick(choose, Qt::LeftButton);  // a second tap on a closing sheet is lost
        // The value passed to close() comes out of the task, wrapped in an optional so that a
        // dismissed sheet can be told apart.
        QCOMPARE(ov::test::awaitTask(std::move(task)), std::optional<int>(42));
    }

    void stackedSheetsCloseTopFirst() {
        Window w;
        const SheetBuilder<int> first = [](const SheetRef<int>& sheet) {
            return valueContent(sheet, 1);
        };
        const SheetBuilder<int> second = [](const SheetRef<int>& sheet) {
            return valueContent(sheet, 2);
        };
        auto lower = showOvSheet<int>(&w.widget, first);
        OvSheet* lowerSheet = topSheet(w.widget);
        auto* lowerButton = lowerSheet->findChild<OvButton*>(QStringLiteral("choose"));
        // Gives the upper sheet a focus to return to that is not the window's own field.
        lowerButton->setFocus(Qt::TabFocusReason);
        auto upper = showOvSheet<int>(&w.widget, second);
        OvSheet* upperSheet = topSheet(w.widget);
        QVERIFY(upperSheet != lowerSheet);
        QCOMPARE(OvSheet::openSheets(&w.widget).size(), 2);

        // The focus is inside the upper sheet, so Escape reaches that one and must leave the lower
        // sheet open.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QCOMPARE(ov::test::awaitTask(std::move(upper)), std::nullopt);
        QCOMPARE(OvSheet::openSheets(&w.widget), QList<OvSheet*>{lowerSheet});
        // Each sheet gives the focus back to what had it before, here the lower sheet's button and
        // not the field in the window.
        QCOMPARE(QApplication::focusWidget(), lowerButton);
        QTest::keyClick(lowerButton, Qt::Key_Return);
        // The lower task was pending all along and gets its own value, not that of the sheet
        // above.
        QCOMPARE(ov::test::awaitTask(std::move(lower)), std::optional<int>(1));
    }

    void tabStaysInTheSheet() {
        Window w;
        auto task = confirmSheet(&w.widget, QStringLiteral("Remove all drawings?"),
                                 QStringLiteral("Remove"), QStringLiteral("Drawings"), true);
        OvSheet* sheet = topSheet(w.widget);
        // More presses than there are answer buttons, so the focus has to wrap round instead of
        // moving on to the window's field.
        for (int i = 0; i < 6; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* focus = QApplication::focusWidget();
            QVERIFY(focus && sheet->isAncestorOf(focus));
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QCOMPARE(ov::test::awaitTask(std::move(task)), false);
    }

    // A field named by its builder has the focus as soon as the sheet is shown, its text
    // selected when asked, so typing replaces it; without selection the text stays.
    void sheetFocusesItsField_data() {
        QTest::addColumn<bool>("select");
        QTest::addColumn<QString>("typed");
        // The field starts as "0.10" and the test types 3: with the text selected that leaves "3",
        // with the cursor at the end "0.103".
        QTest::newRow("selected") << true << QStringLiteral("3");
        QTest::newRow("cursor only") << false << QStringLiteral("0.103");
    }
    void sheetFocusesItsField() {
        QFETCH(bool, select);
        QFETCH(QString, typed);
        Window w;
        // Filled in by the builder. The test can use it right after opening because the builder
        // runs before showOvSheet() returns.
        QLineEdit* field = nullptr;
        const SheetBuilder<int> builder = [&field, select](const SheetRef<int>& sheet) {
            QWidget* content = valueContent(sheet, 1);
            field = new QLineEdit(QStringLiteral("0.10"), content);
            content->layout()->addWidget(field);
            // Position 4 is the end of "0.10", where a key adds to the text.
            field->setCursorPosition(4);
            // The builder runs before the sheet is shown, so it names the field and leaves the
            // focusing to the sheet.
            sheet.sheet()->focusWhenShown(field, select);
            return content;
        };
        auto task = showOvSheet<int>(&w.widget, builder);
        QVERIFY(field);
        // Checked without waiting for the slide: keys typed straight after opening must already
        // land in the field.
        QCOMPARE(QApplication::focusWidget(), field);
        QCOMPARE(field->hasSelectedText(), select);
        // A field under the sheet that takes the focus while the panel slides in gives it back
        // once the sheet stands in place.
        w.field->setFocus();
        QVERIFY(ov::test::waitForSheet(&w.widget));
        QCOMPARE(QApplication::focusWidget(), field);
        QCOMPARE(field->hasSelectedText(), select);
        // Sent to the window and not to the field, so the key goes wherever the focus really is.
        QTest::keyClick(w.widget.windowHandle(), Qt::Key_3);
        QCOMPARE(field->text(), typed);
        topSheet(w.widget)->dismiss();
        QCOMPARE(ov::test::awaitTask(std::move(task)), std::nullopt);
        QCOMPARE(QApplication::focusWidget(), w.field);
    }

    // A toast's action takes the click, runs once and closes the toast; the rest of the toast
    // stays a message.
    void toastActionRuns() {
        Window w;
        int runs = 0;
        toast(&w.widget, QStringLiteral("Chart saved to ~/Pictures"),
              QStringLiteral("Show in folder"), [&runs] { ++runs; });
        QWidget* shown = currentToast(&w.widget);
        QVERIFY(shown);
        // The accessible name holds the message alone, without the label of the action.
        QCOMPARE(shown->accessibleName(), QStringLiteral("Chart saved to ~/Pictures"));
        auto* action = shown->findChild<QWidget*>(QStringLiteral("toastAction"));
        QVERIFY(action && action->isVisible());
        QVERIFY(shown->rect().contains(action->geometry()));
        // Asks the window which widget lies at the centre of the action. It must be the action
        // itself, since mouseClick() below sends the event straight to the widget and would not
        // notice a cover.
        QCOMPARE(w.widget.childAt(shown->geometry().topLeft() + action->geometry().center()),
                 action);
        QTest::mouseClick(action, Qt::LeftButton);
        QCOMPARE(runs, 1);
        // Not polled: the toast has to stop being the current one within the click.
        QVERIFY(!currentToast(&w.widget));
    }

    void windowClosingEndsTheSheet() {
        // On the heap, so that it can be deleted while the sheet is open.
        auto* window = new QWidget;
        window->resize(800, 600);
        window->show();
        const SheetBuilder<int> builder = [](const SheetRef<int>& sheet) {
            return valueContent(sheet, 1);
        };
        auto task = showOvSheet<int>(window, builder);
        delete window;
        // The task has to finish although its sheet died with the window; otherwise the awaiting
        // caller would hang.
        QCOMPARE(ov::test::awaitTask(std::move(task)), std::nullopt);
    }

    void noContextNoSheet() {
        const SheetBuilder<int> builder = [](const SheetRef<int>& sheet) {
            return valueContent(sheet, 1);
        };
        // Without a widget to open over, the answer is the same as for a dismissed sheet.
        QCOMPARE(ov::test::awaitTask(showOvSheet<int>(nullptr, builder)), std::nullopt);
    }

    void newToastReplacesTheShowingOne() {
        Window w;
        toast(&w.widget, QStringLiteral("Order placed"));
        QWidget* first = currentToast(&w.widget);
        QVERIFY(first && first->isVisible());
        QPointer<QWidget> firstGuard(first);
        toast(w.field, QStringLiteral("Price alert set"));  // any widget of the window
        QWidget* second = currentToast(&w.widget);
        QVERIFY(second && second != first);
        QCOMPARE(second->accessibleName(), QStringLiteral("Price alert set"));
        // The replaced toast may be deleted already or merely hidden; either will do.
        QVERIFY(!firstGuard || !firstGuard->isVisible());
        int shown = 0;
        // Toasts are recognised by their "error" property, whose presence is tested and not its
        // value, so a plain toast counts too.
        for (QWidget* child : w.widget.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (child->isVisible() && child->property("error").isValid()) ++shown;
        QCOMPARE(shown, 1);
        // It goes by itself.
        QPointer<QWidget> secondGuard(second);
        // The timeout is the toast's own duration plus 3 seconds of slack for the closing and a
        // slow machine.
        QTRY_VERIFY_WITH_TIMEOUT(!secondGuard, kToastMs + 3000);
        QVERIFY(!currentToast(&w.widget));
    }

    void errorToastDiffersByItsBorder_data() {
        QTest::addColumn<bool>("error");
        QTest::newRow("error") << true;
        QTest::newRow("plain") << false;
    }
    void errorToastDiffersByItsBorder() {
        QFETCH(bool, error);
        Window w;
        const OvColors& c = OvContext::colors();
        toast(&w.widget, QStringLiteral("Not enough money"), error);
        QWidget* shown = currentToast(&w.widget);
        const QImage image = render(shown);
        const QColor border = image.pixelColor(shown->width() / 2, 0);
        // The border colour is laid over the toast's fill before comparing, since the rendered
        // pixel is the blend of the two.
        QVERIFY2(near(border, over(error ? c.down : c.line, c.higher)),
                 qPrintable(border.name(QColor::HexArgb)));
        // The fill is the same in both rows, so the border is what sets an error apart.
        QVERIFY(near(image.pixelColor(6, shown->height() / 2), c.higher));
    }

    void toastStaysAboveSheets() {
        Window w;
        toast(&w.widget, QStringLiteral("Saved"));
        const SheetBuilder<int> builder = [](const SheetRef<int>& sheet) {
            return valueContent(sheet, 1);
        };
        auto task = showOvSheet<int>(&w.widget, builder);
        const QObjectList children = w.widget.children();
        // Qt keeps child widgets in stacking order with the last on top. The sheet was opened
        // after the toast, so the toast must have been raised again.
        QCOMPARE(children.last(), currentToast(&w.widget));
        toast(&w.widget, QStringLiteral("Second"));
        OvSheet* sheet = topSheet(w.widget);
        // Compared with the panel's target because the panel is still sliding; a toast placed
        // clear of its present position could end up covered.
        QVERIFY(currentToast(&w.widget)->geometry().bottom() < sheet->panelTarget().top());
        sheet->dismiss();
        ov::test::awaitTask(std::move(task));
    }

    void errorTexts_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        // The number picks the case in the switch below, which throws the matching failure.
        QTest::newRow("service refusal") << 0 << "Not enough money";
        QTest::newRow("unreadable reply") << 1 << "Unexpected response — /quotes: missing bid";
        // The text inside the exception is not meant for users, so the general sentence replaces
        // it.
        QTest::newRow("time-out as a plain error") << 2 << "Something went wrong.";
        QTest::newRow("type error") << 3 << "Something went wrong.";
        QTest::newRow("not an exception") << 4 << "Something went wrong.";
        QTest::newRow("no failure") << 5 << "Something went wrong.";
    }
    void errorTexts() {
        QFETCH(int, kind);
        QFETCH(QString, text);
        // Stays null when the switch throws nothing, which is the "no failure" row.
        std::exception_ptr failure;
        try {
            switch (kind) {
                case 0:
                    throw ApiException(QStringLiteral("Not enough money"), 400);
                case 1:
                    throw WireError(QStringLiteral("/quotes: missing bid"));
                case 2:
                    throw std::runtime_error("Request timed out");
                case 3:
                    throw std::bad_cast();
                case 4:
                    throw 7;
                default:
                    break;
            }
        } catch (...) {
            failure = std::current_exception();
        }
        QCOMPARE(errorText(failure), text);
        // Kinds 0 to 3 are also caught as std::exception and go through the overload taking a
        // reference. Kind 4 throws an int, and kind 5 has a null pointer, which must not be
        // rethrown.
        if (kind <= 3) {
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception& e) {
                QCOMPARE(errorText(e), text);
            }
        }
    }

    void costTexts_data() {
        QTest::addColumn<qint64>("minor");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<QString>("text");
        // The true minus sign, U+2212, and not the ASCII hyphen.
        const QString minus(QChar(0x2212));
        QTest::newRow("zero") << qint64(0) << "USD"
                              << "0.00";
        // A cost reads as money going out whatever its sign: -350 and 350 minor units both give
        // 3.50 with a minus. Zero has no sign.
        QTest::newRow("negative") << qint64(-350) << "USD" << minus + "3.50";
        QTest::newRow("positive") << qint64(350) << "USD" << minus + "3.50";
        // The yen has no minor digits, so 1200 is the whole amount and gets a thousands separator.
        QTest::newRow("no minor digits") << qint64(1200) << "JPY" << minus + "1,200";
        // The magnitude of this value is one more than the largest qint64, so simply negating it
        // would overflow.
        QTest::newRow("smallest amount")
            << std::numeric_limits<qint64>::min() << "JPY" << minus + "9,223,372,036,854,775,808";
    }
    void costTexts() {
        QFETCH(qint64, minor);
        QFETCH(QString, currency);
        QFETCH(QString, text);
        QCOMPARE(costText(Money(minor, currency)), text);
    }

    void dateTimeTexts() {
        // No date gives an em dash, U+2014.
        QCOMPARE(dateTimeText(std::nullopt), QString(QChar(0x2014)));
        const QDateTime utc(QDate(2025, 3, 5), QTime(7, 5), Qt::UTC);
        // 07:05 UTC is 16:05 in the time zone set in initTestCase().
        QCOMPARE(dateTimeText(utc), QStringLiteral("5 Mar 2025, 16:05"));
        // The same instant given in local time must read the same, so the offset may not be added
        // twice.
        QCOMPARE(dateTimeText(utc.toLocalTime()), QStringLiteral("5 Mar 2025, 16:05"));
    }

    void digitsForSymbol() {
        auto quote = [](const char* symbol, int digits) {
            Quote q;
            q.symbol = QString::fromLatin1(symbol);
            q.digits = digits;
            return q;
        };
        // EURUSD appears twice with different digits, to show which entry counts.
        const QList<Quote> quotes{quote("EURUSD", 4), quote("USDJPY", 3), quote("EURUSD", 2)};
        QCOMPARE(digitsFor(quotes, QStringLiteral("USDJPY")), 3);
        QCOMPARE(digitsFor(quotes, QStringLiteral("EURUSD")), 4);  // the first match
        QCOMPARE(digitsFor(quotes, QStringLiteral("eurusd")), 5);  // exact only: no match
        QCOMPARE(digitsFor(quotes, QStringLiteral("XAUUSD")), 5);
        // Five digits is the fallback when nothing matches, an empty list included.
        QCOMPARE(digitsFor({}, QStringLiteral("USDJPY")), 5);
        // The symbol that fell back to 5 above gives 2 once it is in the list.
        QCOMPARE(digitsFor({quote("XAUUSD", 2)}, QStringLiteral("XAUUSD")), 2);
    }

    void pnlColours() {
        const OvColors c = themeFor(QStringLiteral("paper")).colors;
        // One minor unit is enough to leave the neutral colour; exactly zero keeps the normal text
        // colour.
        QCOMPARE(pnlColor(c, Money(1, QStringLiteral("USD"))), c.up);
        QCOMPARE(pnlColor(c, Money(-1, QStringLiteral("USD"))), c.down);
        QCOMPARE(pnlColor(c, Money(0, QStringLiteral("USD"))), c.text);
    }
};

QTEST_MAIN(TestSheets)
#include "tst_sheets.moc"
