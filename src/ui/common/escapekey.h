#pragma once

#include <functional>

class QWidget;

namespace ov {

// Who Esc is for, first to last: the first handler that takes the key ends it.
enum class EscapeRank { chartDrawing = 10, fullScreen = 20 };

// Esc anywhere in a window goes through one dispatcher: two shortcuts on the key would make it
// ambiguous, and neither would fire. The handlers of the widgets shown in the window where Esc
// was pressed are asked by rank; `take` says whether it took the key. A sheet over the window has
// Esc to itself. The handler goes with its owner.
void onEscape(QWidget* owner, EscapeRank rank, std::function<bool()> take);

}  // namespace ov
