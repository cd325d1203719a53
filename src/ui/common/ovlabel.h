#pragma once

#include <QString>
#include <QWidget>

#include <functional>

#include "core/theme/ovcolors.h"
#include "core/theme/ovtext.h"

namespace ov {

// A painted text in an `ov` style resolved from the colours in force, so it follows theme
// changes. Always plain text: nothing in it is read as markup. One line cut with an ellipsis,
// or wrapped onto lines of the style's line height; a line break in the text breaks the line.
class OvLabel : public QWidget {
    Q_OBJECT
public:
    using Style = std::function<OvText(const OvColors&)>;

    OvLabel(const QString& text, Style style, QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    void setText(const QString& text);
    void setTextStyle(Style style);
    // The style with the colours in force.
    OvText textStyle() const;

    void setAlignment(Qt::Alignment alignment);
    Qt::Alignment alignment() const { return m_alignment; }
    void setWordWrap(bool wrap);
    bool wordWrap() const { return m_wrap; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return m_wrap; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void changed();

    QString m_text;
    Style m_style;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
    bool m_wrap = false;
};

}  // namespace ov
