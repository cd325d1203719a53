#pragma once

#include "faults.h"
#include "httpserver.h"
#include "wire.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ov::ls {

class Broker;
class Clock;
class Journal;
class Market;

// Where the request log goes by default beside a state file: the same name ending in ".log"
// ("state.json" gives "state.log").
QString requestLogPathFor(const QString& statePath);

struct ServiceConfig {
    quint16 port = 8470;  // 0: any free port
    quint64 seed = 1;
    bool manualClock = false;  // time moves only through advance()
    qint64 startMs = 0;        // the clock's start; 0: now
    QString statePath;         // empty: nothing is kept
    bool fixtures = true;
    bool fixtureHistory = true;
    int fineDays = 7;      // minute bars kept
    int coarseDays = 300;  // hour bars before them
    bool quiet = false;    // no request log at all
    QString logPath;       // the request log's file; empty: standard error
    WireStyle wire;
    int latencyMs = 0;
    std::vector<FaultRule> faults;
    bool feedPaused = false;
    HttpServer::Limits limits;
};

// The local trading service: trading API under /api/t/v1, journal API under /api/j/v1 and the
// control endpoint /__control, on 127.0.0.1.
class LocalService : public QObject {
    Q_OBJECT

public:
    explicit LocalService(ServiceConfig config, QObject* parent = nullptr);
    ~LocalService() override;

    // Loads the state file (a damaged one is an error, never overwritten) and listens.
    bool start(QString* error = nullptr);
    quint16 port() const;
    QUrl url(const QString& path = {}) const;

    Clock& clock() { return *m_clock; }
    Market& market() { return *m_market; }
    Broker& broker() { return *m_broker; }
    Journal& journal() { return *m_journal; }
    Faults& faults() { return *m_faults; }
    WireStyle& wire() { return m_wire; }

    // Moves the clock on and walks the market through the time, running every trigger.
    void advance(qint64 ms);
    // Puts an instrument's bid (in price units) and runs the triggers at once.
    bool setBid(const std::string& symbol, double price);
    bool saveNow(QString* error = nullptr);
    // One line of the request log (also the start-up line), unless quiet.
    void logLine(const QString& line) const;

    // The latest requests to the two APIs, oldest first, as "GET /api/t/v1/candles/3?timeframe=H1"
    // (at most kReceived of them), so that tests can see what reached the service.
    static constexpr size_t kReceived = 2000;
    const std::vector<std::string>& received() const { return m_received; }
    // The bodies of those requests, in the same order (empty for a request without one), as
    // the bytes that arrived.
    const std::vector<std::string>& receivedBodies() const { return m_receivedBodies; }
    // How the service answered each of those requests, in the same order: the status it
    // answered (or handled a dropped or stalled one with), and whether the request carried a
    // trading session cookie at all.
    struct Answer {
        int status = 0;
        bool withSession = false;
    };
    const std::vector<Answer>& receivedAnswers() const { return m_receivedAnswers; }

private:
    struct Call;
    struct Route;
    struct Reply;
    HttpResponse handle(const HttpRequest& request);
    HttpResponse control(const HttpRequest& request);
    HttpResponse api(const HttpRequest& request, const std::string& path, bool journal);
    HttpResponse jsonResponse(int status, const Json& body) const;
    HttpResponse errorResponse(const ServiceError& error) const;
    void addTradingRoutes();
    void addJournalRoutes();
    void markDirty();
    void log(const HttpRequest& request, const std::string& path, int status,
             const char* note) const;

    ServiceConfig m_config;
    WireStyle m_wire;
    std::vector<std::string> m_received;
    std::vector<std::string> m_receivedBodies;
    std::vector<Answer> m_receivedAnswers;
    std::unique_ptr<Clock> m_clock;
    std::unique_ptr<Market> m_market;
    std::unique_ptr<Broker> m_broker;
    std::unique_ptr<Journal> m_journal;
    std::unique_ptr<Faults> m_faults;
    std::unique_ptr<HttpServer> m_http;
    std::vector<Route> m_routes;
    QTimer m_tick;
    QTimer m_saveTimer;
    bool m_dirty = false;
    std::FILE* m_log = nullptr;  // the request log's file; null: standard error
};

}  // namespace ov::ls
