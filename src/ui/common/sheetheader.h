#pragma once

#include <QMargins>
#include <QWidget>

#include "ui/common/metrics.h"

class QVBoxLayout;

namespace ov {

// The top of a bottom sheet: a drag handle 36 by 4 above the sheet's title.
class SheetHeader : public QWidget {
public:
    static constexpr QSize kHandle{36, 4};

    explicit SheetHeader(const QString& title, QWidget* parent = nullptr);
    void setTitle(const QString& title);
    const QString& title() const { return m_title; }
    // Where the handle is drawn.
    QRectF handleRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
};

// How a sheet's content column sits in its sheet. The default has the header across the whole
// sheet and the body's parts inset under it (see SheetScaffold::addBody); insetSheet() puts the
// header inside the same margins as the body.
struct SheetLayout {
    QMargins margins{0, 0, 0, kSheetBottom};  // around the column, header included
    int spacing = 0;                          // between the column's parts, header included
};
// No margins: the parts under the header set their own.
inline constexpr SheetLayout kFlushSheet{{0, 0, 0, 0}, 0};
constexpr SheetLayout insetSheet(int spacing) {
    return {{kSheetSide, 8, kSheetSide, kSheetBottom}, spacing};
}

// A sheet's content laid out the one way: a column with the header on top, which the caller
// fills.
struct SheetScaffold {
    SheetHeader* header;
    QVBoxLayout* column;

    // A column for the body added under the header, inset by the sheet's side on both sides and
    // by `top` under the header; a spacing of -1 keeps the style's.
    QVBoxLayout* addBody(int top, int spacing = -1, int bottom = 0) const;
};
SheetScaffold sheetScaffold(QWidget* content, const QString& title, const SheetLayout& layout = {});

}  // namespace ov
