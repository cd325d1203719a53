/*
 * Exercises the sheet for picking a theme and the editor for a custom one, from a click to the
 * call that reaches the preferences. FakeChoices stands in for the preferences: its setters log
 * the call, store the new choice and emit changed(), which makes the open sheet update. Window
 * provides the parent widget and finds the sheets stacked on it, the theme sheet first and the
 * editor above it. Tests that show the sheet keep the task returned by showThemeSheet(), dismiss
 * what is open and then await the task. Tests of the editor's rules alone build it directly,
 * without a sheet.
 */
#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <nlohmann/json.hpp>

#include "awaittask.h"
#include "core/theme/ovtheme.h"
#include "data/uiprefs.h"
#include "ui/common/customthemeeditor.h"
#include "ui/common/ovchip.h"
#include "ui/common/ovcontext.h"
#include "ui/common/ovlabel.h"
#include "ui/common/ovsheet.h"
#include "ui/common/themechoices.h"
#include "ui/common/themesheet.h"
#include "ui/common/toast.h"
#include "widgetpixels.h"

using namespace ov;
using ov::test::near;
using ov::test::render;

namespace {

// The preferences' side of the theme screens, recording what they were asked to do.
class FakeChoices : public ThemeChoices {
public:
    // Tests also assign this directly, which tells nobody; with a sheet already open they must
    // emit changed() themselves.
    ThemeChoice now;
    QStringList calls;
    Json lastCustom;

    ThemeChoice current() const override { return now; }
    // The new choice is stored before the signal goes out, so a listener that calls current() in
    // response gets the new value. Market and custom description are carried over.
    void setTheme(const QString& id) override {
        calls << QStringLiteral("theme ") + id;
        now = ThemeChoice(id, now.market(), now.custom());
        emit changed();
    }
    void setMarket(const QString& key) override {
        calls << QStringLiteral("market ") + key;
        now = ThemeChoice(now.theme(), key, now.custom());
        emit changed();
    }
    // Storing a description also switches the theme to "custom", so saving in the editor selects
    // the custom card without a second call. The description is kept apart for the tests to
    // inspect.
    void setCustom(const Json& description) override {
        calls << QStringLiteral("custom");
        lastCustom = description;
        now = ThemeChoice(QStringLiteral("custom"), now.market(), description);
        emit changed();
    }
};

// Builds a complete description with all five keys. The colours are taken as given, even when they
// are no colour at all, which one test uses.
Json custom(const char* base, const char* accent, const char* up, const char* down,
            const char* name) {
    Json d = Json::object();
    d["base"] = base;
    d["accent"] = accent;
    d["up"] = up;
    d["down"] = down;
    d["name"] = name;
    return d;
}

// at() throws when the key is missing and get() when the value is no string, so a malformed
// description fails the test instead of reading as empty.
QString text(const Json& map, const char* key) {
    return QString::fromStdString(map.at(key).get<std::string>());
}

// The colour of the first preview bar: the up colour the card or row shows.
QColor firstBar(QWidget* w, QPoint at) {
    // Going through rgb() drops the alpha, so the result compares equal to an opaque theme colour.
    return QColor(render(w).pixelColor(at).rgb());
}

// Each test makes its own, so sheets left open in one cannot be found by the next.
struct Window {
    QWidget widget;
    Window() {
        widget.setGeometry(100, 100, 1480, 920);
        widget.show();
        // Keys are sent to the application's focus widget, which exists only while a window is
        // active.
        QVERIFY(QTest::qWaitForWindowActive(&widget));
    }
    // The sheets are listed from the bottom up, so the last one is the one that takes input. Null
    // when none is open.
    OvSheet* top() const {
        const QList<OvSheet*> sheets = OvSheet::openSheets(&widget);
        return sheets.isEmpty() ? nullptr : sheets.last();
    }
    // Looks at the bottom sheet, so it still finds the theme sheet while the editor covers it.
    ThemeSheet* themeSheet() const {
        const QList<OvSheet*> sheets = OvSheet::openSheets(&widget);
        return sheets.isEmpty() ? nullptr : qobject_cast<ThemeSheet*>(sheets.first()->content());
    }
    // Null unless the topmost sheet holds an editor, which lets a test wait for the editor to open
    // with QTRY_VERIFY.
    CustomThemeEditor* editor() const {
        OvSheet* sheet = top();
        return sheet ? qobject_cast<CustomThemeEditor*>(sheet->content()) : nullptr;
    }
};

// Requires the button to be visible but not enabled, because one test clicks a disabled Save
// button to show that nothing happens.
void click(QAbstractButton* button) {
    QVERIFY(button && button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(20, 20));
}

}  // namespace

