#pragma once

#include <functional>

class QVBoxLayout;
class QWidget;

namespace ov {

// The frame of the sign-in pages: an optional app bar with a back button over a column that
// scrolls when the window is short, centred and at most kAuthColumnWidth wide. Returns the
// column's layout for the page to fill from the top.
inline constexpr int kAuthColumnWidth = 520;
QVBoxLayout* buildAuthPage(QWidget* page, std::function<void()> onBack);

// Fills the page with the background colour (the pages are opaque).
void paintAuthBackground(QWidget* page);

}  // namespace ov
