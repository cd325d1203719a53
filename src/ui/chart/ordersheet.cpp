/*
 * Defines showOrderSheet with an empty body, so calling it does nothing.
 */
#include "ui/chart/ordersheet.h"

namespace ov {

void showOrderSheet(QWidget*, qint64, OrderKind) {}

}  // namespace ov
