/*
 * Defines an interface for whole-number preferences and two stores behind it: one that QSettings
 * keeps between runs, and one in a hash that lasts as long as the object. Start-up works through
 * the base class, so it can fall back to the second.
 */
#pragma once

#include <QHash>
#include <QSettings>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <optional>

namespace ov {

// The plain (not secret) preferences store of this device.
class PrefsStore {
public:
    virtual ~PrefsStore() = default;
    virtual std::optional<qint64> intValue(const QString& key) const = 0;
    virtual void setInt(const QString& key, qint64 value) = 0;
};

class SettingsPrefsStore : public PrefsStore {
public:
    // The default QSettings takes its location from the organisation and application names current
    // when it is constructed.
    SettingsPrefsStore();
    std::optional<qint64> intValue(const QString& key) const override;
    void setInt(const QString& key, qint64 value) override;

private:
    std::unique_ptr<QSettings> m_settings;
};

class MemoryPrefsStore : public PrefsStore {
public:
    std::optional<qint64> intValue(const QString& key) const override;
    void setInt(const QString& key, qint64 value) override { values.insert(key, value); }
    QHash<QString, qint64> values;
};

}  // namespace ov