class TestThemeSheet : public QObject {
    Q_OBJECT
private slots:
    void init() {
        // The context's theme is global and one test switches it to light, so each test starts
        // from dark again.
        const OvTheme dark = themeFor(QStringLiteral("dark"));
        OvContext::setTheme(buildTheme(dark.colors, dark.brightness));
    }

    void currentChoiceSource() {
        // The account asks for "paper" with "asia", different from both the saved look and the
        // defaults, so each result shows which source it came from.
        UiPrefs prefs = UiPrefs().copyWith(
            {.market = QStringLiteral("asia"), .theme = QStringLiteral("paper")});
        const ThemeChoice savedLook(QStringLiteral("light"), QStringLiteral("standard"),
                                    Json::object());
        // A look saved on this device wins, whatever the account says.
        QCOMPARE(currentThemeChoice(savedLook, prefs), savedLook);
        // With no look saved on the device, the account's preferences decide.
        const ThemeChoice fromPrefs = currentThemeChoice(std::nullopt, prefs);
        QCOMPARE(fromPrefs.theme(), QStringLiteral("paper"));
        QCOMPARE(fromPrefs.market(), QStringLiteral("asia"));
        // With neither source the choice equals a default one: dark, the standard market colours
        // and no custom theme.
        QCOMPARE(currentThemeChoice(std::nullopt, std::nullopt), ThemeChoice());
        QCOMPARE(ThemeChoice().theme(), QStringLiteral("dark"));
        QCOMPARE(ThemeChoice().market(), QStringLiteral("standard"));
        QVERIFY(!ThemeChoice().hasCustomTheme());
    }

    void cardsFollowTheChoice() {
        Window w;
        FakeChoices choices;
        // The task has to be kept while the sheet is open; it is moved into awaitTask() after the
        // sheet is dismissed.
        auto task = showThemeSheet(&w.widget, &choices);
        ThemeSheet* sheet = w.themeSheet();
        QVERIFY(sheet);
        for (const OvTheme& t : builtInThemes()) {
            QAbstractButton* card = sheet->themeCard(t.id);
            QVERIFY(card);
            // The fake starts with the default choice, so of the built-in cards just "dark" may be
            // checked.
            QCOMPARE(card->isChecked(), t.id == QLatin1String("dark"));
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(card);
            QCOMPARE(a->role(), QAccessible::Button);
            QCOMPARE(a->text(QAccessible::Name), t.label + QStringLiteral(" theme"));
        }
        QAbstractButton* oled = sheet->themeCard(QStringLiteral("oled"));
        // Width and height are whole pixels, so the ratio of 1.45 is matched within 0.02.
        QVERIFY(std::abs(oled->width() / double(oled->height()) - 1.45) < 0.02);

        click(oled);
        // The full list is compared, so a second or different call would fail as well.
        QCOMPARE(choices.calls, QStringList{QStringLiteral("theme oled")});
        QVERIFY(oled->isChecked());
        QVERIFY(!sheet->themeCard(QStringLiteral("dark"))->isChecked());
        QCOMPARE(OvSheet::openSheets(&w.widget).size(), 1);  // stays open

        // The market colours are a choice of their own: picking them moves the check between the
        // scheme rows and leaves the sheet open.
        click(sheet->schemeRow(QStringLiteral("colorblind")));
        QCOMPARE(choices.calls.last(), QStringLiteral("market colorblind"));
        QVERIFY(sheet->schemeRow(QStringLiteral("colorblind"))->isChecked());
        QVERIFY(!sheet->schemeRow(QStringLiteral("standard"))->isChecked());

        w.top()->dismiss();
        ov::test::awaitTask(std::move(task));
    }

