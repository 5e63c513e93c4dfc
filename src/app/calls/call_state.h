#pragma once

#include "app/calls/call_session.h"

#include <QObject>

#include <memory>

namespace tazu {

// The engine's one call as its parts share it: the current session, the
// engine's life, and the word that something changed.
class CallState final : public QObject {
    Q_OBJECT

public:
    using Session = std::shared_ptr<CallSession>;
    using Life = std::weak_ptr<char>;

    [[nodiscard]] const Session &session() const { return _session; }
    void setSession(Session session) { _session = std::move(session); }
    // A session that has not ended is always the current one: it is
    // replaced or cleared only once ended, and disposing ends it.
    [[nodiscard]] static bool alive(const Session &session);
    // Expires with the engine: work resumed afterwards stops at once.
    [[nodiscard]] Life life() const { return _life; }
    void expire() { _life.reset(); }

signals:
    void changed();
    // A short word for the user on something asked for that did not happen.
    void message(const QString &text);

private:
    Session _session;
    std::shared_ptr<char> _life = std::make_shared<char>();
};

} // namespace tazu
