#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

#include "core/json.h"

namespace ov {

// Everything a trader chooses that follows the account from device to device. An immutable
// value: changes make a new one with `copyWith`. The two maps are shared between copies.
class UiPrefs {
public:
    // The fields `copyWith` may replace; an unset one (nullptr for the maps) keeps its value.
    // Written with designated initialisers: prefs.copyWith({.oneTap = true, .chart = &map}).
    struct Change {
        std::optional<QStringList> favourites = std::nullopt;
        std::optional<QStringList> hidden = std::nullopt;
        std::optional<QString> market = std::nullopt;
        const Json* custom = nullptr;
        std::optional<QString> lastSymbol = std::nullopt;
        std::optional<QStringList> pinned = std::nullopt;
        std::optional<QStringList> muted = std::nullopt;
        std::optional<QString> marginBand = std::nullopt;
        std::optional<bool> oneTap = std::nullopt;
        std::optional<QString> theme = std::nullopt;
        std::optional<QString> timeframe = std::nullopt;
        std::optional<QString> chartStyle = std::nullopt;
        std::optional<bool> buyLeft = std::nullopt;
        std::optional<bool> sounds = std::nullopt;
        const Json* chart = nullptr;
    };

    // The default preferences.
    UiPrefs();

    // Reads a preference document: the service's ("mobile", "theme", "chart_settings") or the
    // cached copy. Never fails: unusable values fall back to their defaults, and a document
    // whose "chart" is neither a map nor null gives the default preferences.
    static UiPrefs parse(const Json& document);

    // The cached copy's text; nothing when it is not a JSON object.
    static std::optional<UiPrefs> fromCacheText(const QString& text);

    UiPrefs copyWith(const Change& change) const;

    const QStringList& favourites() const { return m_favourites; }
    const QStringList& hidden() const { return m_hidden; }
    const QString& market() const { return m_market; }  // "standard", "colorblind", "asia"
    const Json& custom() const { return *m_custom; }    // the custom theme's description
    const std::optional<QString>& lastSymbol() const { return m_lastSymbol; }
    const QStringList& pinned() const { return m_pinned; }
    const QStringList& muted() const { return m_muted; }
    const QString& marginBand() const { return m_marginBand; }  // "full", "slim", "off"
    const QStringList& favIntervals() const { return m_favIntervals; }
    const QStringList& customIntervals() const { return m_customIntervals; }
    bool oneTap() const { return m_oneTap; }
    bool buyLeft() const { return m_buyLeft; }
    bool sounds() const { return m_sounds; }
    const QString& theme() const { return m_theme; }  // a built-in theme id or "custom"
    const QString& timeframe() const { return m_timeframe; }
    const QString& chartStyle() const { return m_chartStyle; }  // "candles", "bars", "line"
    // The chart preferences map: one opaque entry per owner ("view", "trade", "indicators",
    // "drawings", ...). Always a JSON object.
    const Json& chart() const { return *m_chart; }

    // The document's "mobile" section, keys in their fixed order; "last_symbol" only when set.
    Json toMobile() const;

    // Whether the theme is a light one; a custom theme goes by its "base" built-in theme.
    bool isLight() const;

    // The copy kept in the secure store: {"theme": "light"/"dark", "mobile": toMobile()}.
    Json toCache() const;
    QString toCacheText() const;

    bool operator==(const UiPrefs& other) const;

private:
    QStringList m_favourites;
    QStringList m_hidden;
    QString m_market;
    std::shared_ptr<const Json> m_custom;
    std::optional<QString> m_lastSymbol;
    QStringList m_pinned;
    QStringList m_muted;
    QString m_marginBand;
    QStringList m_favIntervals;
    QStringList m_customIntervals;
    bool m_oneTap = false;
    bool m_buyLeft = false;
    bool m_sounds = true;
    QString m_theme;
    QString m_timeframe;
    QString m_chartStyle;
    std::shared_ptr<const Json> m_chart;
};

// The secure-store key of an account's cached preferences: "prefs_" + the session key.
QString prefsCacheKey(const QString& sessionKey);

// The patch that uploads the change from `before` to `after`: "theme" (only when `themeChosen`),
// "mobile" with the entries whose JSON changed (its "chart" narrowed to the changed entries, and
// "drawings" within to the changed symbols), "chart_settings" when the chart changed, and
// "hidden_symbols" with the whole list when "hidden" changed. Removed entries are never sent.
Json prefsPatch(const UiPrefs& before, const UiPrefs& after, bool themeChosen = false);

}  // namespace ov
