#pragma once

#include <QColor>
#include <QList>
#include <QPoint>
#include <QString>

#include <functional>
#include <optional>

#include "core/theme/ovcolors.h"
#include "ui/common/oviconbutton.h"

class QWidget;

namespace ov {

// One entry of a pop-up menu: its label, an optional icon and the colour role of both (the
// text colour unless told; an entry's icon is drawn in the secondary text colour when the entry
// has no colour of its own).
struct OvMenuEntry {
    QString label;
    std::optional<OvIcon> icon;
    std::function<QColor(const OvColors&)> colour;
    bool enabled = true;  // drawn at half opacity and not chosen when false
};

// Shows a menu of the higher background colour at a global position and waits for a choice;
// the chosen entry's index, or nothing when it was dismissed. Rows are 48 high with size-14
// labels. The menu is the application's active pop-up while it shows.
std::optional<int> chooseFromMenu(QWidget* parent, const QPoint& globalPos,
                                  const QList<OvMenuEntry>& entries);

}  // namespace ov
