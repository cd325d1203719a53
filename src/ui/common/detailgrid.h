#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

namespace ov {

struct DetailItem {
    QString label;
    QString value;
    std::optional<QColor> color;  // the text colour when absent
};

// Label/value cells two to a row, filling the width given.
class DetailGrid : public QWidget {
public:
    static constexpr int kGapX = 12;
    static constexpr int kGapY = 10;

    explicit DetailGrid(const QList<DetailItem>& items = {}, QWidget* parent = nullptr);

    void setItems(const QList<DetailItem>& items);
    const QList<DetailItem>& items() const { return m_items; }
    // The cell of item i when the grid is `width` wide.
    QRectF cellRect(int i, qreal width) const;
    qreal cellHeight() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<DetailItem> m_items;
};

}  // namespace ov