    // A shown scroll bar takes its width from the column's right margin, so the cards keep the
    // same space to both sides of the sheet.
    void columnEvenWithScrollBar() {
        Window w;
        FakeChoices choices;
        auto task = showThemeSheet(&w.widget, &choices);
        ThemeSheet* sheet = w.themeSheet();
        QVERIFY(sheet);
        // Makes sure the bar is really there; in a sheet that fits without scrolling the even
        // margins would prove nothing.
        QVERIFY(sheet->scrollArea()->verticalScrollBar()->maximum() > 0);
        QAbstractButton* left = sheet->themeCard(QStringLiteral("dark"));
        QAbstractButton* right = sheet->themeCard(QStringLiteral("oled"));
        auto leftGap = [&] { return left->mapTo(sheet, QPoint(0, 0)).x(); };
        auto rightGap = [&] {
            // Measured from the right edge of the card to the right edge of the whole sheet,
            // scroll bar included.
            return sheet->width() - right->mapTo(sheet, QPoint(right->width(), 0)).x();
        };
        // "dark" stands in the left column and "oled" in the right, so their outer edges give the
        // two margins. The layout may need a moment to settle around the scroll bar, hence the
        // waiting.
        QTRY_COMPARE(rightGap(), leftGap());
        QCOMPARE(leftGap(), 20);
        w.top()->dismiss();
        ov::test::awaitTask(std::move(task));
    }

    // The chosen card's 2-wide accent border has the focus ring's colour on the light themes, so
    // the ring lies inside it.
    void chosenCardRingsInsideItsBorder() {
        const OvTheme light = themeFor(QStringLiteral("light"));
        OvContext::setTheme(buildTheme(light.colors, light.brightness));
        Window w;
        FakeChoices choices;
        // Set before the sheet opens, so the light card is the chosen one from the start and no
        // signal is needed.
        choices.now =
            ThemeChoice(QStringLiteral("light"), QStringLiteral("standard"), Json::object());
        auto task = showThemeSheet(&w.widget, &choices);
        QAbstractButton* card = w.themeSheet()->themeCard(QStringLiteral("light"));
        QVERIFY(card->isChecked());
        const int mid = card->height() / 2;
        // Five pixels in lies past the 2-wide border, so without focus the card's own background
        // shows there.
        QVERIFY(near(render(card).pixelColor(5, mid), light.colors.background));
        // The focus is given as if by the Tab key, which is when a keyboard focus ring is
        // expected.
        card->setFocus(Qt::TabFocusReason);
        const QImage image = render(card);
        // The same pixel now has the ring's colour while the outermost one keeps the border's
        // accent, so both can be told apart.
        QVERIFY(near(image.pixelColor(5, mid), light.colors.accentText));
        QVERIFY(near(image.pixelColor(0, mid), light.colors.accent));
        w.top()->dismiss();
        ov::test::awaitTask(std::move(task));
    }

    void cardsShowTheScheme() {
        Window w;
        FakeChoices choices;
        // The "asia" scheme turns the up colour red, which makes it easy to see that a card
        // follows the scheme and not its theme's own pair.
        choices.now = ThemeChoice(QStringLiteral("dark"), QStringLiteral("asia"), Json::object());
        auto task = showThemeSheet(&w.widget, &choices);
        ThemeSheet* sheet = w.themeSheet();
        QAbstractButton* light = sheet->themeCard(QStringLiteral("light"));
        // First bar of a card: 14 in from the edge, just above the bars' base line.
        QCOMPARE(firstBar(light, QPoint(17, 14 + 38)), QColor(0xFF, 0x5C, 0x5C));
        // Scheme rows preview the current theme with their own pair.
        QAbstractButton* standard = sheet->schemeRow(QStringLiteral("standard"));
        QAbstractButton* colorblind = sheet->schemeRow(QStringLiteral("colorblind"));
        const QPoint rowBar(19, standard->height() / 2 + 13);
        // The standard row shows the dark theme's own up colour although "asia" is chosen, because
        // a row previews its own scheme and not the current one.
        QCOMPARE(firstBar(standard, rowBar), themeFor(QStringLiteral("dark")).colors.up);
        QCOMPARE(firstBar(colorblind, rowBar), QColor(0x3D, 0x9B, 0xFF));
        w.top()->dismiss();
        ov::test::awaitTask(std::move(task));
    }

