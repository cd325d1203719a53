/*
 * Saves chart pictures as PNG files in a folder, or keeps them in memory. In the folder library
 * both access questions run the same test, whether the folder can be made and written. addImage
 * cleans the name, looks for a free path and writes through a temporary file, so a failed save
 * leaves no half-written picture under the final name.
 */
#include "platform/photolibrary.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <stdexcept>

namespace ov {

PicturesFolderLibrary::PicturesFolderLibrary()
    : m_folder(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation) +
               QStringLiteral("/OrvaneTrader")) {}

namespace {

// Access is whether the folder is there, or can be made, and can be written.
bool writableFolder(const QString& folder) {
    // mkpath also succeeds for a folder that exists, so merely asking for access creates a missing
    // one.
    return QDir().mkpath(folder) && QFileInfo(folder).isWritable();
}

}  // namespace

QCoro::Task<bool> PicturesFolderLibrary::mayAdd() {
    co_return writableFolder(m_folder);
}

QCoro::Task<bool> PicturesFolderLibrary::requestAccess() {
    co_return writableFolder(m_folder);
}

QString PicturesFolderLibrary::safeFileName(const QString& name) {
    QString safe;
    safe.reserve(name.size());
    for (const QChar c : name) {
        // A slash would otherwise be read as a subfolder: "EUR/USD H1" becomes "EUR_USD_H1".
        const bool ok = c.isLetterOrNumber() || c == u'-' || c == u'_' || c == u'.';
        safe += ok ? c : QChar(u'_');
    }
    while (safe.startsWith(u'.')) safe.remove(0, 1);
    // An empty name, or one made of dots alone, has nothing left by now.
    return safe.isEmpty() ? QStringLiteral("picture") : safe;
}

QCoro::Task<QString> PicturesFolderLibrary::addImage(QByteArray png, QString name) {
    if (!QDir().mkpath(m_folder)) throw std::runtime_error("The pictures folder can't be written.");
    // A file already there is never replaced: the new one takes the next free "-2", "-3"...
    const QString base = m_folder + u'/' + safeFileName(name);
    QString path = base + QStringLiteral(".png");
    // With "EURUSD.png" and "EURUSD-2.png" already there, the loop ends on "EURUSD-3.png".
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = base + u'-' + QString::number(n) + QStringLiteral(".png");
    QSaveFile file(path);
    // A short write skips commit(), and the temporary file is then discarded with the QSaveFile.
    if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size() || !file.commit()) {
        throw std::runtime_error("The picture couldn't be saved.");
    }
    co_return path;
}

QCoro::Task<bool> MemoryPhotoLibrary::mayAdd() {
    co_return allowed;
}

QCoro::Task<bool> MemoryPhotoLibrary::requestAccess() {
    co_return allowed;
}

QCoro::Task<QString> MemoryPhotoLibrary::addImage(QByteArray png, QString name) {
    added.append({name, png});
    co_return QString();
}

}  // namespace ov
