#pragma once

// The drawing tools sheet (the ten tools and the drawings stored on a symbol) and the note
// sheet of a text drawing.

#include <QString>
#include <QStringList>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <vector>

#include "chart/drawing.h"
#include "reactive/reactive.h"

class QLineEdit;
class QPainter;
class QVBoxLayout;

namespace ov {

class OvButton;
class OvLabel;
class SectionLabel;

// Each tool's icon, the same in the tools sheet, its list and the tool banner.
void paintDrawToolIcon(QPainter& painter, const QRectF& box, DrawTool tool, const QColor& colour);

// A stored drawing's line in the tools sheet: "Long 1.08520 · 2.00R", the note in quotation
// marks, or "Trend line · 1.08520".
QString drawingRowText(const Drawing& drawing, int digits);
// What the selection bar calls a drawing: "Short · 1.50R" or the tool's name.
QString selectionText(const Drawing& drawing);

class DrawSheet : public QWidget {
    Q_OBJECT
public:
    // onPick closes the sheet and arms the tool.
    DrawSheet(Scope& scope, QString symbol, int digits, std::function<void(DrawTool)> onPick,
              QWidget* parent = nullptr);

    QWidget* tile(DrawTool tool) const;
    // The list's rows as shown, in stored order; empty when "No drawings yet." shows.
    QStringList rowTexts() const;
    QString caption() const;
    OvButton* removeAllButton() const { return m_removeAll; }

    // All of it, header included; the sheet caps it and the column scrolls.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override { return QSize(480, heightForWidth(480)); }

    // The row actions: delete one at once; remove all after the question.
    void remove(const QString& id);
    QCoro::Task<> removeAll();

private:
    void follow();
    // Changes the symbol's drawings in the account's map as it stands when the change applies.
    void store(DrawingsChange change);

    Scope& m_scope;
    QString m_symbol;
    int m_digits;
    std::vector<Subscription> m_subs;
    std::vector<Drawing> m_drawings;
    std::vector<QWidget*> m_tiles;
    QWidget* m_header = nullptr;
    QWidget* m_body = nullptr;
    SectionLabel* m_caption = nullptr;
    OvLabel* m_empty = nullptr;
    QWidget* m_card = nullptr;
    QVBoxLayout* m_rows = nullptr;
    OvButton* m_removeAll = nullptr;
};

// Opens the tools sheet for a symbol over context's window; nothing outside the app's scope.
void showDrawSheet(QWidget* context, const QString& symbol, int digits,
                   std::function<void(DrawTool)> onPick);

// The note of a text drawing: at most 60 characters, saved as typed.
class DrawingNoteSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxLength = 60;

    DrawingNoteSheet(const QString& text, std::function<void(const QString&)> onSave,
                     QWidget* parent = nullptr);
    QLineEdit* field() const { return m_field; }
    QString counterText() const;
    void save();

private:
    QLineEdit* m_field = nullptr;
    OvLabel* m_counter = nullptr;
    std::function<void(const QString&)> m_onSave;
};

// Asks for a note in the note sheet: the text as typed, or nothing when the sheet was
// dismissed.
QCoro::Task<std::optional<QString>> askDrawingNote(QWidget* context, QString text);

}  // namespace ov
