#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

#include "core/json.h"

class QWidget;

namespace ov {

// Reading the report replies: a value counts as absent when it is missing or of another kind.

// The member, or null when the value is no object or lacks it.
const Json& replyMember(const Json& object, const char* key);
// The member when it is an object, else an empty object.
const Json& replyObject(const Json& object, const char* key);
// A finite number; nothing for any other value.
std::optional<double> replyNumber(const Json& value);
// A number rounded half away from zero to a whole one; nothing beyond 64 bits.
std::optional<qint64> replyWhole(const Json& value);
// A value as sent: a text as it stands, anything else as its JSON; empty for null.
QString replySent(const Json& value);

// An account page's content in a column of at most maxWidth, centred in a wide window.
QWidget* accountPageColumn(QWidget* content, int maxWidth = 720);

// The bar of an account page: a back button that closes the page, and the title.
QWidget* accountPageBar(QWidget* page, const QString& title);

}  // namespace ov
