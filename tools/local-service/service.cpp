/*
 * Answers a trading API and a journal API from one in-memory market, broker and journal, with a
 * control endpoint for changing conditions while it runs. handle records a request, brings the
 * broker up to the clock and applies a fault if one is due; api then finds the route, resolves the
 * sessions from the cookies, checks the rights and runs the route's function. Functions report
 * refusals by throwing ServiceError, which api turns into a reply. Changes mark the state dirty,
 * and a timer writes it to the state file shortly after. The constructor builds the objects and
 * routes, and start must then load the state and open the port.
 */
#include "service.h"

#include "broker.h"
#include "clock.h"
#include "journal.h"
#include "market.h"
#include "persistence.h"
#include "render.h"
#include "reports.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace ov::ls {

namespace {

constexpr const char* kTradingBase = "/api/t/v1";
constexpr const char* kJournalBase = "/api/j/v1";
constexpr const char* kSessionCookie = "ov_session";
constexpr const char* kJournalCookie = "ov_journal";
constexpr const char* kViewOnly = "This session is view-only (investor password).";

// What a route demands before it runs. With None the trading session is still looked up and handed
// over when there is one, which logout and the journal sign-in use.
enum class Auth { None, Trading, Journal };

// The path covers both APIs, so journal requests carry the trading cookie too and can see that
// session. HttpOnly hides the token from scripts, and SameSite=Strict keeps it off requests
// started by other sites.
QByteArray setCookie(const char* name, const std::string& token) {
    return QByteArray(name) + "=" + QByteArray::fromStdString(token) +
           "; Path=/api; HttpOnly; SameSite=Strict";
}

// A browser removes a cookie when name and path match the stored one, so the path must stay the
// same as in setCookie.
QByteArray clearCookie(const char* name) {
    return QByteArray(name) + "=; Path=/api; Max-Age=0; HttpOnly; SameSite=Strict";
}

Side sideOf(const FieldReader& r, const std::string& key) {
    const std::string v = r.needText(key, 10);
    if (v == "buy") return Side::Buy;
    if (v == "sell") return Side::Sell;
    throw r.error(key, "must be buy or sell");
}

// A missing key and an empty value both give an empty string, so callers treat them alike as not
// given.
std::string queryText(const Json& query, const std::string& key) {
    auto it = query.find(key);
    return it == query.end() ? std::string() : it->get<std::string>();
}

// Gives the first moment of the day at the offset tz. Callers that take an inclusive end date add
// one day to it.
qint64 queryDate(const Json& query, const std::string& key, int tz) {
    const std::string v = queryText(query, key);
    if (v.empty()) throw invalid("query", key, "field required");
    const auto ms = parseDateKey(v, tz);
    if (!ms) throw invalid("query", key, "must be a date such as 2024-03-05");
    return *ms;
}

// Compares the whole path from the root, so "chart" is merged under "mobile" but replaced anywhere
// else.
bool mergesKeyByKey(const std::vector<std::string>& path) {
    static const std::vector<std::vector<std::string>> kPaths = {
        {"mobile"},
        {"mobile", "chart"},
        {"mobile", "chart", "drawings"},
        {"chart_settings"},
        {"chart_settings", "analysis_drawings"}};
    for (const auto& p : kPaths)
        if (p == path) return true;
    return false;
}

// The preference patch is merged member by member where the terminal sends only the changed
// members (the sections, the chart map, the drawings by symbol); any other value replaces.
void mergePrefs(Json& doc, const Json& patch, std::vector<std::string>& path) {
    // The path names the member being handled and is restored after each one, so sibling keys are
    // judged at the right depth. Patching mobile.chart with one changed member keeps the other
    // members of the stored chart.
    for (auto it = patch.begin(); it != patch.end(); ++it) {
        path.push_back(it.key());
        auto old = doc.find(it.key());
        // When the stored value is missing or is not an object there is nothing to merge into, and
        // the patch value is stored whole. A null is stored as a value and does not remove the
        // key.
        if (it->is_object() && old != doc.end() && old->is_object() && mergesKeyByKey(path))
            mergePrefs(*old, *it, path);
        else
            doc[it.key()] = *it;
        path.pop_back();
    }
}

}  // namespace

// What a route's function returns. Normally it is JSON, which api wraps in the wire style; with
// raw set, the bytes go out unchanged and the function has to supply the content type itself.
struct LocalService::Reply {
    int status = 200;
    Json json;
    bool raw = false;
    QByteArray bytes;
    QList<QPair<QByteArray, QByteArray>> headers;
    Reply() = default;
    Reply(Json j)  // a JSON value is the usual reply, so no explicit
        : json(std::move(j)) {}
};

// The pointers are borrowed from the broker and the journal for the length of one request. account
// is sure to be set on Auth::Trading routes and user on Auth::Journal ones; session may be null
// elsewhere, so functions on other routes must test it.
struct LocalService::Call {
    const HttpRequest& req;
    std::vector<std::string> args;
    Json body;
    Json query;
    Session* session = nullptr;
    Account* account = nullptr;
    Journal::User* user = nullptr;

    qint64 id(size_t i, const char* what) const {
        const std::string& s = args.at(i);
        qint64 v = 0;
        // Eighteen digits fit in a 64-bit integer, so the conversion below cannot overflow. Text
        // such as "0", "-5" or "12a" is answered as an unknown item, just like a number that does
        // not exist.
        bool ok = !s.empty() && s.size() <= 18;
        for (char ch : s) ok = ok && ch >= '0' && ch <= '9';
        if (ok) v = std::stoll(s);
        if (!ok || v <= 0) throw notFound(std::string("Unknown ") + what + " " + s + ".");
        return v;
    }
};

struct LocalService::Route {
    std::string method;
    std::vector<std::string> segments;  // "{}" captures one segment
    bool journal = false;
    Auth auth = Auth::None;
    bool write = false;  // refused for a view-only session
    std::function<Reply(Call&)> run;
};