    void customCardAndCreateCard() {
        Window w;
        FakeChoices choices;
        auto task = showThemeSheet(&w.widget, &choices);
        ThemeSheet* sheet = w.themeSheet();
        // The custom card exists from the start and is just hidden, so it can be asked for before
        // there is a custom theme.
        QVERIFY(!sheet->themeCard(QStringLiteral("custom"))->isVisible());
        QCOMPARE(sheet->createCard()->text(), QStringLiteral("Create a theme"));

        // A description is present but the theme is still "dark", so the custom card has to appear
        // without being checked.
        choices.now = ThemeChoice(QStringLiteral("dark"), QStringLiteral("standard"),
                                  custom("light", "#BD93F9", "#3DDC84", "#FF5C5C", "Lilac"));
        // Assigning the choice does not notify the open sheet, so the signal is sent by hand.
        emit choices.changed();
        QAbstractButton* card = sheet->themeCard(QStringLiteral("custom"));
        QVERIFY(card->isVisible());
        QVERIFY(!card->isChecked());
        QCOMPARE(card->text(), QStringLiteral("Lilac"));
        // The same card serves both cases; its text changes once there is a theme to edit.
        QCOMPARE(sheet->createCard()->text(), QStringLiteral("Edit my theme"));
        // The create card comes after the custom card.
        QVERIFY(sheet->createCard()->x() > card->x());
        click(card);
        // A plain click selects the stored theme and does not open the editor.
        QCOMPARE(choices.calls, QStringList{QStringLiteral("theme custom")});
        QVERIFY(card->isChecked());
        w.top()->dismiss();
        ov::test::awaitTask(std::move(task));
    }

    void customChosenButEmpty() {
        Window w;
        FakeChoices choices;
        // "custom" is chosen but its description is empty, so there is nothing to show or select.
        choices.now =
            ThemeChoice(QStringLiteral("custom"), QStringLiteral("standard"), Json::object());
        auto task = showThemeSheet(&w.widget, &choices);
        ThemeSheet* sheet = w.themeSheet();
        QVERIFY(!sheet->themeCard(QStringLiteral("custom"))->isVisible());
        QAbstractButton* standard = sheet->schemeRow(QStringLiteral("standard"));
        // The scheme rows still need a theme to preview, and the dark one stands in.
        QCOMPARE(firstBar(standard, QPoint(19, standard->height() / 2 + 13)),
                 themeFor(QStringLiteral("dark")).colors.up);
        w.top()->dismiss();
        ov::test::awaitTask(std::move(task));
    }

