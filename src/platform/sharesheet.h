#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

namespace ov {

// Hands files to the system for sharing. Gives whether anything was shown.
class ShareSheet {
public:
    virtual ~ShareSheet() = default;
    virtual QCoro::Task<bool> share(QStringList files, QString subject, QRect origin) = 0;
};

// Opens a file with the application the desktop gives its kind; gives whether one took it.
bool openWithDefaultApp(const QString& path);
// Shows the file in the file manager: selected in its folder where the desktop can, otherwise
// the folder holding it. Gives whether anything was opened.
bool showInFolder(const QString& path);

// Without a window to ask in, the folder holding the first file is opened in the file manager,
// so the trader can attach or move it.
class DesktopShareSheet : public ShareSheet {
public:
    QCoro::Task<bool> share(QStringList files, QString subject, QRect origin) override;
};

class MemoryShareSheet : public ShareSheet {
public:
    QCoro::Task<bool> share(QStringList files, QString subject, QRect origin) override;

    struct Shared {
        QStringList files;
        QString subject;
        QRect origin;
    };
    QList<Shared> shared;
    bool answer = true;
};

}  // namespace ov
