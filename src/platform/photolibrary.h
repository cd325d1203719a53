#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <utility>

namespace ov {

// Where chart pictures go. Adding throws std::runtime_error with a user text on failure, and
// gives the file it wrote, or nothing for a library that keeps no files of its own.
class PhotoLibrary {
public:
    virtual ~PhotoLibrary() = default;
    virtual QCoro::Task<bool> mayAdd() = 0;
    virtual QCoro::Task<bool> requestAccess() = 0;
    virtual QCoro::Task<QString> addImage(QByteArray png, QString name) = 0;
};

// The desktop's pictures folder, in a subfolder of our own. The name is made safe for a file
// name first (symbols contain "/").
class PicturesFolderLibrary : public PhotoLibrary {
public:
    PicturesFolderLibrary();
    explicit PicturesFolderLibrary(QString folder) : m_folder(std::move(folder)) {}
    QCoro::Task<bool> mayAdd() override;
    QCoro::Task<bool> requestAccess() override;
    QCoro::Task<QString> addImage(QByteArray png, QString name) override;

    static QString safeFileName(const QString& name);
    const QString& folder() const { return m_folder; }

private:
    QString m_folder;
};

class MemoryPhotoLibrary : public PhotoLibrary {
public:
    QCoro::Task<bool> mayAdd() override;
    QCoro::Task<bool> requestAccess() override;
    QCoro::Task<QString> addImage(QByteArray png, QString name) override;

    bool allowed = true;
    QList<std::pair<QString, QByteArray>> added;
};

}  // namespace ov
