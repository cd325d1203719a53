#include "ui/account/accountpages.h"

namespace ov {

void showMarginCalcSheet(QWidget* context) { (void)context; }

}  // namespace ov
