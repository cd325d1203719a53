#pragma once

#include <QWidget>

namespace ov {

// The warning band under the header of a demo account, 30 high across the full width.
class DemoBand : public QWidget {
public:
    static constexpr int kHeight = 30;
    static inline const QString kText = QStringLiteral("Demo account — this money is not real");

    explicit DemoBand(QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace ov
