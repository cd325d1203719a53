#pragma once

// What the painted controls wrote, for tests: while a PaintedTexts is alive, every line drawn
// with drawTextLine is recorded with the text asked for, the text shown (shortened with an
// ellipsis when it did not fit) and the rectangle it was given, in device pixels.

#include <QList>
#include <QRectF>
#include <QString>

namespace ov {

struct PaintedText {
    QString text;
    QString shown;
    QRectF rect;
    bool whole() const { return shown == text; }
};

class PaintedTexts {
public:
    PaintedTexts();
    ~PaintedTexts();
    PaintedTexts(const PaintedTexts&) = delete;
    PaintedTexts& operator=(const PaintedTexts&) = delete;

    const QList<PaintedText>& texts() const { return m_texts; }
    // The lines painted with exactly this text.
    QList<PaintedText> of(const QString& text) const;
    void clear() { m_texts.clear(); }

    // Called by drawTextLine; nothing while no recorder is alive.
    static void record(const QString& text, const QString& shown, const QRectF& rect);

private:
    QList<PaintedText> m_texts;
    PaintedTexts* m_outer;
};

}  // namespace ov
