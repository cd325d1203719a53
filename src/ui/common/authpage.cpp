/*
 * Builds the frame the sign-in pages sit in and the small widgets they share. buildAuthPage()
 * stacks an optional bar over a scroll area, and the scroll area holds a CentredColumn that places
 * the real column by hand instead of through a layout. Callers fill the returned layout. Each
 * change of content then reaches CentredColumn as a layout request, which makes it measure and
 * place the column again. The other functions keep no state: they create labels and pills under
 * the given parent, or set up widgets the caller already has.
 */
#include "ui/common/authpage.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

#include "ui/common/metrics.h"
#include "ui/common/ovcontext.h"
#include "ui/common/oviconbutton.h"
#include "ui/common/pill.h"
#include "ui/common/textroles.h"

namespace ov {

namespace {

// Holds the column centred at its full width up to kAuthColumnWidth, as tall as the column
// wants at that width, so that the scroll area scrolls it when the window is short.
class CentredColumn : public QWidget {
public:
    // The height depends on the width because text in the column may wrap, and the size policy has
    // to say so for a parent to ask heightForWidth().
    CentredColumn() {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    // The column must already be a child of this widget, since only its geometry is set here.
    void setColumn(QWidget* column) {
        m_column = column;
        place();
    }

    bool hasHeightForWidth() const override { return true; }
    // Widths above the limit give the same height: at 800 the column is still measured at 520.
    int heightForWidth(int width) const override { return columnHeight(columnWidth(width)); }
    QSize sizeHint() const override {
        const int w = m_column ? std::min(kAuthColumnWidth, m_column->sizeHint().width()) : 0;
        return QSize(w, heightForWidth(w));
    }
    // Without a column the size is invalid, which Qt takes as no minimum.
    QSize minimumSizeHint() const override {
        return m_column ? m_column->minimumSizeHint() : QSize();
    }

protected:
    bool event(QEvent* event) override {
        // The column's content changed its size: take the new height.
        if (event->type() == QEvent::LayoutRequest) {
            // updateGeometry() lets the scroll area fit this widget again. place() is still
            // needed, because no resize event comes when the outer size stays the same.
            updateGeometry();
            place();
        }
        return QWidget::event(event);
    }
    void resizeEvent(QResizeEvent*) override { place(); }

private:
    static int columnWidth(int width) { return std::min(width, kAuthColumnWidth); }
    // Prefers the height for the given width and falls back on the size hint, but never goes below
    // the column's minimum height.
    int columnHeight(int width) const {
        if (!m_column) return 0;
        const int wanted = m_column->hasHeightForWidth() ? m_column->heightForWidth(width)
                                                         : m_column->sizeHint().height();
        return std::max(wanted, m_column->minimumSizeHint().height());
    }
    void place() {
        if (!m_column) return;
        const int w = columnWidth(width());
        // At a width of 800 the column is 520 wide and starts at 140; at 400 it fills the width
        // from 0.
        m_column->setGeometry((width() - w) / 2, 0, w, columnHeight(w));
    }

    QWidget* m_column = nullptr;
};

}  // namespace

// An empty `onBack` leaves the bar out. The page must not have a layout yet, as the outer one is
// installed on it here.
QVBoxLayout* buildAuthPage(QWidget* page, std::function<void()> onBack) {
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    if (onBack) {
        auto* bar = new QWidget(page);
        bar->setObjectName(QStringLiteral("appBar"));
        bar->setFixedHeight(52);
        auto* row = new QHBoxLayout(bar);
        row->setContentsMargins(8, 8, 8, 8);
        auto* back = new OvIconButton(OvIcon::back, QStringLiteral("Back"), std::move(onBack), bar);
        back->setObjectName(QStringLiteral("appBarBack"));
        back->setColour([](const OvColors& c) { return c.text; });
        row->addWidget(back);
        row->addStretch(1);
        outer->addWidget(bar);
    }

    auto* scroll = new QScrollArea(page);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, so with the horizontal bar off the column narrows
    // with the window and only its height scrolls.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);

    auto* content = new CentredColumn;
    auto* column = new QWidget(content);
    column->setObjectName(QStringLiteral("authColumn"));
    content->setColumn(column);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(kSheetSide, onBack ? 4 : 32, kSheetSide, 28);
    layout->setSpacing(0);

    scroll->setWidget(content);
    // setWidget turns the content's fill on; the page paints the background.
    content->setAutoFillBackground(false);
    outer->addWidget(scroll, 1);
    return layout;
}

// Call it from the page's paintEvent(), the only place where a widget may be painted on.
void paintAuthBackground(QWidget* page) {
    QPainter painter(page);
    painter.fillRect(page->rect(), OvContext::colors().background);
}

OvLabel* wrappedLabel(const QString& text, OvLabel::Style style, QWidget* parent) {
    auto* label = new OvLabel(text, std::move(style), parent);
    label->setWordWrap(true);
    return label;
}

OvLabel* secondLine(const QString& text, const QString& name, QWidget* parent) {
    auto* line = new OvLabel(
        text, [](const OvColors& c) { return text::note(c.text2); }, parent);
    line->setObjectName(name);
    // Ignoring the width hint keeps a long text from widening the page or its row.
    line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    return line;
}

// The layout comes back without an owner, so the caller has to add it to a layout of `parent`, the
// widget that owns the labels.
QVBoxLayout* serverLines(const ServerInfo& server, const QString& nameLabel,
                         const QString& brokerLabel, QWidget* parent) {
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    auto* name = new OvLabel(
        server.name, [](const OvColors& c) { return text::rowStrong(c.text); }, parent);
    name->setObjectName(nameLabel);
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    lines->addWidget(name);
    if (!server.broker.isEmpty()) lines->addWidget(secondLine(server.broker, brokerLabel, parent));
    return lines;
}

void hidePassword(QLineEdit* field, OvIconButton* eye, bool hidden) {
    // The echo mode goes first because QLineEdit adjusts the input method hints itself when it
    // changes, and would drop the sensitive ones for Normal.
    field->setEchoMode(hidden ? QLineEdit::Password : QLineEdit::Normal);
    // Marked sensitive either way, so input methods neither learn nor suggest it.
    field->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                               Qt::ImhNoAutoUppercase | (hidden ? Qt::ImhHiddenText : Qt::ImhNone));
    // Icon and tip show what a press will do, not the present state.
    eye->setIcon(hidden ? OvIcon::eye : OvIcon::eyeOff);
    eye->setTip(hidden ? QStringLiteral("Show password") : QStringLiteral("Hide password"));
}

Pill* kindPill(bool demo, QWidget* parent) {
    if (demo)
        return new Pill(
            QStringLiteral("DEMO"),
            [](const OvColors& c) {
                return Pill::Colours{c.onWarning, c.warning};
            },
            parent);
    return new Pill(
        QStringLiteral("LIVE"),
        [](const OvColors& c) {
            return Pill::Colours{c.accentText, c.accentSoft};
        },
        parent);
}

QString nameInitial(const QString& name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) return QStringLiteral("O");
    // A character outside the basic plane takes two UTF-16 units, and cutting it after one would
    // leave half a character. " anna" gives "A".
    const int length = trimmed.at(0).isHighSurrogate() && trimmed.size() > 1 ? 2 : 1;
    return trimmed.left(length).toUpper();
}

}  // namespace ov
