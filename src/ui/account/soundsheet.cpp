#include "ui/account/accountpages.h"

namespace ov {

void showSoundSheet(QWidget* context) { (void)context; }

QString soundSummary(const UiPrefs& prefs) {
    (void)prefs;
    return {};
}

}  // namespace ov
