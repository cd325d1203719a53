#pragma once

#include <QColor>
#include <QRectF>
#include <QWidget>

#include <functional>

#include "core/theme/ovcolors.h"
#include "ui/common/ovicon.h"
#include "ui/common/ovtappable.h"

class QPainter;

namespace ov {

// A round icon-only button, 36 x 36 with a 20 x 20 icon (smaller in a smaller fixed size), in
// the secondary text colour unless told otherwise. The tooltip is also its accessible name.
// A hover disc lies under the icon and the focus ring over it.
class OvIconButton : public OvTappable {
    Q_OBJECT
public:
    using ColourFn = std::function<QColor(const OvColors&)>;

    OvIconButton(OvIcon icon, const QString& tooltip, std::function<void()> onTap = {},
                 QWidget* parent = nullptr);

    void setIcon(OvIcon icon);
    OvIcon icon() const { return m_icon; }
    void setTip(const QString& tooltip);
    void setColour(ColourFn colour);
    // The icon's side at most (20 unless told); it still keeps 3 clear of the edges.
    void setIconSide(qreal side);

    QSize sizeHint() const override { return QSize(36, 36); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    // The icon within the button's box; a subclass may add to it.
    virtual void paintIcon(QPainter& painter, const QRectF& box, const OvColors& c);

private:
    OvIcon m_icon;
    ColourFn m_colour;
    qreal m_iconSide = 20;
};

// An icon that does nothing, for the start of a field.
class OvIconView : public QWidget {
public:
    OvIconView(OvIcon icon, int size = 20, QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(m_size, m_size); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    OvIcon m_icon;
    int m_size;
};

}  // namespace ov
