// The local trading service: a trading and journal API on 127.0.0.1 for development and
// end-to-end tests of the terminal.

#include "service.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QSocketNotifier>

#include <sys/socket.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>

namespace {

// The signal handler writes to [1] and the event loop watches [0]. It is global because a signal
// handler receives nothing but the signal number.
int g_signalPipe[2] = {-1, -1};

// Only calls that are async-signal-safe are allowed here. write() is one and Qt's are not, so the
// handler just wakes the event loop. The byte's value has no meaning, and a failed write could not
// be dealt with at this point.
void onSignal(int) {
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(g_signalPipe[1], &c, 1);
}

}  // namespace

// Turns the options into a ServiceConfig, starts the service and runs the event loop. A bad option
// value or a failed start ends with code 2 and a line on standard error. The service is declared
// after the application object, so it is destroyed first, while that object still exists.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvane-local-service"));

    QCommandLineParser p;
    p.setApplicationDescription(
        QStringLiteral("Local trading service for the Orvane terminal (trading API /api/t/v1, "
                       "journal API /api/j/v1, "
                       "control endpoint /__control), on 127.0.0.1 only."));
    p.addHelpOption();
    // The last argument is the default, so value() returns text to convert even when the option is
    // absent. Options declared without one, such as state and log, give an empty string instead.
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("Port (default 8470; 0 picks a free one)."),
                                  QStringLiteral("n"), QStringLiteral("8470"));
    const QCommandLineOption seed(QStringLiteral("seed"),
                                  QStringLiteral("Seed of the price walk (default 1)."),
                                  QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption state(
        QStringLiteral("state"),
        QStringLiteral("Keep accounts, trading, preferences and journal in this JSON file."),
        QStringLiteral("file"));
    const QCommandLineOption manual(
        QStringLiteral("manual-clock"),
        QStringLiteral("Time moves only through the control endpoint (advance_ms)."));
    const QCommandLineOption start(QStringLiteral("start"),
                                   QStringLiteral("Start the clock at this UTC time (ISO 8601)."),
                                   QStringLiteral("time"));
    const QCommandLineOption noFixtures(QStringLiteral("no-fixtures"),
                                        QStringLiteral("Start without the built-in accounts."));
    const QCommandLineOption noHistory(
        QStringLiteral("no-fixture-history"),
        QStringLiteral("Built-in accounts start without closed trades."));
    const QCommandLineOption latency(QStringLiteral("latency"),
                                     QStringLiteral("Added delay of every reply, ms."),
                                     QStringLiteral("ms"), QStringLiteral("0"));
    const QCommandLineOption fault(
        QStringLiteral("fault"),
        QStringLiteral("A fault rule KIND:[METHOD@]PATH:RATE[:VALUE] (repeatable); kinds: "
                       "delay, fail, drop, drop-after, stall, unauthorized, malformed, hang-up."),
        QStringLiteral("rule"));
    const QCommandLineOption envelope(
        QStringLiteral("envelope"),
        QStringLiteral("Wrap replies as {\"success\":true,\"data\":...}."));
    const QCommandLineOption aliases(QStringLiteral("aliases"),
                                     QStringLiteral("Use the alternative key names."));
    const QCommandLineOption textNumbers(QStringLiteral("text-numbers"),
                                         QStringLiteral("Send prices, lots and ids as text."));
    const QCommandLineOption times(QStringLiteral("times"),
                                   QStringLiteral("Record times as iso, s or ms (default iso)."),
                                   QStringLiteral("form"), QStringLiteral("iso"));
    const QCommandLineOption candles(QStringLiteral("candles"),
                                     QStringLiteral("Bars as objects or arrays."),
                                     QStringLiteral("form"), QStringLiteral("objects"));
    const QCommandLineOption errors(
        QStringLiteral("errors"),
        QStringLiteral("Refusals as detail, message or declined (200 with success false)."),
        QStringLiteral("form"), QStringLiteral("detail"));
    const QCommandLineOption paused(QStringLiteral("feed-paused"),
                                    QStringLiteral("Start with the price feed stopped."));
    const QCommandLineOption quiet(QStringLiteral("quiet"), QStringLiteral("Do not log requests."));
    const QCommandLineOption log(
        QStringLiteral("log"),
        QStringLiteral("Write the request log to this file (default: beside the state file, "
                       "named like it with \".log\"; without --state, standard error)."),
        QStringLiteral("file"));
    const QCommandLineOption logToStderr(
        QStringLiteral("log-to-stderr"),
        QStringLiteral("Write the request log to standard error, also with --state."));
    // An option must be in this list to be recognised: process() would reject a missing one as
    // unknown.
    for (const auto* o : {&port, &seed, &state, &manual, &start, &noFixtures, &noHistory, &latency,
                          &fault, &envelope, &aliases, &textNumbers, &times, &candles, &errors,
                          &paused, &quiet, &log, &logToStderr})
        p.addOption(*o);
    // Ends the program by itself after --help or an unknown option, so the code below sees only a
    // command line that parsed.
    p.process(app);

    // Returns the exit code instead of calling exit(), so "return die(...)" leaves main normally
    // and destructors run.
    auto die = [](const QString& why) {
        std::fprintf(stderr, "orvane-local-service: %s\n", qPrintable(why));
        return 2;
    };
    ov::ls::ServiceConfig config;
    bool ok = false;
    // Checked before the cast to 16 bits, which would quietly turn 70000 into 4464. Each
    // conversion overwrites ok, so it has to be tested before the next one.
    const uint portValue = p.value(port).toUInt(&ok);
    if (!ok || portValue > 65535) return die(QStringLiteral("bad --port"));
    config.port = static_cast<quint16>(portValue);
    config.seed = p.value(seed).toULongLong(&ok);
    if (!ok) return die(QStringLiteral("bad --seed"));
    config.statePath = p.value(state);
    config.manualClock = p.isSet(manual);
    if (p.isSet(start)) {
        const QDateTime t = QDateTime::fromString(p.value(start), Qt::ISODate);
        if (!t.isValid()) return die(QStringLiteral("bad --start"));
        config.startMs = t.toMSecsSinceEpoch();
    }
    config.fixtures = !p.isSet(noFixtures);
    config.fixtureHistory = !p.isSet(noHistory);
    // A delay of 0 up to 600000 ms, ten minutes, is accepted.
    config.latencyMs = p.value(latency).toInt(&ok);
    if (!ok || config.latencyMs < 0 || config.latencyMs > 600000)
        return die(QStringLiteral("bad --latency"));
    // Rules are kept in the order given. The first that does not parse stops the start, with the
    // parser's own message.
    for (const QString& text : p.values(fault)) {
        QString why;
        const auto rule = ov::ls::FaultRule::parse(text, &why);
        if (!rule) return die(why);
        config.faults.push_back(*rule);
    }
    // The words for times, candles and errors are not checked here. apply() throws for a value it
    // refuses, and without the catch that would end the program through terminate() instead of a
    // message and code 2.
    try {
        config.wire.apply(ov::ls::Json{{"envelope", p.isSet(envelope)},
                                       {"aliases", p.isSet(aliases)},
                                       {"text_numbers", p.isSet(textNumbers)},
                                       {"times", p.value(times).toStdString()},
                                       {"candles", p.value(candles).toStdString()},
                                       {"errors", p.value(errors).toStdString()}});
    } catch (const ov::ls::ServiceError& e) {
        return die(QString::fromStdString(e.text()));
    }
    config.feedPaused = p.isSet(paused);
    config.quiet = p.isSet(quiet);
    if (p.isSet(log) && p.isSet(logToStderr))
        return die(QStringLiteral("--log and --log-to-stderr exclude each other"));
    // An explicit file wins. Otherwise a state file brings its own log file, unless
    // --log-to-stderr is set. In the remaining cases logPath is left as it was.
    if (p.isSet(log))
        config.logPath = p.value(log);
    else if (!p.isSet(logToStderr) && !config.statePath.isEmpty())
        config.logPath = ov::ls::requestLogPathFor(config.statePath);

    ov::ls::LocalService service(config);
    QString why;
    if (!service.start(&why)) return die(why);
    // Logged after the start because with --port 0 the port is chosen only when the service begins
    // to listen.
    service.logLine(
        QStringLiteral(
            "orvane-local-service listening on %1 (trading /api/t/v1, journal /api/j/v1)")
            .arg(service.url().toString()));

    // SIGINT and SIGTERM end the loop normally, so the state file is written.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) == 0) {
        // Runs inside the event loop, where calling quit() is allowed. The byte is left unread,
        // since the loop is about to end anyway.
        auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app,
                         [] { QCoreApplication::quit(); });
        // Installed only once the pipe and notifier exist, so the handler has a valid descriptor
        // to write to. A signal arriving before exec() is not lost: its byte waits in the socket
        // until the loop starts. If socketpair() failed, the default action stays and a signal
        // ends the process at once.
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
    }
    return app.exec();
}