// The order follows the dependencies: the market needs the clock's time, the broker needs the
// market and clock, and the journal needs the broker.
LocalService::LocalService(ServiceConfig config, QObject* parent)
    : QObject(parent), m_config(std::move(config)), m_wire(m_config.wire) {
    const qint64 start =
        m_config.startMs > 0 ? m_config.startMs : QDateTime::currentMSecsSinceEpoch();
    m_clock = std::make_unique<Clock>(m_config.manualClock, start);
    Market::Options mo;
    mo.seed = m_config.seed;
    mo.fineDays = m_config.fineDays;
    mo.coarseDays = m_config.coarseDays;
    m_market = std::make_unique<Market>(mo, m_clock->now());
    m_broker = std::make_unique<Broker>(*m_market, *m_clock);
    m_journal = std::make_unique<Journal>(*m_broker, *m_clock);
    m_faults = std::make_unique<Faults>(m_config.seed);
    m_faults->latencyMs = m_config.latencyMs;
    m_faults->rules = m_config.faults;
    m_broker->setFeedPaused(m_config.feedPaused);
    if (m_config.fixtures) {
        m_broker->addFixtures(m_config.fixtureHistory, m_config.seed);
        m_journal->addFixtures();
    }
    addTradingRoutes();
    addJournalRoutes();

    m_http = std::make_unique<HttpServer>([this](const HttpRequest& r) { return handle(r); },
                                          m_config.limits);
    // Single shot, so that a burst of changes ends in one write.
    m_saveTimer.setSingleShot(true);
    connect(&m_saveTimer, &QTimer::timeout, this, [this] { saveNow(); });
    // With a manual clock time moves through advance alone, which keeps runs repeatable. Otherwise
    // a tick each second brings the broker up to the clock even while no requests arrive.
    if (!m_config.manualClock) {
        connect(&m_tick, &QTimer::timeout, this, [this] { advance(0); });
        m_tick.start(1000);
    }
}

LocalService::~LocalService() {
    // A change may still be waiting for the save timer, which will not fire any more.
    if (m_dirty) saveNow();
    if (m_log) std::fclose(m_log);
}

// Puts the log beside the state file: "state.json" gives "state.log", and "a.b.json" gives
// "a.b.log" because only the last suffix is dropped.
QString requestLogPathFor(const QString& statePath) {
    const QFileInfo state(statePath);
    const QString base = state.suffix().isEmpty() ? state.fileName() : state.completeBaseName();
    return state.dir().filePath(base + QStringLiteral(".log"));
}

namespace {

constexpr qint64 kLogKeptBytes = 8 << 20;

// Appends to the log; one that grew large is kept once as "<name>.1" and started anew.
std::FILE* openLog(const QString& path, QString* error) {
    // fopen does not create missing folders.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The size is looked at when the log is opened and not while it is written, so a long run can
    // take it past the limit.
    if (QFileInfo(path).size() > kLogKeptBytes) {
        // QFile::rename does not overwrite, so the older copy has to go first.
        QFile::remove(path + QStringLiteral(".1"));
        QFile::rename(path, path + QStringLiteral(".1"));
    }
    std::FILE* file = std::fopen(QFile::encodeName(path).constData(), "a");
    if (!file && error)
        *error = QStringLiteral("cannot write the request log %1: %2")
                     .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    if (file) std::setvbuf(file, nullptr, _IOLBF, 0);  // whole lines, for tail -f
    return file;
}

}  // namespace

void LocalService::logLine(const QString& line) const {
    if (m_config.quiet) return;
    std::fprintf(m_log ? m_log : stderr, "%s\n", qPrintable(line));
}

// The order matters: the log is ready before anything needs it, and the state is loaded before the
// port opens, so no request is answered from the data it is about to replace. A failure at any
// step returns false with the reason in error.
bool LocalService::start(QString* error) {
    if (!m_config.quiet && !m_config.logPath.isEmpty() && !m_log) {
        m_log = openLog(m_config.logPath, error);
        if (!m_log) return false;
    }
    if (!m_config.statePath.isEmpty()) {
        try {
            // An empty result leaves what the constructor set up.
            if (const auto state = readStateFile(m_config.statePath)) {
                QStringList warnings;
                // Warnings are printed and the start goes on. An exception ends it, so the service
                // does not run on a state it could not read.
                stateFromJson(*state, *m_broker, *m_journal, warnings);
                for (const QString& w : warnings)
                    if (!m_config.quiet) std::fprintf(stderr, "state: %s\n", qPrintable(w));
            }
        } catch (const std::exception& e) {
            if (error) *error = QString::fromUtf8(e.what());
            return false;
        }
    }
    if (!m_http->listen(m_config.port)) {
        if (error)
            *error = QStringLiteral("cannot listen on 127.0.0.1:%1: %2")
                         .arg(m_config.port)
                         .arg(m_http->errorString());
        return false;
    }
    return true;
}

quint16 LocalService::port() const {
    return m_http->port();
}

// The path is joined directly to the port, so it must begin with a slash.
QUrl LocalService::url(const QString& path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path));
}

// The clock moves first and the broker then catches up to it. With 0 this merely brings the broker
// to the present, as the tick does.
void LocalService::advance(qint64 ms) {
    m_clock->advance(ms);
    m_broker->advanceTo(m_clock->now());
    if (m_broker->takeChanged()) markDirty();
}

bool LocalService::setBid(const std::string& symbol, double price) {
    const Instrument* in = m_market->findSymbol(symbol);
    // Written as a negated comparison so that a NaN is refused too.
    if (!in || !(price > 0) || price > 1e9) return false;
    // Prices are kept as whole points: 1.10005 with five digits becomes 110005.
    m_market->setBid(in->id, roundHalfAway(static_cast<long double>(price) * pow10(in->digits)),
                     m_clock->now());
    // Run at once, so that whatever the new price sets off has happened when the call returns,
    // without waiting for a tick.
    m_broker->runTriggers();
    if (m_broker->takeChanged()) markDirty();
    return true;
}

void LocalService::markDirty() {
    if (m_config.statePath.isEmpty()) return;
    m_dirty = true;
    // A running timer is left alone. Restarting it on each change would put the write off for as
    // long as changes kept coming; this way it follows about a second after the first one.
    if (!m_saveTimer.isActive()) m_saveTimer.start(1000);
}

// Without a state path there is nothing to write and that counts as success. After a failed write
// the dirty mark stays, so the destructor tries once more.
bool LocalService::saveNow(QString* error) {
    if (m_config.statePath.isEmpty()) return true;
    QString why;
    const bool ok = writeStateFile(m_config.statePath, stateToJson(*m_broker, *m_journal), &why);
    if (ok)
        m_dirty = false;
    else if (!m_config.quiet)
        std::fprintf(stderr, "state: cannot write %s: %s\n", qPrintable(m_config.statePath),
                     qPrintable(why));
    if (error) *error = why;
    return ok;
}

