#pragma once

#include <QString>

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

}  // namespace ov
