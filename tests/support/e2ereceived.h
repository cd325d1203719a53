#pragma once

// What the local trading service received, for end-to-end tests that count requests and check
// their bodies, and the trade sounds a test hears instead of an audio output.

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringList>
#include <QTest>
#include <QUrl>

#include <memory>

#include <string>
#include <vector>

#include "platform/sound.h"
#include "service.h"

namespace ov::test {

// The bodies of the requests `request` ("POST /api/t/v1/orders") received since the first
// `from` requests, oldest first.
inline std::vector<std::string> bodiesSince(const ls::LocalService& service, size_t from,
                                            const std::string& request) {
    std::vector<std::string> out;
    const auto& all = service.received();
    const auto& bodies = service.receivedBodies();
    for (size_t i = from; i < all.size(); ++i)
        if (all[i] == request) out.push_back(bodies[i]);
    return out;
}

// Whether a request starting with `prefix` arrived since the first `from` requests.
inline bool receivedSince(const ls::LocalService& service, size_t from, const std::string& prefix) {
    const auto& all = service.received();
    for (size_t i = from; i < all.size(); ++i)
        if (all[i].rfind(prefix, 0) == 0) return true;
    return false;
}

// Posts `switches` (a JSON object) to the service's control endpoint as a developer would;
// true once the service answered 200.
inline bool control(const ls::LocalService& service, const QByteArray& switches) {
    QNetworkAccessManager network;
    QNetworkRequest request(service.url(QStringLiteral("/__control")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    std::unique_ptr<QNetworkReply> reply(network.post(request, switches));
    if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 5000)) return false;
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
}

// A sound output that adds its file name to `played` when it plays.
class RecordedSound : public SoundOutput {
public:
    explicit RecordedSound(QStringList& played) : m_played(played) {}
    QCoro::Task<void> load(QUrl source, std::chrono::milliseconds) override {
        m_name = source.fileName();
        co_return;
    }
    QCoro::Task<void> seekToStart(std::chrono::milliseconds) override { co_return; }
    void play() override { m_played << m_name; }

private:
    QStringList& m_played;
    QString m_name;
};

}  // namespace ov::test