    void firstCustomThemeStartsBlocked() {
        Window w;
        FakeChoices choices;
        auto task = showThemeSheet(&w.widget, &choices);
        // The editor opens as a second sheet on top, so the count below is 2 and the theme sheet
        // remains underneath.
        click(w.themeSheet()->createCard());
        CustomThemeEditor* editor = w.editor();
        QVERIFY(editor);
        QCOMPARE(OvSheet::openSheets(&w.widget).size(), 2);
        // With nothing stored the editor fills in its own starting values, and they already break
        // one of its rules.
        QCOMPARE(editor->base(), QStringLiteral("dark"));
        QCOMPARE(editor->accent(), QStringLiteral("#09AE94"));
        QCOMPARE(editor->up(), QStringLiteral("#3DDC84"));
        QCOMPARE(editor->down(), QStringLiteral("#FF5C5C"));
        QCOMPARE(editor->nameField()->text(), QStringLiteral("My theme"));
        QVERIFY(editor->baseChip(QStringLiteral("dark"))->isSelected());
        QVERIFY(editor->swatch(QStringLiteral("accent"), QStringLiteral("#09AE94"))->isChecked());
        // That accent is too close to that up colour.
        QCOMPARE(editor->problem(),
                 std::optional<QString>(QStringLiteral(
                     "Pick an accent that is not close to up or down, so buttons are never "
                     "mistaken for prices.")));
        QVERIFY(editor->problemLabel()->isVisible());
        QVERIFY(!editor->saveButton()->isEnabled());
        // A click on the disabled button must not reach the preferences.
        click(editor->saveButton());
        QVERIFY(choices.calls.isEmpty());

        // Choosing an accent far enough from both price colours clears the problem, hides its
        // label and enables Save in one step.
        click(editor->swatch(QStringLiteral("accent"), QStringLiteral("#BD93F9")));
        QCOMPARE(editor->accent(), QStringLiteral("#BD93F9"));
        QVERIFY(editor->swatch(QStringLiteral("accent"), QStringLiteral("#BD93F9"))->isChecked());
        QVERIFY(!editor->swatch(QStringLiteral("accent"), QStringLiteral("#09AE94"))->isChecked());
        QCOMPARE(editor->problem(), std::nullopt);
        QVERIFY(!editor->problemLabel()->isVisible());
        QVERIFY(editor->saveButton()->isEnabled());
        // The preview uses the edited colour before anything is saved.
        QCOMPARE(editor->previewTheme().colors.accent, QColor(0xBD, 0x93, 0xF9));

        // Closing without saving changes nothing.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_COMPARE(OvSheet::openSheets(&w.widget).size(), 1);
        QVERIFY(choices.calls.isEmpty());
        w.top()->dismiss();
        ov::test::awaitTask(std::move(task));
    }

    void problemRules_data() {
        QTest::addColumn<QString>("accent");
        QTest::addColumn<QString>("up");
        QTest::addColumn<QString>("down");
        // The number is an index into the list of messages in problemRules().
        QTest::addColumn<int>("problem");  // 0 none, 1 up/down, 2 accent
        QTest::newRow("starting colours") << "#09AE94"
                                          << "#3DDC84"
                                          << "#FF5C5C" << 2;
        QTest::newRow("lilac accent") << "#BD93F9"
                                      << "#3DDC84"
                                      << "#FF5C5C" << 0;
        // Closeness to either price colour blocks the accent; here it is the down red and not the
        // up green.
        QTest::newRow("pink accent near the down red") << "#FF7AB6"
                                                       << "#3DDC84"
                                                       << "#FF5C5C" << 2;
        // White and a mid grey have no hue to tell them apart, yet they pass, so a difference in
        // lightness is enough.
        QTest::newRow("two greys far apart") << "#BD93F9"
                                             << "#FFFFFF"
                                             << "#9E9E9E" << 0;
        QTest::newRow("two greens") << "#BD93F9"
                                    << "#3DDC84"
                                    << "#089981" << 1;
        // Both rules are broken here, as the accent equals the up colour. Just one message can be
        // shown, and the up/down one comes first.
        QTest::newRow("up/down wins over accent") << "#3DDC84"
                                                  << "#3DDC84"
                                                  << "#089981" << 1;
    }
    void problemRules() {
        QFETCH(QString, accent);
        QFETCH(QString, up);
        QFETCH(QString, down);
        QFETCH(int, problem);
        // The order must match the numbers in the data table: none, then up/down, then accent.
        const std::optional<QString> texts[] = {
            std::nullopt, QStringLiteral("Up and down need to look different."),
            QStringLiteral("Pick an accent that is not close to up or down, so buttons are never "
                           "mistaken for prices.")};
        FakeChoices choices;
        // qPrintable() points into a temporary that lives until the end of this statement;
        // custom() has copied the text into the description by then.
        CustomThemeEditor editor(
            custom("dark", qPrintable(accent), qPrintable(up), qPrintable(down), "x"), &choices,
            [] {});
        QCOMPARE(editor.problem(), texts[problem]);
        // Save is enabled exactly when there is no problem to show.
        QCOMPARE(editor.saveButton()->isEnabled(), problem == 0);
    }

