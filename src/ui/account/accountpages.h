#pragma once

#include <QString>

class QWidget;

namespace ov {

class UiPrefs;

// The sheets and pages the account tab opens, each living in a file of its own. Each opens over
// context's window (a page is pushed on the nearest navigator) and returns at once.
void showLimitsSheet(QWidget* context);
void openStatementScreen(QWidget* context);
void showMarginCalcSheet(QWidget* context);
void openCostReportScreen(QWidget* context);
void openExposureScreen(QWidget* context);
void showOpenDemoSheet(QWidget* context);
void showSoundSheet(QWidget* context);

// The value text of the "Trade sounds" row.
QString soundSummary(const UiPrefs& prefs);

}  // namespace ov
