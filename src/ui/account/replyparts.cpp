/*
 * Reads members of a JSON reply of uncertain shape, and builds the frame of an account page.
 * replyMember() is the base: it turns a missing member into null, so lookups can be chained and
 * the converters see one form of absence. accountPageBar() gives a page its top bar and
 * accountPageColumn() limits the width of its content.
 */
#include "ui/account/replyparts.h"

#include <QHBoxLayout>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>

#include "ui/common/navigator.h"
#include "ui/common/oviconbutton.h"
#include "ui/common/ovlabel.h"
#include "ui/common/textroles.h"

namespace ov {

const Json& replyMember(const Json& object, const char* key) {
    // Shared by all misses. The result refers into object or to this static, so object must
    // outlive it.
    static const Json none;
    if (!object.is_object()) return none;
    const auto it = object.find(key);
    return it == object.end() ? none : *it;
}

const Json& replyObject(const Json& object, const char* key) {
    static const Json empty = Json::object();
    const Json& value = replyMember(object, key);
    return value.is_object() ? value : empty;
}

std::optional<double> replyNumber(const Json& value) {
    if (!value.is_number()) return std::nullopt;
    const double d = value.get<double>();
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}

std::optional<qint64> replyWhole(const Json& value) {
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        // The parser holds whole numbers without a minus sign as unsigned, and those above the
        // signed range would turn negative in the cast.
        if (u > std::uint64_t(std::numeric_limits<qint64>::max())) return std::nullopt;
        return qint64(u);
    }
    if (value.is_number_integer()) return value.get<qint64>();
    const std::optional<double> d = replyNumber(value);
    // 9.2e18 lies just below 2^63, about 9.223e18, so llround() cannot overflow; -2.5 becomes -3.
    if (!d || std::fabs(*d) >= 9.2e18) return std::nullopt;
    return std::llround(*d);
}

QString replySent(const Json& value) {
    if (value.is_null()) return {};
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

QWidget* accountPageColumn(QWidget* content, int maxWidth) {
    auto* holder = new QWidget;
    holder->setAutoFillBackground(false);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    content->setMaximumWidth(maxWidth);
    row->addWidget(content, 1);
    row->setAlignment(content, Qt::AlignHCenter);
    return holder;
}

QWidget* accountPageBar(QWidget* page, const QString& title) {
    auto* bar = new QWidget(page);
    bar->setFixedHeight(56);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 12, 0);
    auto* back = new OvIconButton(
        OvIcon::back, QStringLiteral("Back"),
        [page] {
            // The bar is a child of page, so this button does not outlive the pointer it holds.
            if (Navigator* nav = Navigator::of(page)) nav->popPage(page);
        },
        bar);
    back->setObjectName(QStringLiteral("pageBack"));
    row->addWidget(back);
    row->addWidget(
        new OvLabel(
            title, [](const OvColors& c) { return text::sheetTitleStrong(c.text); }, bar),
        1);
    return bar;
}

}  // namespace ov
