#pragma once

#include <QWidget>

#include "core/theme/ovtheme.h"
#include "reactive/reactive.h"

class QVariantAnimation;

namespace ov {

class AppShell;
class Navigator;

// The root view: the app theme from the active theme, the bounded text scale, and the app's
// main navigator whose first page is the session gate.
class OrvaneApp : public QWidget {
public:
    static constexpr int kThemeTransitionMs = 200;

    explicit OrvaneApp(Scope& scope, QWidget* parent = nullptr);

    Navigator* navigator() const { return m_navigator; }
    AppShell* shell() const { return m_shell; }

    // Applies a theme to every screen and to the stock widgets at once.
    static void applyTheme(const OvTheme& theme);
    // The text scale the system asks for on the widget's screen (see ov::systemTextScale).
    static qreal systemTextScale(const QWidget* widget);

private:
    void themeChanged(const OvTheme& theme);

    Scope& m_scope;
    Subscription m_theme;
    QVariantAnimation* m_fade;
    OvTheme m_from;
    OvTheme m_to;
    Navigator* m_navigator;
    AppShell* m_shell;
};

}  // namespace ov
