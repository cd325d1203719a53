#pragma once

#include <QWidget>

#include <functional>
#include <vector>

#include "data/chartview.h"
#include "data/uiprefs.h"
#include "reactive/reactive.h"

class QScrollArea;

namespace ov {

class OvIconButton;
class OvSwitch;
class Segmented;

// The dock and grid choices drawn as they will look on the chart.
class ChartSettingsPreview : public QWidget {
public:
    explicit ChartSettingsPreview(QWidget* parent = nullptr);
    void setView(const ChartView& view);
    // The dock strip's height for a size; the strip's place follows the position.
    static int dockHeight(const QString& size);
    QRectF dockRect() const;  // empty with the dock off
    QRectF plotRect() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ChartView m_view;
};

// "Chart settings": the trade dock's size and place, hiding it while drawing, the grid and the
// crosshair, each change saved at once.
class ChartSettingsScreen : public QWidget {
    Q_OBJECT
public:
    explicit ChartSettingsScreen(Scope& scope, QWidget* parent = nullptr);

    Segmented* sizeChoice() const { return m_size; }
    Segmented* positionChoice() const { return m_position; }
    Segmented* crosshairChoice() const { return m_crosshair; }
    OvSwitch* hideSwitch() const { return m_hide; }
    OvSwitch* gridSwitch() const { return m_grid; }
    ChartSettingsPreview* preview() const { return m_preview; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();
    // Saves the changed fields into the account's view, every other one kept.
    void put(const ChartView::Change& change);

    Scope& m_scope;
    Subscription m_sub;
    ChartView m_view;
    OvIconButton* m_back = nullptr;
    ChartSettingsPreview* m_preview = nullptr;
    Segmented* m_size = nullptr;
    Segmented* m_position = nullptr;
    Segmented* m_crosshair = nullptr;
    OvSwitch* m_hide = nullptr;
    OvSwitch* m_grid = nullptr;
};

// Pushes the chart settings page onto the navigator holding context.
void showChartSettings(QWidget* context);

}  // namespace ov