void LocalService::log(const HttpRequest& request, const std::string& path, int status,
                       const char* note) const {
    if (m_config.quiet) return;
    // Method, path and status only: bodies (passwords among them) never reach the log.
    std::fprintf(m_log ? m_log : stderr, "%s %s -> %d%s%s\n", request.method.constData(),
                 path.c_str(), status, *note ? " " : "", note);
}

// no-store keeps account data out of caches and makes the client ask again for changing figures.
HttpResponse LocalService::jsonResponse(int status, const Json& body) const {
    HttpResponse r;
    r.status = status;
    r.headers.emplaceBack("Content-Type", "application/json");
    r.headers.emplaceBack("Cache-Control", "no-store");
    r.body = QByteArray::fromStdString(dumpJson(body));
    return r;
}

// The wire style chooses both the status and the form of the body, so the same error can look
// different from one style to another.
HttpResponse LocalService::errorResponse(const ServiceError& error) const {
    return jsonResponse(m_wire.errorStatus(error), m_wire.errorBody(error));
}

HttpResponse LocalService::handle(const HttpRequest& request) {
    // The path is decoded before routing, so an encoded slash separates segments like a plain one.
    const std::string path =
        QString::fromUtf8(QByteArray::fromPercentEncoding(request.path)).toStdString();
    // Handled before the recording and the fault decision, so a fault rule cannot block the
    // request that would remove it.
    if (path == "/__control") return control(request);

    // Requires the base to end there or be followed by a slash, so "/api/t/v10" is not taken for
    // "/api/t/v1".
    auto under = [&path](const char* base) {
        const size_t n = std::char_traits<char>::length(base);
        return path.compare(0, n, base) == 0 && (path.size() == n || path[n] == '/');
    };
    const bool trading = under(kTradingBase), journal = under(kJournalBase);
    if (!trading && !journal) {
        log(request, path, 404, "");
        return jsonResponse(404, Json{{"detail", "Not found."}});
    }

    // The three lists run in parallel, with one index standing for one request, so they must be
    // trimmed and extended together.
    if (m_received.size() >= kReceived) {
        m_received.erase(m_received.begin());
        m_receivedBodies.erase(m_receivedBodies.begin());
        m_receivedAnswers.erase(m_receivedAnswers.begin());
    }
    // The status is 0 until the answer is known and is filled in near the end. The second value
    // tells whether the request came with a trading session cookie.
    m_receivedAnswers.push_back({0, !request.cookie(kSessionCookie).isEmpty()});
    m_receivedBodies.push_back(request.body.toStdString());
    m_received.push_back(request.method.toStdString() + " " + request.path.toStdString() +
                         (request.query.isEmpty() ? "" : "?" + request.query.toStdString()));
    // Due events are worked off before the request, so that it sees prices and positions as of
    // now.
    m_broker->advanceTo(m_clock->now());
    const Faults::Decision decision = m_faults->decide(request.method.toStdString(), path);
    HttpResponse response;
    const char* note = "";
    if (decision.fault) {
        const FaultRule& f = *decision.fault;
        note = faultKindName(f.kind);
        switch (f.kind) {
            case FaultRule::Kind::Fail:
                response = jsonResponse(
                    f.status,
                    Json{{"detail", "Injected failure (" + std::to_string(f.status) + ")."}});
                break;
            case FaultRule::Kind::Unauthorized:
                response = jsonResponse(401, Json{{"detail", "Not signed in."}});
                break;
            // The request is not carried out at all.
            case FaultRule::Kind::Drop:
                response.fate = HttpResponse::Fate::Drop;
                break;
            // The request takes full effect before the connection is dropped, so an order may
            // exist although the client got no answer.
            case FaultRule::Kind::DropAfter:
                response = api(request, path, journal);
                response.fate = HttpResponse::Fate::Drop;
                break;
            // Stall likewise runs the request first, and the fate mark concerns just the delivery
            // of the answer.
            case FaultRule::Kind::Stall:
                response = api(request, path, journal);
                response.fate = HttpResponse::Fate::Stall;
                break;
            // Half of a JSON text is no longer valid JSON. Where the half would be empty or still
            // read as "{}", a lone brace is sent instead.
            case FaultRule::Kind::Malformed:
                response = api(request, path, journal);
                response.body =
                    response.body.left(std::max<qsizetype>(1, response.body.size() / 2));
                if (response.body == "{}" || response.body.isEmpty()) response.body = "{";
                break;
            case FaultRule::Kind::HangUp:
                response = api(request, path, journal);
                response.fate = HttpResponse::Fate::HangUp;
                break;
            case FaultRule::Kind::Delay:
                break;
        }
    } else {
        response = api(request, path, journal);
    }
    // Added to any delay the response already has, and it applies with or without a fault.
    response.delayMs += decision.delayMs;
    // Asked for reads as well, because bringing the broker up to the clock can change the state on
    // its own.
    if (m_broker->takeChanged()) markDirty();
    // The last entry still belongs to this request, as nothing in between adds another.
    m_receivedAnswers.back().status = response.status;
    log(request, path, response.status, note);
    return response;
}

