#pragma once

#include <QColor>

#include <optional>

#include "core/theme/ovtext.h"

namespace ov {

// A text style without its colour: the size, weight, line height and letter spacing a kind of
// text has on every screen. Called with a colour it gives the `ov` style.
struct TextRole {
    qreal size = 13;
    int weight = 400;
    std::optional<qreal> height{};
    std::optional<qreal> spacing{};

    OvText operator()(const QColor& colour) const {
        return ov(colour, size, weight, height, spacing);
    }

    constexpr TextRole weighted(int to) const {
        TextRole role = *this;
        role.weight = to;
        return role;
    }
    constexpr TextRole medium() const { return weighted(500); }
    constexpr TextRole strong() const { return weighted(600); }
    constexpr TextRole bold() const { return weighted(700); }
    constexpr TextRole heavy() const { return weighted(800); }
    // Line height as a multiple of the size, for wrapped text.
    constexpr TextRole lines(qreal to) const {
        TextRole role = *this;
        role.height = to;
        return role;
    }
    // Letter spacing in logical pixels, for capitals.
    constexpr TextRole tracked(qreal to) const {
        TextRole role = *this;
        role.spacing = to;
        return role;
    }
};

// Every text size the screens use, each written once, smallest first, and the roles made of them:
// the size's name, then its weight (Medium 500, Strong 600, Bold 700, Heavy 800), line height and
// letter spacing. A line height or spacing used once is added where it is used, e.g.
// `text::label.lines(1.35)`.
namespace text {

inline constexpr qreal kParagraph = 1.45;  // wrapped messages and explanations
inline constexpr qreal kCompact = 1.4;     // wrapped text in tight rows and cards
inline constexpr qreal kOpen = 1.5;        // wrapped notes on an empty page
inline constexpr qreal kTight = 1.2;       // big figures and headings over two lines
inline constexpr qreal kCaps = 0.8;        // capital captions
inline constexpr qreal kTightCaps = 0.6;   // small capital badges and column heads

inline constexpr TextRole micro{9.5};
inline constexpr TextRole tiny{10};
inline constexpr TextRole mini{10.5};
inline constexpr TextRole detail{11};
inline constexpr TextRole caption{11.5};
inline constexpr TextRole footnote{12};
inline constexpr TextRole note{12.5};
inline constexpr TextRole body{13};
inline constexpr TextRole callout{13.5};
inline constexpr TextRole label{14};
inline constexpr TextRole lead{14.5};
inline constexpr TextRole row{15};
inline constexpr TextRole emphasis{16};
inline constexpr TextRole title{17};
inline constexpr TextRole sheetTitle{18};
inline constexpr TextRole figure{20};
inline constexpr TextRole display{26};
inline constexpr TextRole bigFigure{28};
inline constexpr TextRole hero{30};

inline constexpr TextRole microTightCaps = micro.tracked(kTightCaps);
inline constexpr TextRole microStrongTightCaps = micro.strong().tracked(kTightCaps);
inline constexpr TextRole microBold = micro.bold();
inline constexpr TextRole microBoldTightCaps = micro.bold().tracked(kTightCaps);
inline constexpr TextRole microHeavy = micro.heavy();
inline constexpr TextRole tinyCaps = tiny.tracked(kCaps);
inline constexpr TextRole tinyStrong = tiny.strong();
inline constexpr TextRole tinyStrongTightCaps = tiny.strong().tracked(kTightCaps);
inline constexpr TextRole tinyStrongCaps = tiny.strong().tracked(kCaps);
inline constexpr TextRole tinyBoldTightCaps = tiny.bold().tracked(kTightCaps);
inline constexpr TextRole tinyBoldCaps = tiny.bold().tracked(kCaps);
inline constexpr TextRole tinyBold = tiny.bold();
inline constexpr TextRole miniTight = mini.lines(kTight);
inline constexpr TextRole miniStrong = mini.strong();
inline constexpr TextRole miniStrongTightCaps = mini.strong().tracked(kTightCaps);
inline constexpr TextRole miniStrongCaps = mini.strong().tracked(kCaps);
inline constexpr TextRole miniBoldCaps = mini.bold().tracked(kCaps);
inline constexpr TextRole miniBold = mini.bold();
inline constexpr TextRole miniHeavy = mini.heavy();
inline constexpr TextRole detailStrong = detail.strong();
inline constexpr TextRole detailStrongCaps = detail.strong().tracked(kCaps);
inline constexpr TextRole detailBoldCaps = detail.bold().tracked(kCaps);
inline constexpr TextRole captionStrong = caption.strong();
inline constexpr TextRole footnoteCompact = footnote.lines(kCompact);
inline constexpr TextRole footnoteMedium = footnote.medium();
inline constexpr TextRole footnoteStrong = footnote.strong();
inline constexpr TextRole noteCompact = note.lines(kCompact);
inline constexpr TextRole noteParagraph = note.lines(kParagraph);
inline constexpr TextRole noteMedium = note.medium();
inline constexpr TextRole noteStrong = note.strong();
inline constexpr TextRole bodyCompact = body.lines(kCompact);
inline constexpr TextRole bodyParagraph = body.lines(kParagraph);
inline constexpr TextRole bodyOpen = body.lines(kOpen);
inline constexpr TextRole bodyMedium = body.medium();
inline constexpr TextRole bodyStrong = body.strong();
inline constexpr TextRole bodyBold = body.bold();
inline constexpr TextRole calloutParagraph = callout.lines(kParagraph);
inline constexpr TextRole calloutMedium = callout.medium();
inline constexpr TextRole calloutStrong = callout.strong();
inline constexpr TextRole labelCompact = label.lines(kCompact);
inline constexpr TextRole labelParagraph = label.lines(kParagraph);
inline constexpr TextRole labelOpen = label.lines(kOpen);
inline constexpr TextRole labelMedium = label.medium();
inline constexpr TextRole labelStrong = label.strong();
inline constexpr TextRole labelBold = label.bold();
inline constexpr TextRole leadMedium = lead.medium();
inline constexpr TextRole leadStrong = lead.strong();
inline constexpr TextRole rowStrong = row.strong();
inline constexpr TextRole rowBold = row.bold();
inline constexpr TextRole emphasisStrong = emphasis.strong();
inline constexpr TextRole emphasisBold = emphasis.bold();
inline constexpr TextRole titleStrong = title.strong();
inline constexpr TextRole titleBold = title.bold();
inline constexpr TextRole titleHeavy = title.heavy();
inline constexpr TextRole sheetTitleStrong = sheetTitle.strong();
inline constexpr TextRole sheetTitleBold = sheetTitle.bold();
inline constexpr TextRole figureBold = figure.bold();
inline constexpr TextRole displayBoldTight = display.bold().lines(kTight);
inline constexpr TextRole bigFigureBold = bigFigure.bold();
inline constexpr TextRole bigFigureHeavy = bigFigure.heavy();
inline constexpr TextRole heroBold = hero.bold();

}  // namespace text

}  // namespace ov
