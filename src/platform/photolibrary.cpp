#include "platform/photolibrary.h"

#include <QDir>
#include <QSaveFile>
#include <QStandardPaths>

#include <stdexcept>

namespace ov {

PicturesFolderLibrary::PicturesFolderLibrary()
    : m_folder(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation) +
               QStringLiteral("/OrvaneTrader")) {}

QCoro::Task<bool> PicturesFolderLibrary::mayAdd() {
    co_return QDir().mkpath(m_folder);
}

QCoro::Task<bool> PicturesFolderLibrary::requestAccess() {
    co_return QDir().mkpath(m_folder);
}

QString PicturesFolderLibrary::safeFileName(const QString& name) {
    QString safe;
    safe.reserve(name.size());
    for (const QChar c : name) {
        const bool ok = c.isLetterOrNumber() || c == u'-' || c == u'_' || c == u'.';
        safe += ok ? c : QChar(u'_');
    }
    while (safe.startsWith(u'.')) safe.remove(0, 1);
    return safe.isEmpty() ? QStringLiteral("picture") : safe;
}

QCoro::Task<void> PicturesFolderLibrary::addImage(QByteArray png, QString name) {
    if (!QDir().mkpath(m_folder)) throw std::runtime_error("The pictures folder can't be written.");
    QSaveFile file(m_folder + u'/' + safeFileName(name) + QStringLiteral(".png"));
    if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size() || !file.commit()) {
        throw std::runtime_error("The picture couldn't be saved.");
    }
    co_return;
}

QCoro::Task<bool> MemoryPhotoLibrary::mayAdd() {
    co_return allowed;
}

QCoro::Task<bool> MemoryPhotoLibrary::requestAccess() {
    co_return allowed;
}

QCoro::Task<void> MemoryPhotoLibrary::addImage(QByteArray png, QString name) {
    added.append({name, png});
    co_return;
}

}  // namespace ov
