#pragma once

#include <QSvgRenderer>
#include <QWidget>

namespace ov {

inline const QString kBrandMark = QStringLiteral(":/assets/brand/mark.svg");
inline const QString kBrandLogoOnDark = QStringLiteral(":/assets/brand/logo_on_dark.svg");

// One of our compiled-in vector pictures at a fixed size. With `height` only, the width follows
// the picture's own proportions.
class BrandPicture : public QWidget {
public:
    BrandPicture(const QString& resource, QSize size, QWidget* parent = nullptr);
    static BrandPicture* withHeight(const QString& resource, int height, QWidget* parent = nullptr);

    bool isValid() const { return m_svg.isValid(); }
    QSize sizeHint() const override { return m_size; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSvgRenderer m_svg;
    QSize m_size;
};

}  // namespace ov
