#pragma once

#include <QWidget>

namespace ov {

// A rule 1 high in the hairline colour, between rows of a card.
class ReportHairline : public QWidget {
public:
    explicit ReportHairline(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace ov
