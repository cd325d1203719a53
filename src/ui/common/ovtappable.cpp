/*
 * Gives a button one path for being activated and describes it to assistive technology. Mouse
 * clicks, keys and accessibility presses end in the button's clicked signal, which runs the tap
 * callback. The control also remembers whether its focus came from the keyboard, and a mouse press
 * clears that.
 */
#include "ui/common/ovtappable.h"

#include <QAccessibleWidget>
#include <QKeyEvent>

#include "ui/common/ovcontext.h"

namespace ov {

namespace {

// Every tappable control is read out as a button; a selectable one (chip, segment, swatch,
// card) as a button with its selected state, not as a check box.
class TappableAccessible : public QAccessibleWidget {
public:
    explicit TappableAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Button) {}

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        const auto* b = static_cast<const QAbstractButton*>(widget());
        s.checkable = b->isCheckable();
        s.checked = b->isChecked();
        s.pressed = b->isDown();
        return s;
    }
    QString text(QAccessible::Text t) const override {
        QString s = QAccessibleWidget::text(t);
        // An explicit accessible name wins; the button's own text is used only when there is none.
        if (t == QAccessible::Name && s.isEmpty())
            s = static_cast<const QAbstractButton*>(widget())->text();
        return s;
    }
    // Offers just the press action, also for a checkable control, to match its role as a button.
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction() && widget()->isEnabled())
            static_cast<QAbstractButton*>(widget())->click();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

// Qt asks with the class name and then with those of its base classes, so derived controls are
// matched through this one name. Returning null leaves other objects to the remaining factories.
QAccessibleInterface* tappableFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("ov::OvTappable") && object && object->isWidgetType())
        return new TappableAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

}  // namespace

OvTappable::OvTappable(bool reportsSelection, QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setCheckable(reportsSelection);
    // The static's initialiser runs once, so the factory is installed with the first control and
    // not again for later ones.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(tappableFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    connect(this, &QAbstractButton::clicked, this, [this] { tap(); });
    repaintOnThemeChange(this);
}

void OvTappable::setSelected(bool selected) {
    // Changing the checked state from code does not emit clicked, so the tap callback does not
    // run. On a control that is not checkable this has no effect.
    setChecked(selected);
    update();
}

void OvTappable::tap() {
    if (!m_onTap) return;
    // The callback may rebuild or delete this control: run a copy.
    const auto action = m_onTap;
    action();
}

void OvTappable::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Holding the key down activates once; the repeats are swallowed here. Space is left to
        // the base class.
        if (!event->isAutoRepeat()) click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void OvTappable::focusInEvent(QFocusEvent* event) {
    m_keyboardFocus = event->reason() == Qt::TabFocusReason ||
                      event->reason() == Qt::BacktabFocusReason ||
                      event->reason() == Qt::ShortcutFocusReason;
    QAbstractButton::focusInEvent(event);
}

void OvTappable::mousePressEvent(QMouseEvent* event) {
    // A press on a control that already has the focus brings no new focus event, so the flag has
    // to be cleared here as well.
    m_keyboardFocus = false;
    QAbstractButton::mousePressEvent(event);
}

}  // namespace ov
