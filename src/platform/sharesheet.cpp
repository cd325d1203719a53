/*
 * Hands files to the desktop's own programs, or records share requests in memory. Desktop sharing
 * goes through showInFolder() with the first file. A true result means the request was accepted,
 * not that a window has appeared.
 */
#include "platform/sharesheet.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace ov {

bool openWithDefaultApp(const QString& path) {
    // A missing file gives false here, before the desktop is asked to open it.
    if (!QFileInfo::exists(path)) return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}

bool showInFolder(const QString& path) {
    const QFileInfo file(path);
    if (!file.exists()) return false;
#ifdef Q_OS_MACOS
    // The path is one argument of its own, never read by a shell.
    if (QProcess::startDetached(QStringLiteral("/usr/bin/open"),
                                {QStringLiteral("-R"), file.absoluteFilePath()}))
        return true;
#endif
    // Also reached on macOS when the command above could not be started. For "/tmp/a/b.csv"
    // absolutePath() gives "/tmp/a".
    return QDesktopServices::openUrl(QUrl::fromLocalFile(file.absolutePath()));
}

QCoro::Task<bool> DesktopShareSheet::share(QStringList files, QString, QRect) {
    if (files.isEmpty()) co_return false;
    co_return showInFolder(files.first());
}

QCoro::Task<bool> MemoryShareSheet::share(QStringList files, QString subject, QRect origin) {
    shared.append({files, subject, origin});
    co_return answer;
}

}  // namespace ov
