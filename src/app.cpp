/*
 * Builds the root widget and keeps the look of the program in step with the active theme. The
 * constructor applies the current theme first, then subscribes to changes, then creates the
 * navigator and its first page. A later change restarts a fade whose ticks call applyTheme, which
 * passes the result to Qt and to OvContext.
 */
#include "app.h"

#include <QApplication>
#include <QLocale>
#include <QScreen>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "core/theme/apptheme.h"
#include "core/theme/ovtext.h"
#include "state/devicelook.h"
#include "ui/common/navigator.h"
#include "ui/common/ovcontext.h"
#include "ui/common/scopeof.h"
#include "ui/shell/appshell.h"
#include "ui/shell/windowsetup.h"

namespace ov {

// Palette and style sheet need a QApplication; under a plain core or GUI application only
// OvContext is updated.
void OrvaneApp::applyTheme(const OvTheme& theme) {
    const AppTheme app = buildTheme(theme.colors, theme.brightness);
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        QApplication::setPalette(app.palette);
        qApp->setStyleSheet(app.styleSheet);
    }
    OvContext::setTheme(app);
}

qreal OrvaneApp::systemTextScale(const QWidget* widget) {
    const QScreen* screen =
        widget && widget->screen() ? widget->screen() : QGuiApplication::primaryScreen();
    if (!screen) return 1.0;
    return ov::systemTextScale(screen->logicalDotsPerInchY());
}

OrvaneApp::OrvaneApp(Scope& scope, QWidget* parent)
    : QWidget(parent), m_scope(scope), m_fade(new QVariantAnimation(this)) {
    // The one language the screens speak, also in Qt's own widgets (calendars, spin boxes).
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // A default-constructed QLocale is the default set just above, so the order matters.
    setLocale(QLocale());
    setObjectName(QStringLiteral("OrvaneApp"));
    setWindowTitle(kProductName);
    setScope(this, &scope);
    setTextScale(systemTextScale(this));

    m_to = m_from = m_scope.read(activeThemeProvider);
    applyTheme(m_to);

    // Colour sets switch half way through the transition, never mixed.
    m_fade->setDuration(kThemeTransitionMs);
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& t) {
        // Starting from the new theme means that everything but colours and brightness changes on
        // the first tick.
        OvTheme now = m_to;
        now.colors = m_from.colors.lerp(m_to.colors, t.toReal());
        if (t.toReal() < 0.5) now.brightness = m_from.brightness;
        // Setting a style sheet restyles every widget, so ticks that change nothing are skipped.
        if (!(now.colors == OvContext::colors()) ||
            now.brightness != OvContext::theme().brightness) {
            applyTheme(now);
        }
    });
    m_theme =
        m_scope.listen(activeThemeProvider, [this](const OvTheme& theme) { themeChanged(theme); });

    m_navigator = new Navigator(this);
    m_shell = new AppShell(m_scope);
    m_navigator->push(m_shell);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_navigator);
    setAutoFillBackground(true);
}

// A change during a fade starts from the previous target, not from what is on screen. The stop is
// needed because start() does nothing on a running animation.
void OrvaneApp::themeChanged(const OvTheme& theme) {
    m_from = m_to;
    m_to = theme;
    m_fade->stop();
    m_fade->start();
}

}  // namespace ov
