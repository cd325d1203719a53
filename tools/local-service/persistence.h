#pragma once

#include "errors.h"

#include <QString>

#include <optional>

namespace ov::ls {

class Broker;
class Journal;

// The service's lasting state (accounts with their trading, preferences and limits; journal
// users) as one JSON document. Sessions and prices are not kept.
Json stateToJson(const Broker& broker, const Journal& journal);
// Loads what the document holds: its "accounts" (when present) replace the built-in accounts,
// its "journal" the built-in journal users. Account and user entries may give a plain
// "password" (and "investor_password"), which is kept only as a hash from then on.
// Records that do not read are skipped and reported in `warnings`.
void stateFromJson(const Json& state, Broker& broker, Journal& journal, QStringList& warnings);

// Nothing when the file does not exist; throws std::runtime_error when it exists but cannot be
// read, so a damaged file is never replaced by a fresh state.
std::optional<Json> readStateFile(const QString& path);
// Written through a temporary file and renamed, readable by the owner only.
bool writeStateFile(const QString& path, const Json& state, QString* error);

}  // namespace ov::ls
