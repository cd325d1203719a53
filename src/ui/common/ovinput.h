#pragma once

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

class QLineEdit;

namespace ov {

class Caret;
class OvLabel;

struct OvInputOptions {
    QString hint;               // shown in the empty field, muted, size 15
    QString label;              // above the text, secondary text, size 14
    QWidget* prefix = nullptr;  // a view at the start of the field (taken over)
    QWidget* suffix = nullptr;  // a view at the end of the field (taken over)
};

// The decoration of every text field: a box on the surface colour with 14 of inner space and
// corners rounded 12, outlined 1 wide in the hairline colour, in the accent colour while the
// field has the focus. The field's text is size 15 in the text colour with an accent caret.
class OvInput : public QWidget {
    Q_OBJECT
public:
    static constexpr int kInset = 14;
    static constexpr qreal kRadius = 12;

    // Takes over the field (and the prefix and suffix).
    explicit OvInput(QLineEdit* field, const OvInputOptions& options = {},
                     QWidget* parent = nullptr);

    QLineEdit* field() const { return m_field; }
    QColor outlineColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void applyTheme();

    QLineEdit* m_field;
    OvLabel* m_label = nullptr;
    Caret* m_caret = nullptr;
};

// Decorates a text field; the result holds the field and is what the caller lays out.
OvInput* ovInput(QLineEdit* field, const OvInputOptions& options = {});

}  // namespace ov