// Routes are tried in the order they were added and the first match of path and method wins. A
// fixed segment must therefore be added before a "{}" in the same place for the same method.
HttpResponse LocalService::api(const HttpRequest& request, const std::string& path, bool journal) {
    const std::string rest =
        path.substr(std::char_traits<char>::length(journal ? kJournalBase : kTradingBase));
    std::vector<std::string> segments;
    // Empty parts are dropped, so doubled or trailing slashes make no difference.
    for (const QByteArray& part : QByteArray::fromStdString(rest).split('/'))
        if (!part.isEmpty()) segments.push_back(part.toStdString());

    const std::string method = request.method.toStdString();
    const Route* found = nullptr;
    bool pathKnown = false;
    std::vector<std::string> args;
    for (const Route& route : m_routes) {
        if (route.journal != journal || route.segments.size() != segments.size()) continue;
        std::vector<std::string> captured;
        bool match = true;
        for (size_t i = 0; i < segments.size() && match; ++i) {
            if (route.segments[i] == "{}")
                captured.push_back(segments[i]);
            else
                match = route.segments[i] == segments[i];
        }
        if (!match) continue;
        // The search goes on after a wrong method, since another route may have the same path. If
        // none fits, the mark turns a 404 into a 405.
        pathKnown = true;
        if (route.method == method) {
            found = &route;
            args = std::move(captured);
            break;
        }
    }
    try {
        if (!found) {
            if (pathKnown) throw ServiceError(405, "Method not allowed.");
            throw notFound("Not found.");
        }
        // The body starts as null and stays so for GET and DELETE; the query starts as an empty
        // object.
        Call call{request, std::move(args), nullptr, Json::object()};
        const std::string token = request.cookie(kSessionCookie).toStdString();
        // Looked up for journal routes too, which use the trading session to know which account
        // the user is signed in to.
        call.session = token.empty() ? nullptr : m_broker->session(token);
        if (call.session) {
            call.account = m_broker->account(call.session->server, call.session->login);
            call.session->lastSeen = m_clock->now();
        }
        // The account is set only together with a session, so this one test lets trading functions
        // use both without checking.
        if (found->auth == Auth::Trading && !call.account)
            throw ServiceError(401, "Not signed in.");
        if (found->auth == Auth::Journal) {
            const std::string jt = request.cookie(kJournalCookie).toStdString();
            call.user = jt.empty() ? nullptr : m_journal->user(jt);
            if (!call.user) throw ServiceError(401, "Not signed in to the journal.");
        }
        // Comes before the body is parsed, so a view-only session gets a 403 even when its body is
        // malformed.
        if (found->write && call.session && call.session->readOnly)
            throw ServiceError(403, kViewOnly);
        if (method == "POST" || method == "PATCH") call.body = parseBody(request.body);
        call.query = queryObject(request.query);

        Reply reply = found->run(call);
        // Journal entries and preferences are not changed through the broker's orders, so a
        // successful request other than GET is taken as a change. A refused one has thrown before
        // this line.
        if (method != "GET") markDirty();
        HttpResponse r;
        // Files are sent as they are, since a wire wrapper around CSV or PDF bytes would spoil
        // them.
        if (reply.raw) {
            r.status = reply.status;
            r.body = reply.bytes;
            r.headers = reply.headers;
            r.headers.emplaceBack("Cache-Control", "no-store");
        } else {
            r = jsonResponse(reply.status, m_wire.wrap(std::move(reply.json)));
            r.headers += reply.headers;
        }
        return r;
    } catch (const ServiceError& e) {
        return errorResponse(e);
    } catch (const std::exception& e) {
        // The details go to the log, and the client is told no more than that something failed.
        logLine(QStringLiteral("internal error on %1: %2")
                    .arg(QString::fromStdString(path), QString::fromUtf8(e.what())));
        return jsonResponse(500, Json{{"detail", "Internal error."}});
    }
}

