/*
 * Derives a widget palette and a matching style sheet from one set of colours and bundles them
 * with that set and the brightness. The palette fills the active and inactive groups alike, then
 * builds the disabled group from the active one. The style sheet is a template whose percent names
 * are replaced by colour text. Translucent lines are flattened for the palette but keep their
 * alpha in the sheet.
 */
#include "core/theme/apptheme.h"

namespace ov {

namespace {

// Bevel roles are drawn as solid colours by the styles, so translucent lines are flattened
// onto the colour beneath them.
QColor over(const QColor& top, const QColor& below) {
    // Blends each channel by the alpha of the upper colour: 255 over 0 at alpha 0.2 gives 51. The
    // alpha of the lower colour is ignored and the result is opaque.
    const double a = top.alphaF();
    auto mix = [a](int t, int b) { return qRound(t * a + b * (1.0 - a)); };
    return QColor(mix(top.red(), below.red()), mix(top.green(), below.green()),
                  mix(top.blue(), below.blue()));
}

// "#AARRGGBB" keeps the exact alpha; rgba() in a style sheet reads an alpha of 1 as opaque.
QString css(const QColor& c) {
    // White with an alpha of 128 becomes "#80ffffff".
    return c.name(QColor::HexArgb);
}

QPalette paletteFor(const OvColors& c) {
    QPalette p;
    for (const QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(g, QPalette::Window, c.background);
        p.setColor(g, QPalette::WindowText, c.text);
        p.setColor(g, QPalette::Base, c.surface);
        p.setColor(g, QPalette::AlternateBase, c.raised);
        p.setColor(g, QPalette::Text, c.text);
        p.setColor(g, QPalette::PlaceholderText, c.muted);
        p.setColor(g, QPalette::Button, c.raised);
        p.setColor(g, QPalette::ButtonText, c.text);
        p.setColor(g, QPalette::BrightText, c.onAccent);
        p.setColor(g, QPalette::ToolTipBase, c.higher);
        p.setColor(g, QPalette::ToolTipText, c.text);
        p.setColor(g, QPalette::Highlight, c.accent);
        p.setColor(g, QPalette::HighlightedText, c.onAccent);
        p.setColor(g, QPalette::Link, c.accentText);
        p.setColor(g, QPalette::LinkVisited, c.accentText);
        p.setColor(g, QPalette::Light, c.higher);
        p.setColor(g, QPalette::Midlight, c.raised);
        // Mid is blended onto the surface and Dark onto the background, so one translucent line
        // colour can yield two solid ones.
        p.setColor(g, QPalette::Mid, over(c.line, c.surface));
        p.setColor(g, QPalette::Dark, over(c.line, c.background));
        // A factor of 150 divides the brightness by 1.5.
        p.setColor(g, QPalette::Shadow, over(c.line, c.background).darker(150));
    }
    // Disabled: same surfaces, faint text, the "higher" fill for buttons.
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
        const auto r = static_cast<QPalette::ColorRole>(role);
        // Copies the active colour of each role first; the overrides after the loop must stay
        // behind it, or the copy would overwrite them.
        p.setColor(QPalette::Disabled, r, p.color(QPalette::Active, r));
    }
    p.setColor(QPalette::Disabled, QPalette::WindowText, c.muted);
    p.setColor(QPalette::Disabled, QPalette::Text, c.muted);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, c.muted);
    p.setColor(QPalette::Disabled, QPalette::Button, c.higher);
    // A selection in a disabled widget gets the same fill as a disabled button instead of the
    // accent.
    p.setColor(QPalette::Disabled, QPalette::Highlight, c.higher);
    p.setColor(QPalette::Disabled, QPalette::HighlightedText, c.text2);
    return p;
}

QString styleSheetFor(const OvColors& c) {
    // Each percent name used here needs a row in the table below, or it would not become a colour.
    QString s = QStringLiteral(
        "QLineEdit { background: %surface; color: %text; border: 1px solid %line;"
        " border-radius: 10px; padding: 6px 10px;"
        " selection-background-color: %accent; selection-color: %onAccent; }\n"
        "QLineEdit:focus { border: 1px solid %accent; }\n"
        "QLineEdit:disabled { color: %muted; }\n"
        "QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }\n"
        "QScrollBar:horizontal { background: transparent; height: 10px; margin: 0; }\n"
        "QScrollBar::handle { background: %muted; border-radius: 3px; margin: 2px; }\n"
        "QScrollBar::handle:vertical { min-height: 24px; }\n"
        "QScrollBar::handle:horizontal { min-width: 24px; }\n"
        "QScrollBar::handle:hover, QScrollBar::handle:pressed { background: %text2; }\n"
        "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; }\n"
        "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }\n"
        "QMenu { background: %higher; color: %text; border: 1px solid %line; padding: 4px; }\n"
        "QMenu::item { padding: 6px 18px; border-radius: 6px; }\n"
        "QMenu::item:selected { background: %accentSoft; color: %accentText; }\n"
        "QMenu::item:disabled { color: %muted; }\n"
        "QMenu::separator { height: 1px; background: %hairline; margin: 4px 8px; }\n"
        "QToolTip { background: %higher; color: %text; border: 1px solid %line;"
        " padding: 4px 8px; }\n"
        "QCheckBox { color: %text; spacing: 8px; }\n"
        "QCheckBox:disabled { color: %muted; }\n");
    // Longest names first, so that %accent does not eat the start of %accentSoft.
    const std::pair<const char*, QColor> roles[] = {
        {"%accentSoft", c.accentSoft},
        {"%accentText", c.accentText},
        {"%onAccent", c.onAccent},
        {"%hairline", c.hairline},
        {"%surface", c.surface},
        {"%higher", c.higher},
        {"%accent", c.accent},
        {"%muted", c.muted},
        {"%line", c.line},
        {"%text2", c.text2},
        {"%text", c.text},
    };
    // Each pass replaces all occurrences of one name. %text2 must go before %text, or it would
    // become a colour followed by a stray 2. The inserted text holds just "#" and hex digits, so
    // later passes cannot match inside it.
    for (const auto& [name, colour] : roles) s.replace(QLatin1String(name), css(colour));
    return s;
}

}  // namespace

AppTheme buildTheme(const OvColors& colors, Brightness brightness) {
    // The brightness is passed along and affects neither the palette nor the sheet.
    return AppTheme{paletteFor(colors), styleSheetFor(colors), colors, brightness};
}

}  // namespace ov
