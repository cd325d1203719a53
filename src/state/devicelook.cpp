/*
 * Carries the look through three places: a process-wide starting look, the holder's state and a
 * JSON text in the secure store. loadDeviceLook races the store against a timer and replaces the
 * starting look only on a usable answer. DeviceLookN::build copies the starting look once, so a
 * load that ends later does not reach a holder already built. A save runs the other way: state,
 * starting look, then store. buildActiveTheme turns the look, or the account's preferences while
 * none is saved, into the theme.
 */
#include "state/devicelook.h"

#include <QTimer>

#include <coroutine>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "core/theme/colours.h"
#include "data/account.h"
#include "platform/securestore.h"
#include "state/live.h"
#include "state/prefs.h"
#include "state/stores.h"

namespace ov {

namespace {

// One shared empty object stands for no custom theme, so the constructors never leave m_custom
// null and custom() can dereference it unchecked.
const std::shared_ptr<const Json>& noCustom() {
    static const std::shared_ptr<const Json> empty = std::make_shared<const Json>(Json::object());
    return empty;
}

DeviceLook& starting() {
    static DeviceLook look;
    return look;
}

QString textOr(const Json& map, const char* key, const char* fallback) {
    const auto it = map.find(key);
    if (it == map.end() || !it->is_string()) return QString::fromLatin1(fallback);
    return QString::fromStdString(it->get_ref<const std::string&>());
}

// The store's answer or the time limit, whichever comes first.
struct Race {
    bool over = false;
    // Set when the read succeeded, even if it found no entry; text is then still empty.
    bool answered = false;
    std::optional<QString> text;
    std::coroutine_handle<> waiter;