// The functions capture references to the broker and market, which the service owns, so the routes
// are valid for as long as the service is.
void LocalService::addTradingRoutes() {
    auto add = [this](const char* method, const std::string& pattern, Auth auth, bool write,
                      std::function<Reply(Call&)> run) {
        Route r;
        r.method = method;
        for (const QByteArray& part : QByteArray::fromStdString(pattern).split('/'))
            if (!part.isEmpty()) r.segments.push_back(part.toStdString());
        r.journal = false;
        r.auth = auth;
        r.write = write;
        r.run = std::move(run);
        m_routes.push_back(std::move(r));
    };
    Broker& b = *m_broker;
    Market& m = *m_market;
    // Made anew for each use and cheap, as it holds two references. It reads m_wire itself, so a
    // style set through the control endpoint applies from the next request.
    auto render = [this] { return Render(m_wire, *m_broker); };
    // Returns a reference into the account's own list, good until positions are added or removed.
    auto position = [](Account& a, qint64 id) -> Position& {
        for (Position& p : a.positions)
            if (p.id == id) return p;
        throw notFound("Unknown position " + std::to_string(id) + ".");
    };
    auto instrumentArg = [&m](const Call& c) -> const Instrument& {
        const qint64 id = c.id(0, "instrument");
        const Instrument* in = m.find(id);
        if (!in) throw notFound("Unknown instrument " + std::to_string(id) + ".");
        return *in;
    };

    // Sessions.
    add("POST", "/login", Auth::None, false, [&b](Call& c) {
        const FieldReader r = FieldReader::body(c.body);
        const std::string server = r.needText("server_code", 100);
        // Spaces around the login are dropped, as they easily come along when it is pasted. The
        // password is taken exactly as sent.
        const std::string login =
            QString::fromStdString(r.needText("login", 50)).trimmed().toStdString();
        const std::string password = r.needText("password", 200);
        std::string ip = c.req.peer.toString().toStdString();
        if (ip.rfind("::ffff:", 0) == 0) ip = ip.substr(7);
        Session& s =
            b.signIn(server, login, password, cleanText(c.req.header("user-agent"), 120), ip);
        const Account* a = b.account(s.server, s.login);
        const ServerInfo* srv = b.server(s.server);
        // read_only and investor carry the same value under two names. The token is not in the
        // body and goes out in the cookie alone.
        Reply reply(Json{{"login", s.login},
                         {"server_code", s.server},
                         {"server_name", srv ? srv->name : s.server},
                         {"read_only", s.readOnly},
                         {"investor", s.readOnly},
                         {"currency", a ? a->currency : "USD"}});
        reply.headers.emplaceBack("Set-Cookie", setCookie(kSessionCookie, s.token));
        return reply;
    });
    add("POST", "/logout", Auth::None, false, [&b](Call& c) {
        // Logging out without a session succeeds as well and still clears the cookie.
        if (c.session) b.endSession(c.session->token);
        Reply reply(Json{{"signed_out", true}});
        reply.headers.emplaceBack("Set-Cookie", clearCookie(kSessionCookie));
        return reply;
    });
    add("POST", "/demo/open", Auth::None, false, [&b](Call& c) {
        const FieldReader r = FieldReader::body(c.body);
        r.text("platform", 32);
        const std::string currency = r.text("currency", 3).value_or("USD");
        if (currency != "USD" && currency != "EUR" && currency != "GBP")
            throw r.error("currency", "must be USD, EUR or GBP");
        const qint64 deposit = r.needInteger("deposit", 100, 100000000000LL);
        const int leverage = static_cast<int>(r.needInteger("leverage", 1, 1000));
        const std::string name =
            QString::fromStdString(r.text("name", 64).value_or("")).trimmed().toStdString();
        // Filled in by openDemo, and passed on in this reply so that the client can sign in.
        std::string password;
        Account& a = b.openDemo(currency, deposit, leverage, name, password);
        const ServerInfo* srv = b.server(a.server);
        return Reply(Json{{"server_code", a.server},
                          {"server_name", srv ? srv->name : a.server},
                          {"login", a.login},
                          {"password", password},
                          {"currency", a.currency},
                          {"leverage", a.leverage},
                          {"deposit", deposit}});
    });
    add("GET", "/servers", Auth::None, false, [&b, render](Call& c) {
        // Searches code, name and broker in one lower-case text, so any of them can match. An
        // empty search lists every server.
        const QString q = QString::fromStdString(queryText(c.query, "q")).trimmed().toLower();
        Json rows = Json::array();
        for (const ServerInfo& s : b.servers()) {
            const QString hay =
                QString::fromStdString(s.code + " " + s.name + " " + s.broker).toLower();
            if (q.isEmpty() || hay.contains(q)) rows.push_back(render().server(s));
        }
        return Reply(render().list("servers", "results", std::move(rows)));
    });

    // Account and market.
    add("GET", "/me", Auth::Trading, false,
        [render](Call& c) { return Reply(render().me(*c.account, c.session->readOnly)); });
    add("GET", "/quotes", Auth::Trading, false, [&m, render](Call&) {
        Json rows = Json::array();
        const Render rd = render();
        for (const Instrument& in : m.instruments()) rows.push_back(rd.quote(in));
        return Reply(rd.list("quotes", "prices", std::move(rows)));
    });
    add("GET", "/status", Auth::Trading, false, [this, &m, &b](Call&) {
        // Read once, so that the age and the server time belong together. The age is held at 0
        // should the last tick lie ahead of the clock.
        const qint64 now = m_clock->now();
        return Reply(Json{{"status", "ok"},
                          {"feed", b.feedPaused() ? "paused" : "live"},
                          {"feed_age_ms", std::max<qint64>(0, now - m.lastTick())},
                          {"server_time", isoTime(now)}});
    });
    add("GET", "/candles/{}", Auth::Trading, false, [&m, render, instrumentArg](Call& c) {
        const Instrument& in = instrumentArg(c);
        const std::string tf = queryText(c.query, "timeframe");
        if (tf.empty()) throw invalid("query", "timeframe", "field required");
        const auto minutes = Market::timeframeMinutes(tf);
        if (!minutes)
            throw invalid("query", "timeframe", "must be one of M1, M5, M15, M30, H1, H4, D1");
        return Reply(render().candles(in, m.bars(in.id, *minutes, 1000)));
    });
    add("GET", "/levels/{}", Auth::Trading, false, [&m, render, instrumentArg](Call& c) {
        const Instrument& in = instrumentArg(c);
        // Here a missing timeframe means H1, whereas the candles route insists on one.
        std::string tf = queryText(c.query, "tf");
        if (tf.empty()) tf = "H1";
        const auto minutes = Market::timeframeMinutes(tf);
        if (!minutes) throw invalid("query", "tf", "must be one of M1, M5, M15, M30, H1, H4, D1");
        const KeyLevels levels = m.levels(in.id, *minutes);
        // The Render is gone after this line, but style() returns a reference to the service's own
        // m_wire, so s stays valid.
        const WireStyle& s = render().style();
        Json support = Json::array(), resistance = Json::array();
        for (const KeyLevel& l : levels.support)
            support.push_back(Json{{"price", s.price(l.price, in.digits)}, {"touches", l.touches}});
        for (const KeyLevel& l : levels.resistance)
            resistance.push_back(
                Json{{"price", s.price(l.price, in.digits)}, {"touches", l.touches}});
        return Reply(Json{{"symbol", in.symbol},
                          {"timeframe", tf},
                          {"direction", levels.direction},
                          {"support", support},
                          {"resistance", resistance}});
    });
    add("GET", "/slippage/{}", Auth::Trading, false, [instrumentArg](Call& c) {
        const Instrument& in = instrumentArg(c);
        return Reply(
            Json{{"points", in.slippagePoints}, {"mode", "symmetric"}, {"applies_to", "market"}});
    });

    // Positions and orders.
    add("GET", "/positions", Auth::Trading, false, [render](Call& c) {
        // The account's list holds open positions, so "open" and no status at all mean the same
        // and other values are refused.
        const std::string status = queryText(c.query, "status");
        if (!status.empty() && status != "open") throw invalid("query", "status", "must be open");
        const Render rd = render();
        Json rows = Json::array();
        for (const Position& p : c.account->positions) rows.push_back(rd.position(*c.account, p));
        return Reply(rd.list("positions", "items", std::move(rows)));
    });
    add("GET", "/orders/pending", Auth::Trading, false, [render](Call& c) {
        const Render rd = render();
        Json rows = Json::array();
        for (const PendingOrder& o : c.account->orders) rows.push_back(rd.pending(o));
        return Reply(rd.list("orders", "pending", std::move(rows)));
    });
    add("POST", "/orders", Auth::Trading, true, [&b, render, position](Call& c) {
        const FieldReader r = FieldReader::body(c.body);
        const qint64 instrument = r.needInteger("instrument_id", 1, 1000000000);
        const Side side = sideOf(r, "side");
        // The size is accepted under either name, and so are the stop and target below. It is
        // checked by hand because the reader treats it as optional.
        const auto lots = r.eitherNumber("lots", "volume", 0, 1e9);
        if (!lots) throw r.error("lots", "field required");
        const auto sl = r.eitherNumber("sl", "stop_loss", 0, 1e9);
        const auto tp = r.eitherNumber("tp", "take_profit", 0, 1e9);
        qint64 id = 0;
        // Sets id on success, and the new position is then found by it for the reply. Warnings are
        // added when there are some.
        const auto warnings = b.marketOrder(*c.account, instrument, side, *lots, sl, tp, id);
        Json out{{"position", render().position(*c.account, position(*c.account, id))}};
        if (!warnings.empty()) out["warnings"] = warnings;
        return Reply(out);
    });
    add("POST", "/orders/pending", Auth::Trading, true, [&b, render](Call& c) {
        const FieldReader r = FieldReader::body(c.body);
        const qint64 instrument = r.needInteger("instrument_id", 1, 1000000000);
        const Side side = sideOf(r, "side");
        const std::string type = r.needText("type", 10);
        if (type != "limit" && type != "stop") throw r.error("type", "must be limit or stop");
        const double price = r.needNumber("price", 1e-9, 1e9);
        const auto lots = r.eitherNumber("lots", "volume", 0, 1e9);
        if (!lots) throw r.error("lots", "field required");
        const auto sl = r.eitherNumber("sl", "stop_loss", 0, 1e9);
        const auto tp = r.eitherNumber("tp", "take_profit", 0, 1e9);
        qint64 id = 0;
        const auto warnings =
            b.pendingOrder(*c.account, instrument, side, type == "limit", price, *lots, sl, tp, id);
        Json out = Json::object();
        // The order is looked up by its id and not by its place in the list.
        for (const PendingOrder& o : c.account->orders)
            if (o.id == id) out["order"] = render().pending(o);
        if (!warnings.empty()) out["warnings"] = warnings;
        return Reply(out);
    });
    add("DELETE", "/orders/pending/{}", Auth::Trading, true, [&b](Call& c) {
        const qint64 id = c.id(0, "pending order");
        b.cancelPending(*c.account, id);
        return Reply(Json{{"cancelled", id}});
    });
    add("POST", "/positions/close-all", Auth::Trading, true, [&b](Call& c) {
        // The choice is required, so a bare call does not close everything by default.
        const std::string which = queryText(c.query, "which");
        if (which.empty()) throw invalid("query", "which", "field required");
        if (which != "all" && which != "winners" && which != "losers")
            throw invalid("query", "which", "must be all, winners or losers");
        return Reply(Json{{"closed", b.closeAll(*c.account, which)}});
    });
    add("POST", "/positions/{}/close", Auth::Trading, true, [&b, render](Call& c) {
        const qint64 id = c.id(0, "position");
        const FieldReader r = FieldReader::body(c.body);
        const auto lots = r.eitherNumber("lots", "volume", 0, 1e9);
        b.closePosition(*c.account, id, lots);
        // Relies on closePosition adding its deal at the end of the account's list.
        return Reply(Json{{"closed", id}, {"deal", render().deal(c.account->deals.back())}});
    });
    add("PATCH", "/positions/{}", Auth::Trading, true, [&b, &m, render, position](Call& c) {
        Position& p = position(*c.account, c.id(0, "position"));
        const Instrument& in = *m.find(p.instrumentId);
        const FieldReader r = FieldReader::body(c.body);
        // modifyPosition takes both levels together, so one the client left out is passed on with
        // its present value: 110000 with five digits goes back as 1.1. A stored 0 means that no
        // level is set.
        auto level = [&](const char* a, const char* k, qint64 current) -> std::optional<double> {
            if (!r.present(a) && !r.present(k))
                return current
                           ? std::optional<double>(static_cast<double>(current) / pow10(in.digits))
                           : std::nullopt;
            return r.eitherNumber(a, k, 0, 1e9);
        };
        const auto sl = level("stop_loss", "sl", p.sl);
        const auto tp = level("take_profit", "tp", p.tp);
        b.modifyPosition(*c.account, p.id, sl, tp);
        return Reply(Json{{"position", render().position(*c.account, p)}});
    });
    add("PATCH", "/positions/{}/trailing", Auth::Trading, true, [&b, render, position](Call& c) {
        Position& p = position(*c.account, c.id(0, "position"));
        const FieldReader r = FieldReader::body(c.body);
        const auto points = r.number("points", 0, 1e7);
        const auto step = r.number("step", 0, 1e7);
        b.setTrailing(*c.account, p.id, points, step);
        return Reply(Json{{"position", render().position(*c.account, p)}});
    });

    // Alerts.
    add("GET", "/alerts", Auth::Trading, false, [render](Call& c) {
        const Render rd = render();
        Json rows = Json::array();
        for (const Alert& al : c.account->alerts) rows.push_back(rd.alert(al));
        return Reply(rd.list("alerts", "items", std::move(rows)));
    });
    add("POST", "/alerts", Auth::Trading, true, [&b, render](Call& c) {
        const FieldReader r = FieldReader::body(c.body);
        const qint64 instrument = r.needInteger("instrument_id", 1, 1000000000);
        // The same choice may come under two names. One is enough, and two must agree.
        const auto direction = r.text("direction", 10), condition = r.text("condition", 10);
        if (!direction && !condition) throw r.error("condition", "field required");
        if (direction && condition && *direction != *condition)
            throw r.error("condition", "must equal direction");
        const std::string way = condition ? *condition : *direction;
        // The error names the field the choice was read from, so the client can mark the right
        // one.
        if (way != "above" && way != "below")
            throw r.error(condition ? "condition" : "direction", "must be above or below");
        const double price = r.needNumber("price", 1e-9, 1e9);
        const qint64 id = b.addAlert(*c.account, instrument, way == "above", price);
        // The alert in the reply is the last in the list, so this depends on addAlert appending.
        return Reply(Json{{"alert", render().alert(c.account->alerts.back())}, {"id", id}});
    });
    add("DELETE", "/alerts/{}", Auth::Trading, true, [&b](Call& c) {
        const qint64 id = c.id(0, "alert");
        b.deleteAlert(*c.account, id);
        return Reply(Json{{"deleted", id}});
    });

    // History and reports.
    add("GET", "/history", Auth::Trading, false, [render](Call& c) {
        // 840 minutes are 14 hours, the widest offset from UTC in use.
        const int tz = static_cast<int>(queryInteger(c.query, "tz_minutes", -840, 840).value_or(0));
        const qint64 start = queryDate(c.query, "start", tz);
        // The end date is inclusive, so a day is added to reach the exclusive end: the same date
        // twice covers one day, and an end one day before the start gives an empty period and is
        // refused below.
        const qint64 end = queryDate(c.query, "end", tz) + kDayMs;
        if (end <= start) throw invalid("query", "end", "must not be before start");
        if (end - start > 3700 * kDayMs)
            throw invalid("query", "end", "must be at most ten years after start");
        return Reply(historyReply(*c.account, render(), start, end, tz));
    });
    add("GET", "/reports/statement", Auth::Trading, false, [&b](Call& c) {
        std::string format = queryText(c.query, "format");
        if (format.empty()) format = "json";
        if (format != "json" && format != "csv" && format != "pdf")
            throw invalid("query", "format", "must be json, csv or pdf");
        // Statements count UTC days, unlike the history, which follows the caller's offset.
        const qint64 start = queryDate(c.query, "start", 0);
        const qint64 end = queryDate(c.query, "end", 0) + kDayMs;
        if (end <= start) throw invalid("query", "end", "must not be before start");
        if (end - start > 3700 * kDayMs)
            throw invalid("query", "end", "must be at most ten years after start");
        if (format == "json") return Reply(statementJson(b, *c.account, start, end));
        Reply reply;
        reply.raw = true;
        const bool csv = format == "csv";
        reply.bytes =
            csv ? statementCsv(b, *c.account, start, end) : statementPdf(b, *c.account, start, end);
        reply.headers.emplaceBack("Content-Type",
                                  csv ? "text/csv; charset=utf-8" : "application/pdf");
        // Both dates have been accepted by queryDate above, so the name is built from texts
        // already known to be dates.
        const std::string file = "statement-" + c.account->login + "-" +
                                 queryText(c.query, "start") + "-to-" + queryText(c.query, "end") +
                                 "." + format;
        reply.headers.emplaceBack(
            "Content-Disposition",
            QByteArray::fromStdString("attachment; filename=\"" + file + "\""));
        return reply;
    });
    add("GET", "/reports/costs", Auth::Trading, false, [&b](Call& c) {
        // The lower limit of 1 means the current month alone, and costReport goes back months - 1
        // from there.
        const int months = static_cast<int>(queryInteger(c.query, "months", 1, 24).value_or(6));
        return Reply(costReport(b, *c.account, months));
    });
    add("GET", "/reports/exposure", Auth::Trading, false,
        [&b](Call& c) { return Reply(exposureReport(b, *c.account)); });

    // Limits, password, sessions, preferences.
    add("GET", "/limits", Auth::Trading, false,
        [&b](Call& c) { return Reply(b.limits(*c.account)); });
    add("PATCH", "/limits", Auth::Trading, true, [&b](Call& c) {
        // An absent body is treated as a patch that changes nothing.
        return Reply(b.patchLimits(*c.account, c.body.is_null() ? Json::object() : c.body));
    });
    add("POST", "/password", Auth::Trading, true, [&b](Call& c) {
        const FieldReader r = FieldReader::body(c.body);
        const std::string current = r.needText("current_password", 128);
        const std::string next = r.needText("new_password", 128);
        b.changePassword(*c.account, current, next);
        return Reply(Json{{"changed", true}});
    });
    add("GET", "/sessions", Auth::Trading, false, [&b, render](Call& c) {
        const Render rd = render();
        Json rows = Json::array();
        // The session making the request is recognised by its token and marked as the current one.
        for (const Session* s : b.sessionsOf(*c.account))
            rows.push_back(rd.session(*s, s->token == c.session->token));
        return Reply(rd.list("sessions", "results", std::move(rows)));
    });
    add("GET", "/preferences", Auth::Trading, false,
        [](Call& c) { return Reply(c.account->prefs); });
    add("PATCH", "/preferences", Auth::Trading, true, [this](Call& c) {
        FieldReader::body(c.body);
        if (c.body.is_null()) throw invalid("body", "", "must be a JSON object");
        // The merge works on a copy, so a result refused as too large leaves the stored
        // preferences as they were.
        Json merged = c.account->prefs.is_object() ? c.account->prefs : Json::object();
        std::vector<std::string> path;
        mergePrefs(merged, c.body, path);
        // Measures the merged document rather than the patch, so a series of small patches cannot
        // grow it past the limit either.
        if (dumpJson(merged).size() > static_cast<size_t>(m_config.limits.maxBody))
            throw ServiceError(413, "The preferences would grow past 1 MiB.");
        c.account->prefs = std::move(merged);
        return Reply(Json{{"saved", true}});
    });
}

