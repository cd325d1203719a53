#include "ui/account/accountpages.h"

namespace ov {

void showLimitsSheet(QWidget* context) { (void)context; }

}  // namespace ov
