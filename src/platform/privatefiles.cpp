/*
 * Makes folders and files meant for one user alone. privateFolder creates a folder or checks the
 * one it finds, statementFolder asks it for a per-user folder in the temporary directory, and
 * writePrivateFile replaces a file in one step. A step that fails goes through fail(), which
 * throws. The owner and mode checks are for Unix; elsewhere the folder is just created.
 */
#include "platform/privatefiles.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <stdexcept>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace ov {

namespace {

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

[[noreturn]] void fail(const char* text) {
    throw std::runtime_error(text);
}

}  // namespace

QString privateFolder(const QString& name, const QString& parent) {
    const QString base = parent.isEmpty() ? QDir::tempPath() : parent;
    const QString path = QDir(base).absoluteFilePath(name);
#ifdef Q_OS_UNIX
    // The temporary directory is shared: a folder someone else made there, or a link, would
    // hand them the files.
    const QByteArray native = QFile::encodeName(path);
    // Creating first and accepting EEXIST leaves no gap between a check and the creation; whatever
    // was already there is judged next.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        fail("The folder for the file could not be made.");
    struct stat st {};
    // lstat describes a link itself where stat would follow it, so a link fails the S_ISDIR test.
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        fail("The folder for the file is not this user's own.");
    // A folder found with mode 0755, for example, is narrowed to 0700 here.
    if ((st.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        fail("The folder for the file could not be made private.");
#else
    if (!QDir().mkpath(path)) fail("The folder for the file could not be made.");
#endif
    return path;
}

QString statementFolder() {
#ifdef Q_OS_UNIX
    // The id keeps users apart in the shared directory: user 1000 gets "orvanetrader-1000".
    const QString user = QString::number(::getuid());
#else
    const QString user = qEnvironmentVariable("USERNAME", QStringLiteral("user"));
#endif
    return privateFolder(QStringLiteral("orvanetrader-") + user);
}

void writePrivateFile(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) fail("The file could not be written.");
    // The new file takes the place of any earlier one with these rights, not the earlier ones.
    file.setPermissions(kOwnerOnly);
    // flush() brings out errors in buffered data while the earlier file is still in place.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        file.cancelWriting();
        fail("The file could not be written.");
    }
    if (!file.commit()) fail("The file could not be written.");
    // The rights are set again on the final path and the result is checked, so a normal return
    // means they were applied.
    if (!QFile::setPermissions(path, kOwnerOnly)) fail("The file could not be made private.");
}

}  // namespace ov
