#pragma once

#include <QObject>

#include "core/theme/apptheme.h"
#include "core/theme/ovcolors.h"

class QWidget;

namespace ov {

// The theme in force for every widget. Painted controls read their colours from here when they
// paint and repaint on themeChanged; the root view sets it whenever the active theme changes.
class OvContext : public QObject {
    Q_OBJECT
public:
    static OvContext& instance();

    // The colour set in force; the dark theme's until a theme is set.
    static const OvColors& colors();
    static const AppTheme& theme();
    // Emits themeChanged when the colours or the brightness differ from the ones in force.
    static void setTheme(const AppTheme& theme);

signals:
    void themeChanged();

private:
    OvContext();
    AppTheme m_theme;
};

// Calls update() on the widget whenever the theme changes, for as long as it lives.
void repaintOnThemeChange(QWidget* widget);

}  // namespace ov
