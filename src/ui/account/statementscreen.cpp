#include "ui/account/accountpages.h"

namespace ov {

void openStatementScreen(QWidget* context) { (void)context; }

}  // namespace ov
