#pragma once

namespace ov {

class Scope;

// After a trade: fetch positions, pending orders and account figures again at once, without
// waiting, and reload the history.
void refreshTrading(Scope& scope);

}  // namespace ov
