#pragma once

// What the watchlist shows, worked out from the quotes, the two preference lists and the open
// positions: the filter in force, the category chips and the list's items, group by group.
// Plain values, remade on every change; the list model compares them to decide between
// repainting and resetting.

#include <QColor>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

#include "core/theme/ovcolors.h"
#include "data/account.h"
#include "data/quote.h"

namespace ov {

// A category's label: first letter upper-cased, "_" in the rest read as a blank.
QString categoryTitle(const QString& category);
// The grouped view's title of a category's group ("FOREX", "METALS", ...).
QString groupTitle(const QString& category);
// 0 to 6 for the known categories, 99 for any other.
int categoryOrder(const QString& category);
// The distinct non-empty categories in chip order; ties keep the order of first appearance.
QStringList watchCategories(const QList<Quote>& quotes);

// Colours of a row: the bid and ask follow the last tick, the day change and sparkline the
// trend of the day (or of the recent mids without a day change).
QColor tickColour(const OvColors& c, const Quote& q);
QColor trendColour(const OvColors& c, const Quote& q);
// "today +1.23%", "today —".
QString dayChangeText(const Quote& q);
// "L 1.08000   H 1.09000" when both are known, else empty.
QString sessionRangeText(const Quote& q);

struct WatchItem {
    enum class Kind { header, row };
    Kind kind = Kind::row;
    QString key;  // the group's key ("fav" or a category)
    // A header's title, count and state.
    QString title;
    int count = 0;
    bool collapsed = false;
    // A row's quote (index into the quote list), open positions and flags.
    int quote = -1;
    int open = 0;
    bool favourite = false;
    bool hidden = false;

    // Same place in the list: same kind, group, quote and header state. Everything else is
    // a repaint.
    bool samePlace(const WatchItem& other, const QList<Quote>& mine,
                   const QList<Quote>& theirs) const;
};

struct WatchInput {
    QList<Quote> quotes;
    QStringList favourites;
    QStringList hidden;
    QList<Position> positions;
    std::optional<QString> filter;  // as the user chose it; nothing until a chip is tapped
    QString search;                 // as typed
    QSet<QString> collapsed;
};

struct WatchView {
    QString filter;  // in force: "fav", "all", "hidden" or a category
    QStringList categories;
    QString search;  // trimmed, upper-cased
    int visible = 0;
    QList<WatchItem> items;
};

// The filter in force until the trader chooses one.
QString openingFilter(const QStringList& favourites);
WatchView buildWatch(const WatchInput& in);

// The note shown when no quote is visible.
QString watchEmptyText(const WatchView& view);

}  // namespace ov
