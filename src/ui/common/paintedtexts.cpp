/*
 * Keeps the live recorders as a stack behind one global pointer, so the newest gets each line.
 */
#include "ui/common/paintedtexts.h"

namespace ov {

namespace {

PaintedTexts* g_recorder = nullptr;

}  // namespace

PaintedTexts::PaintedTexts() : m_outer(g_recorder) {
    g_recorder = this;
}

// Recorders must die in reverse order of creation, or g_recorder is left pointing at a dead one.
PaintedTexts::~PaintedTexts() {
    g_recorder = m_outer;
}

QList<PaintedText> PaintedTexts::of(const QString& text) const {
    QList<PaintedText> out;
    for (const PaintedText& t : m_texts)
        if (t.text == text) out << t;
    return out;
}

void PaintedTexts::record(const QString& text, const QString& shown, const QRectF& rect) {
    if (g_recorder) g_recorder->m_texts.append({text, shown, rect});
}

}  // namespace ov