void LocalService::addJournalRoutes() {
    auto add = [this](const char* method, const std::string& pattern, Auth auth,
                      std::function<Reply(Call&)> run) {
        Route r;
        r.method = method;
        for (const QByteArray& part : QByteArray::fromStdString(pattern).split('/'))
            if (!part.isEmpty()) r.segments.push_back(part.toStdString());
        // Keeps these routes apart from trading ones with the same path, such as "/login" and
        // "/me". The write mark stays false, so a view-only trading session does not block the
        // journal.
        r.journal = true;
        r.auth = auth;
        r.run = std::move(run);
        m_routes.push_back(std::move(r));
    };
    Journal& j = *m_journal;

    // The trading session is passed along when there is one and may be null. The journal gets a
    // cookie of its own, so the two sign-ins exist side by side.
    add("POST", "/register", Auth::None, [&j](Call& c) {
        std::string token;
        Reply reply(j.registerUser(c.body, c.session, token));
        reply.headers.emplaceBack("Set-Cookie", setCookie(kJournalCookie, token));
        return reply;
    });
    add("POST", "/login", Auth::None, [&j](Call& c) {
        std::string token;
        Reply reply(j.signIn(c.body, c.session, token));
        reply.headers.emplaceBack("Set-Cookie", setCookie(kJournalCookie, token));
        return reply;
    });
    add("POST", "/logout", Auth::None, [&j](Call& c) {
        // No sign-in is required, so the token may be empty or out of date when it arrives here.
        j.signOut(c.req.cookie(kJournalCookie).toStdString());
        Reply reply(Json{{"signed_out", true}});
        reply.headers.emplaceBack("Set-Cookie", clearCookie(kJournalCookie));
        return reply;
    });
    add("GET", "/me", Auth::Journal, [&j](Call& c) { return Reply(j.me(*c.user, c.session)); });
    add("GET", "/options", Auth::Journal, [&j](Call&) { return Reply(j.options()); });
    add("GET", "/trades", Auth::Journal, [&j](Call& c) {
        // Thirty days unless the query says otherwise, as in the statistics below.
        return Reply(j.trades(
            *c.user, static_cast<int>(queryInteger(c.query, "days", 1, 36500).value_or(30))));
    });
    add("POST", "/trades/{}", Auth::Journal,
        [&j](Call& c) { return Reply(j.saveEntry(*c.user, c.id(0, "trade"), c.body)); });
    add("GET", "/stats", Auth::Journal, [&j](Call& c) {
        const int days = static_cast<int>(queryInteger(c.query, "days", 1, 36500).value_or(30));
        // The offset is called "tz" here and "tz_minutes" in the trading history, with the same
        // range.
        const int tz = static_cast<int>(queryInteger(c.query, "tz", -840, 840).value_or(0));
        return Reply(j.stats(*c.user, days, tz));
    });
    add("GET", "/days", Auth::Journal, [&j](Call& c) {
        // Only the presence of the dates is checked here; they go on to the journal as text.
        const std::string start = queryText(c.query, "start"), end = queryText(c.query, "end");
        if (start.empty()) throw invalid("query", "start", "field required");
        if (end.empty()) throw invalid("query", "end", "field required");
        return Reply(j.days(*c.user, start, end));
    });
    add("POST", "/days/{}", Auth::Journal,
        [&j](Call& c) { return Reply(j.saveDay(*c.user, c.args.at(0), c.body)); });
    add("POST", "/link", Auth::Journal,
        [&j](Call& c) { return Reply(j.link(*c.user, c.session)); });
    add("DELETE", "/link/{}", Auth::Journal, [&j](Call& c) {
        const qint64 id = c.id(0, "linked account");
        j.unlink(*c.user, id);
        return Reply(Json{{"unlinked", id}});
    });
}