    // The first caller wins and the later one returns at once. The handle is taken out before it
    // is resumed, because resuming runs the rest of loadDeviceLook inside this call.
    void finish() {
        if (over) return;
        over = true;
        if (auto h = std::exchange(waiter, {})) h.resume();
    }
};

struct RaceEnd {
    std::shared_ptr<Race> race;
    // A store that answers without suspending has finished the race before anyone waits;
    // suspending then would leave nobody to resume the waiter.
    bool await_ready() const noexcept { return race->over; }
    void await_suspend(std::coroutine_handle<> h) { race->waiter = h; }
    void await_resume() const noexcept {}
};

QCoro::Task<> readLook(std::shared_ptr<SecureStore> store, std::shared_ptr<Race> race) {
    try {
        std::optional<QString> text = co_await store->read(DeviceLook::kKey);
        // An answer after the time limit is dropped, since loadDeviceLook has already moved on.
        if (!race->over) {
            race->text = std::move(text);
            race->answered = true;
        }
    } catch (...) {
        // A failing store is no answer.
    }
    // Reached after a failure too, so a failing store ends the wait at once instead of using up
    // the whole limit.
    race->finish();
}

// Takes both arguments by value because save does not wait for it and returns while the write may
// still be under way.
QCoro::Task<> writeLook(std::shared_ptr<SecureStore> store, QString text) {
    try {
        co_await store->write(DeviceLook::kKey, std::move(text));
    } catch (...) {
        // The look in force does not depend on the stored copy.
    }
}

bool isDefaultAccent(const QString& colour) {
    return colour.toLower() == QLatin1String("#09ae94");
}

}  // namespace

DeviceLook::DeviceLook()
    : m_theme(QStringLiteral("dark")), m_market(QStringLiteral("standard")), m_custom(noCustom()) {}

DeviceLook::DeviceLook(QString theme, QString market, const Json& custom, bool saved)
    : m_theme(std::move(theme))
    , m_market(std::move(market))
    , m_custom(custom.is_object() && !custom.empty() ? std::make_shared<const Json>(custom)
                                                     : noCustom())
    , m_saved(saved) {}

// An unsaved look never matches, so choosing exactly the default values for the first time is
// still stored.
bool DeviceLook::isSaved(const QString& theme, const QString& market, const Json& custom) const {
    return m_saved && m_theme == theme && m_market == market && m_custom->dump() == custom.dump();
}

QString DeviceLook::toStoredText() const {
    Json stored = Json::object();
    stored["theme"] = m_theme.toStdString();
    stored["market"] = m_market.toStdString();
    stored["custom"] = *m_custom;
    return QString::fromStdString(stored.dump());
}

std::optional<DeviceLook> DeviceLook::fromStoredText(const QString& text) {
    // With exceptions switched off, malformed text gives a discarded value, which is not an object
    // and so ends in nothing below.
    const Json stored = Json::parse(text.toStdString(), nullptr, false);
    if (!stored.is_object()) return std::nullopt;
    const auto custom = stored.find("custom");
    const bool isMap = custom != stored.end() && custom->is_object();
    return DeviceLook(textOr(stored, "theme", "dark"), textOr(stored, "market", "standard"),
                      isMap ? *custom : Json::object(), true);
}

bool DeviceLook::operator==(const DeviceLook& other) const {
    return m_saved == other.m_saved && m_theme == other.m_theme && m_market == other.m_market &&
           m_custom->dump() == other.m_custom->dump();
}

DeviceLook startingLook() {
    return starting();
}

void setStartingLook(const DeviceLook& look) {
    starting() = look;
}

QCoro::Task<> loadDeviceLook(std::shared_ptr<SecureStore> store, std::chrono::milliseconds limit) {
    if (!store) co_return;
    auto race = std::make_shared<Race>();
    // The timer holds its own reference to the race, so firing long after the answer is harmless:
    // it finds the race over.
    QTimer::singleShot(limit, [race] { race->finish(); });
    // Not awaited: the task runs on by itself, and the wait below ends with whichever side
    // finishes first.
    readLook(std::move(store), race);
    RaceEnd end{race};
    co_await end;
    if (!race->answered || !race->text) co_return;
    if (std::optional<DeviceLook> look = DeviceLook::fromStoredText(*race->text))
        setStartingLook(*look);
}

DeviceLook DeviceLookN::build(Ref) {
    return startingLook();
}

void DeviceLookN::save(const QString& theme, const QString& market, const Json& custom) {
    if (state().isSaved(theme, market, custom)) return;
    const DeviceLook look(theme, market, custom, true);
    setState(look);
    // Kept in step with the state so that a rebuild of the holder returns this look and not the
    // one loaded at the start.
    setStartingLook(look);
    std::shared_ptr<SecureStore> store;
    try {
        store = ref().read(secureStoreProvider);
    } catch (...) {
        // Without a store the look still holds until the program ends, as both copies in memory
        // are already set.
        return;
    }
    if (store) writeLook(std::move(store), look.toStoredText());
}

OvTheme buildActiveTheme(Ref ref) {
    const DeviceLook look = ref.watch(deviceLookProvider);
    const std::optional<UiPrefs> prefs = vo(ref.watch(prefsProvider));

    QString theme = QStringLiteral("dark");
    QString market = QStringLiteral("standard");
    Json custom = Json::object();
    // A saved look wins as a whole; its values are never mixed with those of the account's
    // preferences.
    if (look.saved()) {
        theme = look.theme();
        market = look.market();
        custom = look.custom();
    } else if (prefs) {
        theme = prefs->theme();
        market = prefs->market();
        custom = prefs->custom();
    }

    OvTheme base = theme == QLatin1String("custom") && custom.is_object() && !custom.empty()
                       ? customTheme(custom)
                       : themeFor(theme);

    // Only a change of the broker's colour rebuilds the theme, not every poll of the account.
    const std::optional<QString> colour =
        ref.watch(select(meProvider, [](const Async<Me>& me) -> std::optional<QString> {
            const std::optional<Me> figures = vo(me);
            if (!figures || !figures->brokerInfo.contains(u"colour")) return std::nullopt;
            return figures->brokerInfo.value(u"colour");
        }));
    // The comparison ignores case, so "#09AE94" also counts as the default and leaves the theme's
    // own accent in place.
    if (colour && !isDefaultAccent(*colour) &&
        (base.id == QLatin1String("dark") || base.id == QLatin1String("oled") ||
         base.id == QLatin1String("light"))) {
        // A colour that cannot be parsed, or that clashes with the market colours, is passed over
        // and the theme keeps its accent.
        const std::optional<QColor> accent = parseHexColor(*colour);
        if (accent && !clashesWithMarketColours(*accent))
            base.colors = base.colors.withAccent(*accent, base.isLight());
    }
    return withMarketScheme(base, market);
}

}  // namespace ov
