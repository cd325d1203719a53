/*
 * Shows a popup menu of painted rows and returns the index of the chosen entry. Each entry becomes
 * a widget action holding a row: the row reports mouse clicks and the action reports the keyboard.
 * Both paths store the index and close the menu, which ends the blocking exec call and lets the
 * function return.
 */
#include "ui/common/ovmenu.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QWidgetAction>

#include "ui/common/ovcontext.h"
#include "ui/common/ovpaint.h"
#include "ui/common/textroles.h"

namespace ov {

namespace {

// A painted entry; a click reports it.
class MenuRow : public QWidget {
public:
    MenuRow(const OvMenuEntry& entry, std::function<void()> chosen)
        : m_entry(entry), m_chosen(std::move(chosen)) {
        setAccessibleName(entry.label);
        setObjectName(QStringLiteral("menuEntry"));
        setFixedHeight(48);
        setMouseTracking(true);
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
        setEnabled(entry.enabled);
        // The icon takes 20 and a gap of 12; the 40 is 18 at each side and 4 to spare. Text 100
        // wide with an icon asks for 172, and paintEvent then has 172 - 50 - 18 = 104 for it.
        const qreal icon = entry.icon ? 32 : 0;
        setMinimumWidth(int(textWidth(text::label(Qt::black), entry.label) + icon + 40));
    }
    const QString& label() const { return m_entry.label; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const OvColors& c = OvContext::colors();
        if (!isEnabled()) p.setOpacity(0.5);
        if (underMouse() && isEnabled()) p.fillRect(rect(), c.raised);
        // An entry without its own colour leaves this invalid, and the icon and the text then fall
        // back to their separate theme colours.
        const QColor own = m_entry.colour ? m_entry.colour(c) : QColor();
        qreal x = 18;
        if (m_entry.icon) {
            paintOvIcon(p, QRectF(x, (height() - 20) / 2.0, 20, 20), *m_entry.icon,
                        own.isValid() ? own : c.text2);
            x += 32;
        }
        drawTextLine(p, QRectF(x, 0, width() - x - 18, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     text::label(own.isValid() ? own : c.text), m_entry.label);
    }
    // The release decides, so a press dragged off the row chooses nothing.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (isEnabled() && event->button() == Qt::LeftButton &&
            rect().contains(event->position().toPoint()))
            m_chosen();
    }

private:
    OvMenuEntry m_entry;
    std::function<void()> m_chosen;
};

}  // namespace

std::optional<int> chooseFromMenu(QWidget* parent, const QPoint& globalPos,
                                  const QList<OvMenuEntry>& entries) {
    QMenu menu(parent);
    menu.setObjectName(QStringLiteral("ovMenu"));
    const OvColors& c = OvContext::colors();
    menu.setStyleSheet(QStringLiteral("QMenu{background:%1;border:1px solid %2;border-radius:10px;"
                                      "padding:4px;}")
                           .arg(c.higher.name(), c.hairline.name()));
    // Stays empty when the menu is dismissed. The callbacks below refer to this local and to the
    // menu, which both outlive them because exec blocks until the menu closes.
    std::optional<int> chosen;
    for (int i = 0; i < entries.size(); ++i) {
        // The menu owns the action and the action owns its row, so all of them go when the
        // function returns.
        auto* action = new QWidgetAction(&menu);
        action->setText(entries[i].label);
        // The row turns the mouse away by itself; this keeps the action from being triggered.
        action->setEnabled(entries[i].enabled);
        action->setDefaultWidget(new MenuRow(entries[i], [&chosen, &menu, i] {
            chosen = i;
            menu.close();
        }));
        // Enter on a highlighted entry.
        QObject::connect(action, &QAction::triggered, &menu, [&chosen, &menu, i] {
            chosen = i;
            menu.close();
        });
        menu.addAction(action);
    }
    menu.exec(globalPos);
    return chosen;
}

}  // namespace ov
