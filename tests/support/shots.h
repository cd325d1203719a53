#pragma once

// Pictures of what a test shows, for a person to look at: only when OV_SHOTS names a folder.

#include <QString>
#include <QWidget>

#include "gestures.h"

namespace ov::test {

// The folder pictures go to; empty when none are asked for.
inline QString shotsFolder() {
    return qEnvironmentVariable("OV_SHOTS");
}

// Saves `w` as <folder>/<name>.png once every sheet over its window stands in place.
inline void shot(QWidget* w, const QString& name) {
    const QString folder = shotsFolder();
    if (folder.isEmpty() || !w) return;
    if (!waitForSheetsSettled(w)) qWarning("%s: a sheet is still moving", qPrintable(name));
    w->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

}  // namespace ov::test
