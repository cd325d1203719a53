/*
 * Reads and writes whole-number preferences, through QSettings or a hash, and reports an absent
 * value as nullopt rather than 0.
 */
#include "platform/prefsstore.h"

namespace ov {

SettingsPrefsStore::SettingsPrefsStore() : m_settings(std::make_unique<QSettings>()) {}

std::optional<qint64> SettingsPrefsStore::intValue(const QString& key) const {
    const QVariant v = m_settings->value(key);
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    // Stored text such as "abc" fails the conversion and counts as absent, just like a missing
    // key.
    if (!v.isValid() || !ok) return std::nullopt;
    return n;
}

void SettingsPrefsStore::setInt(const QString& key, qint64 value) {
    m_settings->setValue(key, value);
    m_settings->sync();
}

std::optional<qint64> MemoryPrefsStore::intValue(const QString& key) const {
    const auto it = values.constFind(key);
    if (it == values.cend()) return std::nullopt;
    return *it;
}

}  // namespace ov
