#include "ui/account/accountpages.h"

namespace ov {

void showOpenDemoSheet(QWidget* context) { (void)context; }

}  // namespace ov
