/*
 * Keeps the one process-wide theme that painted widgets read, and has them repaint when its
 * colours or brightness change.
 */
#include "ui/common/ovcontext.h"

#include <QWidget>

#include "core/theme/ovtheme.h"

namespace ov {

OvContext::OvContext() {
    const OvTheme dark = themeFor(QStringLiteral("dark"));
    m_theme = buildTheme(dark.colors, dark.brightness);
}

OvContext& OvContext::instance() {
    static OvContext* context = new OvContext;  // lives as long as the process
    return *context;
}

const OvColors& OvContext::colors() {
    return instance().m_theme.colors;
}

const AppTheme& OvContext::theme() {
    return instance().m_theme;
}

void OvContext::setTheme(const AppTheme& theme) {
    OvContext& context = instance();
    // Compared before the assignment below; afterwards both sides would be equal and the signal
    // would never go out.
    const bool same =
        context.m_theme.colors == theme.colors && context.m_theme.brightness == theme.brightness;
    context.m_theme = theme;
    if (!same) emit context.themeChanged();
}

void repaintOnThemeChange(QWidget* widget) {
    // With the widget as context object, Qt drops the connection when the widget is destroyed.
    QObject::connect(&OvContext::instance(), &OvContext::themeChanged, widget,
                     [widget] { widget->update(); });
}

}  // namespace ov
