#pragma once

#include "broker.h"
#include "market.h"
#include "wire.h"

namespace ov::ls {

// The trading records in the reply forms the terminal reads, by the wire style in force.
class Render {
public:
    Render(const WireStyle& style, const Broker& broker) : m_style(style), m_broker(broker) {}

    const WireStyle& style() const { return m_style; }

    Json quote(const Instrument& in) const;
    Json position(const Account& a, const Position& p) const;
    Json pending(const PendingOrder& o) const;
    Json deal(const Deal& d) const;
    Json alert(const Alert& al) const;
    Json session(const Session& s, bool current) const;
    Json server(const ServerInfo& s) const;
    Json me(const Account& a, bool readOnly) const;
    Json candles(const Instrument& in, const std::vector<Bar>& bars) const;
    // A row list under its name (or its alternative name).
    Json list(const char* key, const char* altKey, Json rows) const;

private:
    const Instrument& instrument(qint64 id) const;
    const WireStyle& m_style;
    const Broker& m_broker;
};

}  // namespace ov::ls
