#pragma once

#include <QtGlobal>

#include "state/traderules.h"

class QWidget;

namespace ov {

// Opens the order sheet "New order · " and the symbol, holding the order ticket for the
// instrument; a spinner while the instrument is not among the quotes. Returns at once.
void showOrderSheet(QWidget* context, qint64 instrumentId, OrderKind kind = OrderKind::market);

}  // namespace ov
