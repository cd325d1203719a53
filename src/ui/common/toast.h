#pragma once

#include <QString>

#include <functional>

#include "ui/common/metrics.h"

class QWidget;

namespace ov {

// A short floating message at the bottom of context's window, above any sheet, for four
// seconds unless told. One per window: a new one replaces the one showing. An error toast is
// bordered in the down colour, any other in the line colour.
void toast(QWidget* context, const QString& message, bool error = false, int ms = kToastMs);

// The same with one action after the message (accent text); a click on it runs `action` and
// closes the toast. Only the action takes clicks.
void toast(QWidget* context, const QString& message, const QString& actionLabel,
           std::function<void()> action, int ms = kToastMs);

// The toast showing in a window, if any (for tests and for the window's layout).
QWidget* currentToast(const QWidget* window);

}  // namespace ov