    void storedColourOutsideTheSwatches() {
        FakeChoices choices;
        CustomThemeEditor editor(custom("light", "#123456", "#3DDC84", "#FF5C5C", "Deep"), &choices,
                                 [] {});
        // A stored colour that no swatch offers leaves all of them unchecked, but it is kept as
        // the accent and written back unchanged.
        for (const QString& colour : CustomThemeEditor::kAccentSwatches)
            QVERIFY(!editor.swatch(QStringLiteral("accent"), colour)->isChecked());
        QCOMPARE(editor.previewTheme().colors.accent, QColor(0x12, 0x34, 0x56));
        // The brightness follows the base theme, not the colours laid over it.
        QCOMPARE(editor.previewTheme().brightness, Brightness::light);
        QVERIFY(editor.baseChip(QStringLiteral("light"))->isSelected());
        QCOMPARE(text(editor.description(), "accent"), QStringLiteral("#123456"));

        // Not a colour at all: the base theme's accent stands in, for the preview and the check.
        CustomThemeEditor word(custom("dark", "tomato", "#3DDC84", "#FF5C5C", "Word"), &choices,
                               [] {});
        // "tomato" is a name QColor would accept, but here it does not count as a colour, so the
        // preview takes the dark theme's accent.
        QCOMPARE(word.previewTheme().colors.accent, themeFor(QStringLiteral("dark")).colors.accent);
        // The rules are applied to that replacement as well, and it does not pass next to these
        // price colours.
        QVERIFY(word.problem().has_value());
    }

    void saveSendsTheDescription() {
        Window w;
        FakeChoices choices;
        // The stored theme is not the selected one, yet the editor opens on it and not on the dark
        // theme in use.
        choices.now = ThemeChoice(QStringLiteral("dark"), QStringLiteral("standard"),
                                  custom("oled", "#BD93F9", "#3DDC84", "#FF5C5C", "Night"));
        auto task = showThemeSheet(&w.widget, &choices);
        click(w.themeSheet()->createCard());
        CustomThemeEditor* editor = w.editor();
        QCOMPARE(editor->nameField()->text(), QStringLiteral("Night"));
        QCOMPARE(editor->base(), QStringLiteral("oled"));

        // A later change of the preferences does not reach the open editor.
        choices.now = ThemeChoice(QStringLiteral("dark"), QStringLiteral("standard"),
                                  custom("paper", "#2962FF", "#3DDC84", "#FF5C5C", "Other"));
        // The editor copies the description when it opens, so a change from elsewhere cannot
        // overwrite what the user is editing.
        emit choices.changed();
        QCOMPARE(editor->base(), QStringLiteral("oled"));

        // One base is selected at a time: choosing "midnight" releases "oled".
        click(editor->baseChip(QStringLiteral("midnight")));
        QVERIFY(editor->baseChip(QStringLiteral("midnight"))->isSelected());
        QVERIFY(!editor->baseChip(QStringLiteral("oled"))->isSelected());
        click(editor->swatch(QStringLiteral("up"), QStringLiteral("#3D9BFF")));
        click(editor->swatch(QStringLiteral("down"), QStringLiteral("#FF8A1F")));
        // The blanks around the name are expected to be gone in the saved description.
        editor->nameField()->setText(QStringLiteral("  Owl  "));
        click(editor->saveButton());

        QCOMPARE(choices.calls, QStringList{QStringLiteral("custom")});
        // The text is compared as a whole, so the order of the keys counts too. The accent was not
        // touched and keeps the stored #BD93F9.
        QCOMPARE(QString::fromStdString(choices.lastCustom.dump()),
                 QStringLiteral("{\"base\":\"midnight\",\"accent\":\"#BD93F9\",\"up\":\"#3D9BFF\","
                                "\"down\":\"#FF8A1F\",\"name\":\"Owl\"}"));
        // Saving closes the editor and leaves the theme sheet open, with the toast shown on the
        // same window.
        QCOMPARE(OvSheet::openSheets(&w.widget).size(), 1);
        QCOMPARE(currentToast(&w.widget)->accessibleName(), QStringLiteral("Theme saved"));
        // The theme sheet underneath shows the new custom card selected.
        QAbstractButton* card = w.themeSheet()->themeCard(QStringLiteral("custom"));
        QVERIFY(card->isVisible());
        QVERIFY(card->isChecked());
        QCOMPARE(card->text(), QStringLiteral("Owl"));
        w.top()->dismiss();
        ov::test::awaitTask(std::move(task));
    }

