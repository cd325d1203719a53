#pragma once

class QEvent;
class QWidget;

namespace ov {

class Scope;

// The container a widget's screen reads its holders from: the nearest ancestor (or the widget
// itself) that was given one with setScope. The root view sets it on the window, so sheets and
// pages inside that window find it too.
void setScope(QWidget* widget, Scope* scope);
// Throws std::logic_error when no ancestor has a scope: a screen placed outside the app.
Scope& scopeOf(const QWidget* widget);
Scope* findScope(const QWidget* widget);

// Whether, after `event`, a screen not yet attached should look for its scope again: it may have
// been placed under the window that holds one.
bool mayFindScopeAfter(const QEvent* event);

}  // namespace ov