HttpResponse LocalService::control(const HttpRequest& request) {
    // Judged by the peer's address, before the method or body is looked at.
    if (!request.peer.isLoopback())
        return jsonResponse(403,
                            Json{{"detail", "The control endpoint answers only on this machine."}});
    // Built after the changes, so a POST answers with the switches as they now stand, in the same
    // form as a GET.
    auto state = [this] {
        Json s = m_faults->toJson();
        s["wire"] = m_wire.toJson();
        s["feed_paused"] = m_broker->feedPaused();
        s["manual_clock"] = m_clock->manual();
        s["now"] = isoTime(m_clock->now());
        s["seed"] = m_config.seed;
        return s;
    };
    try {
        if (request.method == "GET") return jsonResponse(200, state());
        if (request.method != "POST") throw ServiceError(405, "Method not allowed.");
        const Json body = parseBody(request.body);
        const FieldReader r = FieldReader::body(body);
        static const char* kKeys[] = {
            "latency_ms",  "faults",     "add_faults", "clear_faults",    "wire",
            "feed_paused", "advance_ms", "prices",     "expire_sessions", "save"};
        // One unknown name refuses the whole request, so a misspelt switch is noticed and not
        // silently ignored.
        for (auto it = r.raw().begin(); it != r.raw().end(); ++it) {
            bool known = false;
            for (const char* k : kKeys) known = known || it.key() == k;
            if (!known) throw r.error(it.key(), "unknown switch");
        }
        // Everything is checked before anything changes.
        const auto latency = r.integer("latency_ms", 0, 600000);
        // A missing key gives no value while an empty list gives an empty one, so "faults": []
        // removes the rules and leaving the key out keeps them.
        auto rules = [&](const char* key) {
            std::optional<std::vector<FaultRule>> out;
            if (!r.has(key)) return out;
            if (!r.raw()[key].is_array() || r.raw()[key].size() > 100)
                throw r.error(key, "must be a list of at most 100 rules");
            out.emplace();
            for (const Json& item : r.raw()[key]) out->push_back(FaultRule::fromJson(item));
            return out;
        };
        const auto replace = rules("faults"), extra = rules("add_faults");
        const bool clear = r.boolean("clear_faults").value_or(false);
        // Applied to a copy, so a wire setting refused halfway leaves the style in force
        // untouched.
        WireStyle wire = m_wire;
        if (r.has("wire")) wire.apply(r.raw()["wire"]);
        const auto paused = r.boolean("feed_paused");
        const auto advanceMs = r.integer("advance_ms", 0, 31 * kDayMs);
        std::vector<std::pair<std::string, double>> prices;
        if (r.has("prices")) {
            const Json& p = r.raw()["prices"];
            if (!p.is_object()) throw r.error("prices", "must map symbols to bids");
            for (auto it = p.begin(); it != p.end(); ++it) {
                // Checked here because setBid reports an unknown symbol merely by returning false,
                // after other switches have taken effect.
                if (!m_market->findSymbol(it.key()))
                    throw r.error("prices", "unknown symbol " + it.key());
                if (!it->is_number() || !(it->get<double>() > 0) || it->get<double>() > 1e9)
                    throw r.error("prices", "bids must be positive numbers");
                prices.emplace_back(it.key(), it->get<double>());
            }
        }
        const bool expire = r.boolean("expire_sessions").value_or(false);
        const bool save = r.boolean("save").value_or(false);

        if (latency) m_faults->latencyMs = static_cast<int>(*latency);
        // Clearing comes first, then replacing, then adding, so clear_faults together with
        // add_faults leaves just the added rules.
        if (clear) m_faults->rules.clear();
        if (replace) m_faults->rules = *replace;
        if (extra) m_faults->rules.insert(m_faults->rules.end(), extra->begin(), extra->end());
        // Each list is limited to 100, but adding can go past that: 90 rules and 20 more are cut
        // back to the first 100.
        if (m_faults->rules.size() > 100) m_faults->rules.resize(100);
        m_wire = wire;
        if (paused) m_broker->setFeedPaused(*paused);
        // Time moves before the prices are set, so the bids asked for stand at the end and are not
        // overtaken by the market's own movement. Pausing the feed comes earlier still, so it
        // already holds while time advances.
        if (advanceMs) advance(*advanceMs);
        for (const auto& [symbol, bid] : prices) setBid(symbol, bid);
        if (expire) {
            m_broker->endAllSessions();
            m_journal->endAllSessions();
        }
        // Last, so that the file includes the changes made above.
        if (save) saveNow();
        return jsonResponse(200, state());
    } catch (const ServiceError& e) {
        // The wire style is left out here, so the control endpoint answers errors in one form
        // whatever style has been set.
        return jsonResponse(e.status(), e.items().is_null() ? Json{{"detail", e.text()}}
                                                            : Json{{"detail", e.items()}});
    }
}

}  // namespace ov::ls
