#include "ui/account/accountpages.h"

namespace ov {

void openCostReportScreen(QWidget* context) { (void)context; }
void openExposureScreen(QWidget* context) { (void)context; }

}  // namespace ov
