#pragma once

#include <QSize>
#include <QString>

class QWidget;

namespace ov {

inline constexpr QSize kStartWindowSize{1480, 920};
inline constexpr QSize kMinWindowSize{1100, 700};
inline const QString kProductName = QStringLiteral("OrvaneTrader");

// Leaves full screen, maximised and minimised states, sizes the window, centres it on the display
// under the pointer (else the primary one), sets its minimum size and title, then shows and
// focuses it. Safe to call with no window.
void prepareWindow(QWidget* window);

}  // namespace ov
