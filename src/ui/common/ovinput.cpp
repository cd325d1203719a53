/*
 * Wraps a line edit in a painted box with an optional label, prefix and suffix, and replaces the
 * stock caret with one in the accent colour. The field keeps handling text and keys; the box
 * listens to its events through an event filter, and uses them to repaint the outline and restart
 * the caret. The caret is a child widget laid over the whole field, which asks the field where its
 * cursor is each time it paints. Colours are applied at construction and again on each theme
 * change.
 */
#include "ui/common/ovinput.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/common/ovcontext.h"
#include "ui/common/ovlabel.h"
#include "ui/common/ovpaint.h"
#include "ui/common/textroles.h"

namespace ov {

namespace {

// QLineEdit's fixed inner margin before its text.
constexpr int kFieldTextIndent = 2;

// The stock caret is drawn in the text colour; this style hides it so that an accent caret
// can be drawn over the field instead.
class NoCaretStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        // A width of 0 makes the field draw no caret, while its cursor position can still be
        // queried by Caret.
        if (metric == PM_TextCursorWidth) return 0;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

// One style serves all the fields, since setStyle takes no ownership; the application owns it. The
// QPointer turns null when the application deletes the style, so a later call makes a new one. The
// base is a fresh style created by name because a proxy style takes over its base, which must not
// be the application's own.
QStyle* noCaretStyle() {
    static QPointer<QStyle> style;
    if (!style) {
        style = new NoCaretStyle(QStyleFactory::create(QApplication::style()->name()));
        style->setParent(qApp);
    }
    return style;
}

}  // namespace

// Paints a blinking accent caret where the field's own caret would be.
class Caret : public QWidget {
public:
    explicit Caret(QLineEdit* field) : QWidget(field), m_field(field) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // The flash time covers on and off together, so each phase lasts half of it: 1000 gives
        // 500, while 400 is held at 250.
        m_blink.setInterval(std::max(250, QApplication::cursorFlashTime() / 2));
        connect(&m_blink, &QTimer::timeout, this, [this] {
            m_on = !m_on;
            update();
        });
        auto restart = [this] { restartBlink(); };
        connect(field, &QLineEdit::cursorPositionChanged, this, restart);
        connect(field, &QLineEdit::textChanged, this, restart);
    }

    // Shows the caret at once and starts a full phase from now, so it stays visible while the user
    // types or moves it. It also refits the overlay to the field, which no layout does, and stops
    // the timer when the field has no focus.
    void restartBlink() {
        setGeometry(m_field->rect());
        raise();
        m_on = true;
        if (m_field->hasFocus())
            m_blink.start();
        else
            m_blink.stop();
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!m_on || !m_field->hasFocus() || m_field->isReadOnly()) return;
        const QRect r = m_field->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        if (!r.isValid()) return;
        QPainter painter(this);
        // The field reports the caret 5 pixels into a box around it.
        painter.fillRect(QRect(r.left() + 5, r.top(), 1, r.height() - 1),
                         OvContext::colors().accent);
    }

private:
    QLineEdit* m_field;
    QTimer m_blink;
    bool m_on = true;
};

OvInput::OvInput(QLineEdit* field, const OvInputOptions& options, QWidget* parent)
    : QWidget(parent), m_field(field) {
    field->setParent(this);
    field->setFrame(false);
    field->setPlaceholderText(options.hint);
    field->setStyle(noCaretStyle());
    // The filter reaches through m_caret, so the caret is made right after it, before the layout
    // below can resize the field.
    field->installEventFilter(this);
    m_caret = new Caret(field);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kInset, kInset, kInset, kInset);
    column->setSpacing(6);
    if (!options.label.isEmpty()) {
        m_label = new OvLabel(
            options.label, [](const OvColors& c) { return text::label(c.text2); }, this);
        // The field draws its text 2 in from its edge; the label starts where the text does.
        auto* labelRow = new QHBoxLayout;
        // With a prefix the row starts with that widget, so the label lines up with its edge at 0
        // instead.
        labelRow->setContentsMargins(options.prefix ? 0 : kFieldTextIndent, 0, 0, 0);
        labelRow->addWidget(m_label);
        column->addLayout(labelRow);
    }
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    if (options.prefix) row->addWidget(options.prefix);
    row->addWidget(field, 1);
    if (options.suffix) row->addWidget(options.suffix);
    column->addLayout(row);
    // Giving the box the focus, from code or by a label's buddy, lands in the field.
    setFocusProxy(field);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    applyTheme();
    connect(&OvContext::instance(), &OvContext::themeChanged, this, [this] { applyTheme(); });
}

// The style sheet is text with the colours written into it, so it has to be built again for each
// theme. HexArgb keeps the alpha of a translucent colour, which the default name() would drop.
void OvInput::applyTheme() {
    const OvColors& c = OvContext::colors();
    const OvText typed = text::row(c.text);
    m_field->setFont(typed.font);
    QPalette palette = m_field->palette();
    palette.setColor(QPalette::PlaceholderText, c.muted);
    palette.setColor(QPalette::Text, c.text);
    m_field->setPalette(palette);
    // The box is ours: the field itself draws no frame and no fill. Hidden text shows as "•".
    m_field->setStyleSheet(
        QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0;"
                       " color: %1; selection-background-color: %2; selection-color: %3;"
                       " lineedit-password-character: 8226; }")
            .arg(c.text.name(QColor::HexArgb), c.accent.name(QColor::HexArgb),
                 c.onAccent.name(QColor::HexArgb)));
    update();
}

QColor OvInput::outlineColor() const {
    const OvColors& c = OvContext::colors();
    return m_field->hasFocus() ? c.accent : c.hairline;
}

void OvInput::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintBox(painter, rect(), kRadius, OvContext::colors().surface, outlineColor());
}

// Only watches: the base call returns false, so the field still handles the event itself. The box
// repaints because its outline depends on the field's focus.
bool OvInput::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_field) {
        switch (event->type()) {
            case QEvent::FocusIn:
            case QEvent::FocusOut:
            case QEvent::Resize:
            case QEvent::EnabledChange:
                m_caret->restartBlink();
                update();
                break;
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// A press anywhere in the box puts the caret in the field.
void OvInput::mousePressEvent(QMouseEvent* event) {
    m_field->setFocus(Qt::MouseFocusReason);
    QWidget::mousePressEvent(event);
}

// The box is made without a parent, so it is the caller's until a layout or a parent takes it.
OvInput* ovInput(QLineEdit* field, const OvInputOptions& options) {
    return new OvInput(field, options);
}

}  // namespace ov
