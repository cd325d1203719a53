#pragma once

#include <QPalette>
#include <QString>

#include "core/theme/ovcolors.h"
#include "core/theme/ovtheme.h"

namespace ov {

// What the application is styled with: a palette for the stock widgets (meant for the Fusion
// style), a small style sheet for the ones a palette cannot reach, and the colour set itself,
// which custom-painted screens read.
struct AppTheme {
    QPalette palette;
    QString styleSheet;
    OvColors colors;
    Brightness brightness = Brightness::dark;
};

AppTheme buildTheme(const OvColors& colors, Brightness brightness);

}  // namespace ov
