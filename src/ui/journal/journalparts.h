#pragma once

// What the journal's screens share among themselves: drawn icons, text areas, wrapping chip rows
// and the views of the home's four tabs.

#include <QColor>
#include <QLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <optional>

#include "core/theme/ovcolors.h"
#include "reactive/reactive.h"
#include "state/journal/journal.h"
#include "ui/common/oviconbutton.h"
#include "ui/common/ovtappable.h"
#include "ui/common/screentext.h"
#include "ui/common/statepane.h"

class QPainter;
class QScrollArea;

namespace ov {

// A light haptic tap after a journal write, through the platform's touch feedback.
void journalHapticLight();

// An icon button in the journal's colours: its stars amber when set, muted when not.
class JournalIconButton : public OvIconButton {
public:
    JournalIconButton(OvIcon icon, const QString& tooltip, std::function<void()> onTap,
                      QWidget* parent = nullptr);

protected:
    void paintIcon(QPainter& painter, const QRectF& box, const OvColors& c) override;
};

// A text-only button in a colour of the theme.
class ColourTextButton : public OvTappable {
public:
    using ColourFn = std::function<QColor(const OvColors&)>;
    ColourTextButton(const QString& label, ColourFn colour, std::function<void()> onTap,
                     QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ColourFn m_colour;
};

// A multi-line text field in the look of the single-line ones, between minLines and maxLines
// high, with a placeholder.
class TextArea : public QWidget {
    Q_OBJECT
public:
    TextArea(const QString& placeholder, int minLines, int maxLines, QWidget* parent = nullptr);
    QPlainTextEdit* edit() const { return m_edit; }
    QString text() const { return m_edit->toPlainText(); }
    void setText(const QString& text) { m_edit->setPlainText(text); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyTheme();
    void fit();
    QPlainTextEdit* m_edit;
    int m_minLines;
    int m_maxLines;
};

// Children laid out left to right, wrapping onto new rows, `gap` apart both ways.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget* parent, int gap);
    ~FlowLayout() override;
    void addItem(QLayoutItem* item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;
    Qt::Orientations expandingDirections() const override { return {}; }

private:
    int place(const QRect& rect, bool apply) const;
    QList<QLayoutItem*> m_items;
    int m_gap;
};

// A page that scrolls vertically, already in its scroll area: show `scroll`, fill `column`.
struct ScrollPage {
    QScrollArea* scroll;
    QWidget* page;
    QVBoxLayout* column;
};
ScrollPage scrollPage(const QMargins& margins, int spacing);

// The signed colour of a figure: up above 0, down below, text otherwise.
QColor signColour(const OvColors& c, int sign);

// The home's four tabs. The period is in whole days.
QWidget* makeJournalDashboard(Scope& scope, int days);
QWidget* makeJournalTrades(Scope& scope, int days);
QWidget* makeJournalCalendar(Scope& scope);
QWidget* makeJournalReports(Scope& scope, int days);
// The account form shown without a journal session.
QWidget* makeJournalAuth(Scope& scope);
// The profile sheet with the linked trading accounts.
void showJournalProfile(QWidget* context, Scope& scope);

}  // namespace ov
