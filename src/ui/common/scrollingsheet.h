#pragma once

#include <QString>
#include <QWidget>

class QScrollArea;
class QVBoxLayout;

namespace ov {

class OvLabel;
class SheetHeader;

// A sheet's content: a header over a column that scrolls. Subclasses fill `column()` in their
// constructor and then call `finishColumn()`.
class ScrollingSheet : public QWidget {
    Q_OBJECT
public:
    ScrollingSheet(const QString& title, QWidget* parent);

    QScrollArea* scrollArea() const { return m_scroll; }
    // The height the content wants at a width, header included (the sheet caps it). Not a
    // height-for-width widget: the sheet's panel gives it a height and its column scrolls.
    int contentHeight(int width) const;

protected:
    QVBoxLayout* column() const { return m_layout; }
    void finishColumn();

    SheetHeader* m_header = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_column = nullptr;

private:
    QVBoxLayout* m_layout = nullptr;
};

// The small letter-spaced caption over a section of a sheet.
OvLabel* sheetCaption(const QString& text, QWidget* parent);

}  // namespace ov
