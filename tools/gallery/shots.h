#pragma once

// What the picture programs share: where pictures go, saving one, and waiting for a sheet.

#include <QDir>
#include <QTest>
#include <QWidget>

#include "ui/common/ovsheet.h"

namespace ov::shots {

inline QString folder() {
    return qEnvironmentVariable("OV_SHOTS_DIR", QStringLiteral("/tmp/shots"));
}

inline bool save(QWidget& widget, const QString& name) {
    const QString path = QDir(folder()).filePath(name + QStringLiteral(".png"));
    const bool ok = widget.grab().save(path);
    qInfo("%s %s", ok ? "wrote" : "could not write", qPrintable(path));
    return ok;
}

// Lets the last repaints and short animations run before a picture.
inline void settle(int ms = 300) {
    QTest::qWait(ms);
}

// The pointer at the bottom of the window, over nothing that shows a hover. It moves there from
// elsewhere, or a window opened under a pointer that has not moved would not see it arrive.
inline void noHover(QWidget& window) {
    const QPoint rest(window.width() / 2, window.height() - 10);
    QTest::mouseMove(window.windowHandle(), rest - QPoint(1, 1));
    QTest::mouseMove(window.windowHandle(), rest);
}

inline OvSheet* topSheet(const QWidget& window) {
    const QList<OvSheet*> sheets = OvSheet::openSheets(&window);
    return sheets.isEmpty() ? nullptr : sheets.last();
}

// The sheet on top has slid fully in and its scrim, which ends a little after, is dark.
inline bool sheetSettled(const QWidget& window) {
    const bool inPlace = QTest::qWaitFor(
        [&] {
            OvSheet* sheet = topSheet(window);
            return sheet && sheet->panel()->geometry() == sheet->panelTarget();
        },
        5000);
    settle();
    return inPlace;
}

}  // namespace ov::shots
