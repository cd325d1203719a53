#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <limits>
#include <set>
#include <vector>

namespace ov {

// Selection, edits and deletes go by id: an item without one, or repeating an earlier one, gets
// an id of its own. It is derived from the list (base + "-k"), so every read of the same stored
// list gives the same ids, and it never has the form of a newly made id.
template <typename T, typename WithId>
void giveUniqueIds(std::vector<T>& items, const QString& emptyBase, WithId withId) {
    std::set<QString> taken;
    for (const T& item : items)
        if (!item.id().isEmpty()) taken.insert(item.id());
    std::set<QString> seen;
    for (T& item : items) {
        if (!item.id().isEmpty() && seen.insert(item.id()).second) continue;
        const QString base = item.id().isEmpty() ? emptyBase : item.id();
        QString id;
        for (int k = 1;; ++k) {
            id = base + QLatin1Char('-') + QString::number(k);
            if (!taken.count(id)) break;
        }
        taken.insert(id);
        seen.insert(id);
        item = withId(item, id);
    }
}

// Makes the ids of items placed on this device: the prefix and the current time in
// microseconds, or the last one plus one, so they strictly increase. The clock can be replaced
// (tests); an empty one is the system clock.
class DeviceIds {
public:
    explicit DeviceIds(QString prefix) : m_prefix(std::move(prefix)) {}

    QString next() {
        using namespace std::chrono;
        const qint64 now =
            m_clock ? m_clock()
                    : duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
        m_last = now > m_last ? now : m_last + 1;
        return m_prefix + QString::number(m_last);
    }
    void setClock(std::function<qint64()> microsNow) { m_clock = std::move(microsNow); }

private:
    QString m_prefix;
    std::function<qint64()> m_clock;
    qint64 m_last = std::numeric_limits<qint64>::min();
};

}  // namespace ov
