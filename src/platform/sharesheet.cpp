#include "platform/sharesheet.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace ov {

QCoro::Task<bool> DesktopShareSheet::share(QStringList files, QString, QRect) {
    if (files.isEmpty()) co_return false;
    const QString folder = QFileInfo(files.first()).absolutePath();
    co_return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

QCoro::Task<bool> MemoryShareSheet::share(QStringList files, QString subject, QRect origin) {
    shared.append({files, subject, origin});
    co_return answer;
}

}  // namespace ov
