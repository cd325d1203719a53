#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <optional>

namespace ov {

// The family of every text: its digits are all one width (tabular) without any font feature,
// which Qt 6.4 cannot switch on.
inline const QString kOvFontFamily = QStringLiteral("DejaVu Sans");

// A text style: colour, font (size, weight, letter spacing) and an optional line height.
struct OvText {
    QColor color;
    QFont font;
    qreal size = 0;               // logical pixels
    std::optional<qreal> height;  // line height as a multiple of size

    // In logical pixels: size x height when a height is given, else the font's own line spacing.
    qreal lineHeight() const;

    bool operator==(const OvText&) const = default;
};

// The one text style helper. weight is 100..900 (400 normal, 700 bold); spacing is the letter
// spacing in logical pixels.
OvText ov(const QColor& color, qreal size, int weight = 400,
          std::optional<qreal> height = std::nullopt, std::optional<qreal> spacing = std::nullopt);

// Every size `ov` gives is multiplied by the text scale in force (1 until the root view sets it).
qreal textScale();
void setTextScale(qreal scale);
// The system's text scale bounded to what the screens are laid out for: 0.85 to 1.15.
qreal clampTextScale(qreal scale);
// The logical DPI at which the platform shows text at its standard size: 72 on macOS, 96
// elsewhere.
qreal standardTextDpi();
// The text scale the system asks for: a screen's logical DPI over the platform's standard;
// 1 when either is not known.
qreal systemTextScale(qreal logicalDpi, qreal standardDpi = standardTextDpi());

}  // namespace ov
