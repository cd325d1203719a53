#pragma once

class QWidget;

namespace ov {

class Scope;

// The container a widget's screen reads its holders from: the nearest ancestor (or the widget
// itself) that was given one with setScope. The root view sets it on the window, so sheets and
// pages inside that window find it too.
void setScope(QWidget* widget, Scope* scope);
Scope* findScope(const QWidget* widget);

}  // namespace ov
