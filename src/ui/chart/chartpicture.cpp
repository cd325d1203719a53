/*
 * Draws the visible chart into an image, adds a caption band, encodes the result as PNG and stores
 * it through the photo library. saveChartPicture finishes the checks, the drawing and the encoding
 * itself, so the picture shows the chart as it stood at the call. Asking for access and storing
 * may take time and run in the coroutine save, which holds the tab weakly because it can be closed
 * meanwhile.
 */
#include "ui/chart/chartpicture.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QPointer>

#include <exception>

#include "core/theme/ovtext.h"
#include "data/account.h"
#include "data/timeframe.h"
#include "platform/haptics.h"
#include "state/live.h"
#include "state/prefs.h"
#include "ui/chart/chartsurface.h"
#include "ui/chart/charttab.h"
#include "ui/common/ovcontext.h"
#include "ui/common/scopeof.h"
#include "ui/common/toast.h"
#include "ui/common/urlopening.h"

namespace ov {

// The time is printed as it comes, with no conversion here, so the caller passes local time.
QString chartCaption(const QString& symbol, const QString& timeframe, const QDateTime& localNow,
                     const QString& broker) {
    const QString dot = QStringLiteral(" · ");
    return (symbol.isEmpty() ? QStringLiteral("Chart") : symbol) + dot + tfShort(timeframe) + dot +
           localNow.toString(QStringLiteral("yyyy-MM-dd HH:mm")) + dot +
           (broker.isEmpty() ? QStringLiteral("OrvaneTrader") : broker);
}

QString chartPictureName(const QString& symbol, qint64 msSinceEpoch) {
    return QStringLiteral("OrvaneTrader-") + (symbol.isEmpty() ? QStringLiteral("chart") : symbol) +
           QLatin1Char('-') + QString::number(msSinceEpoch);
}

QImage composeChartPicture(const QImage& capture, const QString& caption, const OvColors& colors) {
    const int w = capture.width();
    const int h = capture.height();
    // With a band of 120, a capture of 1200 by 900 pixels gives a picture of 1200 by 1020.
    QImage out(w, h + kPictureBand, QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(1);
    out.fill(colors.background);
    QPainter p(&out);
    QImage chart = capture;
    // The capture arrives with a ratio of 3 and would be drawn at a third of its size. Changing
    // the ratio on a copy leaves the caller's image as it was.
    chart.setDevicePixelRatio(1);
    p.drawImage(0, 0, chart);
    p.fillRect(QRect(0, h, w, kPictureBand), colors.surface);
    QFont font = ov(colors.text2, 39, 600).font;
    font.setPixelSize(39);
    p.setFont(font);
    p.setPen(colors.text2);
    const QFontMetricsF fm(font);
    // The 96 is a margin of 48 pixels on each side. The lower bound of 0 keeps the width from
    // going negative on a narrow capture.
    const QString line = fm.elidedText(caption, Qt::ElideRight, std::max(0, w - 96));
    const qreal top = h + (kPictureBand - fm.height()) / 2;
    p.drawText(QRectF(48, top, w - 96, fm.height()), Qt::AlignLeft | Qt::AlignVCenter, line);
    return out;
}

QString pictureSavedText(const QString& file) {
    QString folder = QFileInfo(file).absolutePath();
    const QString home = QDir::homePath();
    // The slash in the prefix test keeps a sibling such as /home/user2 from matching /home/user,
    // while /home/user/Pictures becomes ~/Pictures.
    if (!home.isEmpty() && home != QLatin1String("/") &&
        (folder == home || folder.startsWith(home + QLatin1Char('/'))))
        folder = QLatin1Char('~') + folder.mid(home.size());
    return QStringLiteral("Chart saved to ") + QDir::toNativeSeparators(folder);
}

namespace {

// The arguments are taken by value because the coroutine can outlive the call, and references
// would then dangle.
QCoro::Task<> save(QPointer<ChartTab> chart, std::shared_ptr<PhotoLibrary> library,
                   std::shared_ptr<UrlOpener> opener, QByteArray png, QString name) {
    const auto tell = [chart](const QString& text, bool error) {
        if (chart) toast(chart, text, error);
    };
    QString file;
    try {
        // Access is requested just when the library does not already allow adding.
        bool may = co_await library->mayAdd();
        if (!may) may = co_await library->requestAccess();
        if (!may) {
            tell(kPhotoAccessText, true);
            co_return;
        }
        file = co_await library->addImage(std::move(png), std::move(name));
    } catch (const std::exception& e) {
        tell(QStringLiteral("Could not save the chart: ") + QString::fromUtf8(e.what()), true);
        co_return;
    }
    // The tab may have been destroyed during the awaits, which leaves the QPointer null.
    if (!chart) co_return;
    // An empty path means there is no folder to offer, so the toast goes without the button.
    if (file.isEmpty()) {
        tell(kPictureSavedText, false);
        co_return;
    }
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(file).absolutePath());
    toast(chart, pictureSavedText(file), kShowInFolderText,
          [opener, folder] { opener->open(folder); });
}

}  // namespace

void saveChartPicture(ChartTab* chart) {
    Scope* scope = findScope(chart);
    auto* surface = reinterpret_cast<QWidget*>(chart->surface());
    // The geometry of the last paint outlives bars that failed or came back empty.
    if (!scope || !surface || !surface->isVisible() || surface->size().isEmpty() ||
        !chart->viewState().geom.valid || chart->scene().bars != ChartScene::Bars::ready)
        return;
    haptics().impactLight();

    const OvColors colors = OvContext::colors();
    QImage capture((QSizeF(surface->size()) * kPictureScale).toSize(),
                   QImage::Format_ARGB32_Premultiplied);
    // With the ratio set before rendering, the widget paints in logical coordinates and still
    // fills the whole enlarged image.
    capture.setDevicePixelRatio(kPictureScale);
    capture.fill(colors.background);
    surface->render(&capture);

    const QString symbol = chart->scene().quote.symbol;
    const Async<UiPrefs> prefs = scope->read(prefsProvider);
    const QString timeframe = prefs.hasValue() ? prefs.value().timeframe() : QStringLiteral("M15");
    const std::optional<Me> me = vo(scope->read(meProvider));
    const QString broker = me ? me->brokerInfo.value(u"name") : QString();
    // One reading of the clock serves both the caption and the file name, so the two agree.
    const QDateTime now = scope->read(clockProvider)();

    const QImage picture = composeChartPicture(
        capture, chartCaption(symbol, timeframe, now.toLocalTime(), broker), colors);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "PNG") || png.isEmpty()) {
        toast(chart,
              QStringLiteral("Could not save the chart: Exception: the image could not be encoded"),
              true);
        return;
    }
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without an
    // owner.
    save(QPointer<ChartTab>(chart), scope->read(photoLibraryProvider),
         scope->read(urlOpenerProvider), std::move(png),
         chartPictureName(symbol, now.toMSecsSinceEpoch()));
}

}  // namespace ov
