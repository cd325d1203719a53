#pragma once

// The floating panels of drawing mode: the tool banner while a tool is armed and the selection
// bar of the selected drawing.

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "chart/drawing.h"

namespace ov {

class ChartIconBtn;
class KeepToggle;
class OvLabel;
class OvTappable;
class ToolMark;

// The armed tool's icon and hint, the keep-drawing toggle and "Cancel", on a fully rounded
// translucent panel.
class ToolBanner : public QWidget {
public:
    static constexpr int kHeight = 44;

    ToolBanner(std::function<void()> onKeepDrawing, std::function<void()> onCancel,
               QWidget* parent = nullptr);

    // placed: the anchors fixed so far.
    void setState(DrawTool tool, int placed, bool keepDrawing);
    DrawTool tool() const { return m_tool; }
    QString hint() const;
    OvTappable* keepToggle() const;
    OvTappable* cancelButton() const { return m_cancel; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DrawTool m_tool = DrawTool::trendline;
    ToolMark* m_icon = nullptr;
    OvLabel* m_hint = nullptr;
    KeepToggle* m_keep = nullptr;
    OvTappable* m_cancel = nullptr;
};

// The hint the banner shows: the channel's second step, else the tool's own.
QString toolBannerHint(DrawTool tool, int placed);

// The selected drawing's name (or risk/reward figures) with "Edit note" (unlocked text only),
// "Delete drawing" and "Done".
class SelectionBar : public QWidget {
public:
    static constexpr int kHeight = 44;

    SelectionBar(std::function<void()> onEditNote, std::function<void()> onDelete,
                 std::function<void()> onDone, QWidget* parent = nullptr);

    void setDrawing(const Drawing& drawing);
    QString text() const;
    ChartIconBtn* editButton() const { return m_edit; }
    ChartIconBtn* deleteButton() const { return m_delete; }
    ChartIconBtn* doneButton() const { return m_done; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    OvLabel* m_label = nullptr;
    ChartIconBtn* m_edit = nullptr;
    ChartIconBtn* m_delete = nullptr;
    ChartIconBtn* m_done = nullptr;
};

}  // namespace ov
