/*
 * Computes the watchlist's contents as plain values. buildWatch() settles the filter, collects the
 * categories, marks the visible quotes by index and then emits either a flat run of rows or headed
 * groups. Items refer to quotes by index, so a view is meaningful only together with the list it
 * was built from; samePlace() therefore takes both lists when it compares items of two views. The
 * remaining functions supply the titles, colours and short texts that go with the rows.
 */
#include "ui/assets/watchlist.h"

#include <QHash>

#include <algorithm>
#include <array>

#include "core/formats.h"

namespace ov {

namespace {

// The position in this array is the sort order of chips and groups, and kTitles is read with the
// same index, so an entry added or moved here needs the same change there. The comparison is
// case-sensitive.
constexpr std::array<const char*, 7> kOrder = {"forex",  "metal",  "index", "commodity",
                                               "crypto", "equity", "bond"};
constexpr std::array<const char*, 7> kTitles = {"FOREX",  "METALS", "INDICES", "COMMODITIES",
                                                "CRYPTO", "STOCKS", "BONDS"};

// Expects the search text already upper-cased, as buildWatch() prepares it.
bool matches(const Quote& q, const QString& search) {
    return q.symbol.toUpper().contains(search) || q.description.toUpper().contains(search);
}

}  // namespace

QString categoryTitle(const QString& category) {
    if (category.isEmpty()) return category;
    QString rest = category.mid(1);
    rest.replace(QLatin1Char('_'), QLatin1Char(' '));
    return category.left(1).toUpper() + rest;
}

int categoryOrder(const QString& category) {
    for (size_t i = 0; i < kOrder.size(); ++i)
        if (category == QLatin1String(kOrder[i])) return int(i);
    // Has to stay above the last index of kOrder: it sorts unknown categories to the end and tells
    // groupTitle() that kTitles has no entry.
    return 99;
}

// "metal" has order 1 and becomes "METALS"; an unknown "real_estate" has 99 and becomes "REAL
// ESTATE" by way of categoryTitle().
QString groupTitle(const QString& category) {
    const int order = categoryOrder(category);
    if (order < int(kTitles.size())) return QString::fromLatin1(kTitles[size_t(order)]);
    return categoryTitle(category).toUpper();
}

QStringList watchCategories(const QList<Quote>& quotes) {
    QStringList seen;
    for (const Quote& q : quotes)
        if (!q.assetClass.isEmpty() && !seen.contains(q.assetClass)) seen << q.assetClass;
    // All unknown categories compare equal at 99, so the sort must be stable or their chips could
    // change places between two updates.
    std::stable_sort(seen.begin(), seen.end(), [](const QString& a, const QString& b) {
        return categoryOrder(a) < categoryOrder(b);
    });
    return seen;
}

QColor tickColour(const OvColors& c, const Quote& q) {
    if (q.tickDir > 0) return c.up;
    if (q.tickDir < 0) return c.down;
    return c.text;
}

QColor trendColour(const OvColors& c, const Quote& q) {
    // An unchanged day counts as up. Without a day change the first and last spark values decide,
    // and with fewer than two of those the colour is up again.
    if (q.changePct) return *q.changePct >= 0 ? c.up : c.down;
    if (q.spark.size() < 2) return c.up;
    return q.spark.last() >= q.spark.first() ? c.up : c.down;
}

QString dayChangeText(const Quote& q) {
    if (!q.changePct) return QStringLiteral("today —");
    return QStringLiteral("today ") + fmtPct(*q.changePct);
}

QString sessionRangeText(const Quote& q) {
    if (!q.sessionLow || !q.sessionHigh) return {};
    return QStringLiteral("L ") + fmtPrice(*q.sessionLow, q.digits) + QStringLiteral("   H ") +
           fmtPrice(*q.sessionHigh, q.digits);
}

// This item's index belongs to mine and the other's to theirs. The same instrument may sit at 3 in
// one list and at 5 in the other, so the ids are compared and not the indices.
bool WatchItem::samePlace(const WatchItem& o, const QList<Quote>& mine,
                          const QList<Quote>& theirs) const {
    if (kind != o.kind || key != o.key) return false;
    if (kind == Kind::header)
        return title == o.title && count == o.count && collapsed == o.collapsed;
    // An index outside its list cannot be looked up; two such items are the same place if the raw
    // indices agree.
    if (quote < 0 || o.quote < 0 || quote >= mine.size() || o.quote >= theirs.size())
        return quote == o.quote;
    return mine[quote].id == theirs[o.quote].id;
}

QString openingFilter(const QStringList& favourites) {
    return favourites.isEmpty() ? QStringLiteral("all") : QStringLiteral("fav");
}

WatchView buildWatch(const WatchInput& in) {
    WatchView view;
    const QSet<QString> favourites(in.favourites.cbegin(), in.favourites.cend());
    const QSet<QString> hidden(in.hidden.cbegin(), in.hidden.cend());

    // 1. The filter in force.
    view.filter = in.filter.value_or(openingFilter(in.favourites));
    // Once the last symbol is unhidden, a filter still set to "hidden" falls back to the full
    // list.
    if (view.filter == QLatin1String("hidden") && hidden.isEmpty())
        view.filter = QStringLiteral("all");
    // 2. Categories; 3. search text.
    view.categories = watchCategories(in.quotes);
    view.search = in.search.trimmed().toUpper();
    const bool searching = !view.search.isEmpty();

    // 4. Visible quotes, in the list's order.
    QList<int> visible;
    for (int i = 0; i < in.quotes.size(); ++i) {
        const Quote& q = in.quotes[i];
        // The first matching case wins. The hidden filter shows hidden symbols alone, and a search
        // narrows them. Under any other filter a search looks through all quotes, hidden ones
        // included, and ignores the favourite and category filters. Without a search, being hidden
        // outweighs being a favourite.
        bool keep;
        if (view.filter == QLatin1String("hidden"))
            keep = hidden.contains(q.symbol) && (!searching || matches(q, view.search));
        else if (searching)
            keep = matches(q, view.search);
        else if (hidden.contains(q.symbol))
            keep = false;
        else if (view.filter == QLatin1String("fav"))
            keep = favourites.contains(q.symbol);
        else if (view.filter == QLatin1String("all"))
            keep = true;
        else
            keep = q.assetClass == view.filter;
        if (keep) visible << i;
    }
    view.visible = int(visible.size());

    // Counted once up front so that a row needs a lookup and not a pass over the positions; a
    // symbol without any reads as 0.
    QHash<QString, int> open;
    for (const Position& p : in.positions) ++open[p.symbol];
    auto row = [&](int i, const QString& key) {
        WatchItem item;
        item.kind = WatchItem::Kind::row;
        item.key = key;
        item.quote = i;
        const QString& symbol = in.quotes[i].symbol;
        item.open = open.value(symbol);
        item.favourite = favourites.contains(symbol);
        item.hidden = hidden.contains(symbol);
        return item;
    };
    // An empty group gets no header. A collapsed one keeps its header with the full count but adds
    // no rows.
    auto group = [&](const QString& key, const QString& title, const QList<int>& quotes) {
        if (quotes.isEmpty()) return;
        WatchItem header;
        header.kind = WatchItem::Kind::header;
        header.key = key;
        header.title = title;
        header.count = int(quotes.size());
        header.collapsed = in.collapsed.contains(key);
        view.items << header;
        if (header.collapsed) return;
        for (int i : quotes) view.items << row(i, key);
    };

    // 5 and 6. Groups and items.
    if (searching || view.filter != QLatin1String("all")) {
        // A flat list has no headers, and its rows carry an empty key. Switching to the grouped
        // view thus changes each row's place in samePlace().
        for (int i : visible) view.items << row(i, QString());
        return view;
    }
    // Favourites are gathered first and then left out of their categories, so a symbol appears
    // once. A category whose members are all hidden or favourites still has a chip but no group.
    QList<int> favs;
    for (int i : visible)
        if (favourites.contains(in.quotes[i].symbol)) favs << i;
    group(QStringLiteral("fav"), QStringLiteral("FAVOURITES"), favs);
    for (const QString& category : view.categories) {
        QList<int> members;
        for (int i : visible) {
            const Quote& q = in.quotes[i];
            if (q.assetClass == category && !favourites.contains(q.symbol)) members << i;
        }
        group(category, groupTitle(category), members);
    }
    return view;
}

// The search is tested first because it overrides most filters. The text for "hidden" is reached
// when symbols are hidden but none of them is in the quote list, since buildWatch() drops that
// filter when nothing is hidden.
QString watchEmptyText(const WatchView& view) {
    if (!view.search.isEmpty()) return QStringLiteral("Nothing matches.");
    if (view.filter == QLatin1String("fav"))
        return QStringLiteral(
            "No favourites yet.\nTap any symbol under All and choose Add to favourites.");
    if (view.filter == QLatin1String("hidden")) return QStringLiteral("Nothing hidden.");
    return QStringLiteral("Nothing here.");
}

}  // namespace ov
