#pragma once

#include <QString>

#include <functional>

#include "data/account.h"
#include "ui/common/ovlabel.h"

class QLineEdit;
class QVBoxLayout;
class QWidget;

namespace ov {

class OvIconButton;
class Pill;

// The frame of the sign-in pages: an optional app bar with a back button over a column that
// scrolls when the window is short, centred and at most kAuthColumnWidth wide. Returns the
// column's layout for the page to fill from the top.
inline constexpr int kAuthColumnWidth = 520;
QVBoxLayout* buildAuthPage(QWidget* page, std::function<void()> onBack);

// Fills the page with the background colour (the pages are opaque).
void paintAuthBackground(QWidget* page);

// The pieces the sign-in pages and the saved accounts' list share.
OvLabel* wrappedLabel(const QString& text, OvLabel::Style style, QWidget* parent);
// The second line of a row: 12.5 in the secondary text colour, cut short when narrow.
OvLabel* secondLine(const QString& text, const QString& name, QWidget* parent);
// A server's name (15, semi-bold) over its broker's (none when empty), the labels named
// `nameLabel` and `brokerLabel`.
QVBoxLayout* serverLines(const ServerInfo& server, const QString& nameLabel,
                         const QString& brokerLabel, QWidget* parent);
// Hides or shows a password field's characters and sets its eye button to match; the field is
// marked sensitive either way.
void hidePassword(QLineEdit* field, OvIconButton* eye, bool hidden);
// The DEMO or LIVE pill of a server or a saved account.
Pill* kindPill(bool demo, QWidget* parent);
// The first character of the trimmed name in upper case (a whole character outside the basic
// plane too); "O" for a blank name.
QString nameInitial(const QString& name);

}  // namespace ov
