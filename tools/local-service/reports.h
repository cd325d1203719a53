#pragma once

#include "broker.h"
#include "render.h"

#include <QByteArray>

namespace ov::ls {

// Closed deals of [start, end) with the period's summary, balance operations and days.
// Days are counted in the caller's offset from UTC (tzMinutes).
Json historyReply(const Account& a, const Render& render, qint64 start, qint64 end, int tzMinutes);

// The statement of the UTC days [start, end): JSON, CSV text, or a small PDF document.
Json statementJson(const Broker& broker, const Account& a, qint64 start, qint64 end);
QByteArray statementCsv(const Broker& broker, const Account& a, qint64 start, qint64 end);
QByteArray statementPdf(const Broker& broker, const Account& a, qint64 start, qint64 end);

Json costReport(const Broker& broker, const Account& a, int months);
Json exposureReport(const Broker& broker, const Account& a);

// A valid one-font PDF of these text lines (printable ASCII; anything else becomes "?").
QByteArray pdfOfLines(const std::vector<std::string>& lines);

}  // namespace ov::ls
