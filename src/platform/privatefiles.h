#pragma once

#include <QByteArray>
#include <QString>

namespace ov {

// This user's own folder inside `parent` (the temporary directory unless given): made with
// mode 0700 when missing; one already there is used only when it is a real folder (not a link)
// owned by this user, and is closed to others again. Throws std::runtime_error with a user text.
QString privateFolder(const QString& name, const QString& parent = {});

// The folder statement files are written to: "orvanetrader-" and the user id, in the
// temporary directory.
QString statementFolder();

// Writes bytes to path readable by this user alone (mode 0600), all at once: a reader never
// sees half a file, and a file of that name is replaced. Throws std::runtime_error.
void writePrivateFile(const QString& path, const QByteArray& bytes);

}  // namespace ov
