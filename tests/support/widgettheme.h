#pragma once

#include <QApplication>
#include <QPalette>
#include <QString>

#include "core/theme/apptheme.h"
#include "core/theme/ovtheme.h"
#include "ui/common/ovcontext.h"

namespace ov::test {

// A built-in theme for the painted widgets.
inline void setTheme(const QString& id) {
    const OvTheme theme = themeFor(id);
    OvContext::setTheme(buildTheme(theme.colors, theme.brightness));
}

// A built-in theme for the whole application, as at start-up: also its palette and style sheet.
inline void useAppTheme(const QString& id) {
    const OvTheme theme = themeFor(id);
    const AppTheme app = buildTheme(theme.colors, theme.brightness);
    OvContext::setTheme(app);
    qApp->setPalette(app.palette);
    qApp->setStyleSheet(app.styleSheet);
}

inline const OvColors& colours() {
    return OvContext::colors();
}

}  // namespace ov::test
