#pragma once

// The layout numbers and times that recur across screens, each written once. A number that
// belongs to one control or list (a row's height, a bar's) stays a named constant of its own.

namespace ov {

// A sheet's content from its left and right edges, and under its last part.
inline constexpr int kSheetSide = 20;
inline constexpr int kSheetBottom = 20;
// Between the fields and parts of a sheet's body.
inline constexpr int kBodyGap = 12;
// A painted page's or card's content from its edges.
inline constexpr int kPagePad = 16;

// Holding a press this long turns it into a long press.
inline constexpr int kLongPressMs = 500;
// How long a toast stays.
inline constexpr int kToastMs = 4000;

}  // namespace ov
