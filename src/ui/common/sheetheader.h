#pragma once

#include <QWidget>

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

}  // namespace ov
