#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

#include <functional>

class QAbstractButton;

namespace ov {

class Segment;

// A row of equal segments, one selected. A tap (or Space/Enter on a focused segment) calls
// onChanged with the segment's position and changes nothing by itself: the caller sets the new
// index. An index outside the options selects none. Left and Right move the focus between
// segments.
class Segmented : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSegmentHeight = 36;
    static constexpr int kInset = 3;

    Segmented(const QStringList& options, int index, std::function<void(int)> onChanged = {},
              QWidget* parent = nullptr);

    void setOptions(const QStringList& options);
    const QStringList& options() const { return m_options; }
    void setIndex(int index);
    int index() const { return m_index; }
    void setOnChanged(std::function<void(int)> onChanged) { m_onChanged = std::move(onChanged); }

    int count() const { return int(m_segments.size()); }
    // The segment at a position (an accessibility button with its selected state).
    QAbstractButton* segment(int position) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void tapped(int position);

    QStringList m_options;
    int m_index;
    std::function<void(int)> m_onChanged;
    QList<Segment*> m_segments;
};

}  // namespace ov
