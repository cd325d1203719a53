#pragma once

#include <QString>

#include <functional>

#include "data/account.h"
#include "ui/common/ovtappable.h"

namespace ov {

// The boxes of the order controls: the kind menu, the minus and plus of a volume, the volume
// with its caption, and an on/off toggle. 44 high, on the raised colour.
class TradeBox : public OvTappable {
public:
    enum class Look { menu, minus, plus, value, toggle };
    enum class Tone { plain, up, down };

    TradeBox(Look look, std::function<void()> onTap, QWidget* parent = nullptr);
    void setTexts(const QString& text, const QString& caption = QString());
    void setTone(Tone tone);
    void setBoxHeight(int height);
    const QString& text() const { return m_text; }
    const QString& caption() const { return m_caption; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Look m_look;
    Tone m_tone = Tone::plain;
    QString m_text;
    QString m_caption;
    int m_height = 44;
};

// A Buy or Sell button: tinted with its side's colour, the word above the price it trades at,
// aligned to the button's outer edge (or centred). Disabled at half opacity.
class SideButton : public OvTappable {
public:
    SideButton(Side side, std::function<void()> onTap, QWidget* parent = nullptr);
    void setSide(Side side);
    Side side() const { return m_side; }
    void setTexts(const QString& word, const QString& line);
    const QString& word() const { return m_word; }
    const QString& line() const { return m_line; }
    void setAlignRight(bool right);
    void setCentered(bool centred);
    void setBoxHeight(int height);
    // The tint's opacity (0.12 in the ticket, 0.14 in the dock) and whether a border is drawn.
    void setTint(qreal opacity, bool border);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    Side m_side;
    QString m_word;
    QString m_line;
    bool m_right = false;
    bool m_centred = false;
    int m_height = 56;
    qreal m_tint = 0.12;
    bool m_border = true;
};

}  // namespace ov
