#pragma once

#include <QDateTime>
#include <QImage>
#include <QString>

#include <memory>

#include "core/theme/ovcolors.h"
#include "platform/photolibrary.h"
#include "reactive/reactive.h"

namespace ov {

class ChartTab;

// Where saved chart pictures go: the desktop's pictures folder unless a test puts another.
inline const Provider<std::shared_ptr<PhotoLibrary>> photoLibraryProvider{
    "photoLibraryProvider",
    [](Ref) -> std::shared_ptr<PhotoLibrary> { return std::make_shared<PicturesFolderLibrary>(); }};

inline constexpr int kPictureBand = 120;      // caption band under the chart, in image pixels
inline constexpr double kPictureScale = 3.0;  // image pixels per logical pixel

inline const QString kPhotoAccessText =
    QStringLiteral("Allow photo access for OrvaneTrader in Settings to save charts");
inline const QString kPictureSavedText = QStringLiteral("Chart saved to Photos");
inline const QString kShowInFolderText = QStringLiteral("Show in folder");

// "Chart saved to " and the folder holding `file`, the home folder written "~".
QString pictureSavedText(const QString& file);

// "EURUSD · 15m · 2025-03-07 09:05 · Broker": an empty symbol reads "Chart", an empty broker
// "OrvaneTrader".
QString chartCaption(const QString& symbol, const QString& timeframe, const QDateTime& localNow,
                     const QString& broker);
// "OrvaneTrader-" + symbol (or "chart") + "-" + milliseconds since the epoch.
QString chartPictureName(const QString& symbol, qint64 msSinceEpoch);
// The capture over a band of 120 pixels holding the caption, cut with "…" to the width less 96.
QImage composeChartPicture(const QImage& capture, const QString& caption, const OvColors& colors);

// Captures the chart as drawn, captions it and adds it to the photo library; every outcome
// ends in a toast while the chart is still shown, a saved file's with a way to its folder.
// Nothing unless the chart shows bars it has painted.
void saveChartPicture(ChartTab* chart);

}  // namespace ov