    void nameRules() {
        Window w;
        FakeChoices choices;
        auto task = showThemeSheet(&w.widget, &choices);
        click(w.themeSheet()->createCard());
        CustomThemeEditor* editor = w.editor();
        // The starting accent blocks Save, so it has to be replaced before a name can be saved at
        // all.
        click(editor->swatch(QStringLiteral("accent"), QStringLiteral("#BD93F9")));
        QLineEdit* name = editor->nameField();
        name->setFocus();
        // The typed text must replace the starting name, not be added to it.
        name->selectAll();
        // Thirty characters are typed and the first 24 are kept, so the text ends at "x".
        QTest::keyClicks(name, QStringLiteral("abcdefghijklmnopqrstuvwxyz0123"));
        QCOMPARE(name->text(), QStringLiteral("abcdefghijklmnopqrstuvwx"));
        name->selectAll();
        // A name of blanks is allowed and is saved as an empty one; the card then shows "Your
        // theme" in its place.
        QTest::keyClicks(name, QStringLiteral("   "));
        click(editor->saveButton());
        QCOMPARE(text(choices.lastCustom, "name"), QString());
        QCOMPARE(w.themeSheet()->themeCard(QStringLiteral("custom"))->text(),
                 QStringLiteral("Your theme"));
        w.top()->dismiss();
        ov::test::awaitTask(std::move(task));
    }

    void holdingTheCustomCardEdits() {
        Window w;
        FakeChoices choices;
        choices.now = ThemeChoice(QStringLiteral("dark"), QStringLiteral("standard"),
                                  custom("ember", "#BD93F9", "#3DDC84", "#FF5C5C", "Warm"));
        auto task = showThemeSheet(&w.widget, &choices);
        QAbstractButton* card = w.themeSheet()->themeCard(QStringLiteral("custom"));
        // Pressed without a release: the editor has to open from the hold itself, so the test
        // waits while the button is down.
        QTest::mousePress(card, Qt::LeftButton, {}, QPoint(20, 20));
        QTRY_VERIFY(w.editor());
        // The release after a hold would normally count as a click and select the theme, which the
        // empty call list rules out.
        QTest::mouseRelease(card, Qt::LeftButton, {}, QPoint(20, 20));
        QVERIFY(choices.calls.isEmpty());  // the hold is not a tap
        QCOMPARE(w.editor()->nameField()->text(), QStringLiteral("Warm"));
        QCOMPARE(w.editor()->base(), QStringLiteral("ember"));
        w.top()->dismiss();
        // The editor has to be gone before the next step, or the check for a new one would find
        // the old.
        QTRY_COMPARE(OvSheet::openSheets(&w.widget).size(), 1);

        // The context-menu key does the same.
        card->setFocus();
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, QPoint(10, 10),
                               card->mapToGlobal(QPoint(10, 10)));
        // sendEvent() delivers at once, so the editor can be checked right after it, without
        // waiting as for the hold.
        QApplication::sendEvent(card, &menu);
        QVERIFY(w.editor());
        // Two sheets are open, and top() is looked up anew each time: first the editor goes, then
        // the theme sheet, whose task can be awaited after that.
        w.top()->dismiss();
        w.top()->dismiss();
        ov::test::awaitTask(std::move(task));
    }
};

QTEST_MAIN(TestThemeSheet)
#include "tst_themesheet.moc"
