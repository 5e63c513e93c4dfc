#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>

namespace tazu {

// The limits of one install run over SSH; tests shrink them.
struct HostRunTimings {
    // For the remote command to end.
    std::chrono::milliseconds command{std::chrono::seconds(1200)};
    // For its output streams to end after that.
    std::chrono::milliseconds streams{std::chrono::seconds(20)};
    // For closing the session and the connection.
    std::chrono::milliseconds close{std::chrono::seconds(5)};
    // For the TCP connection and the key exchange.
    std::chrono::milliseconds connect{std::chrono::seconds(20)};
    // For each answer of the login and of opening the command.
    std::chrono::milliseconds answer{std::chrono::seconds(30)};
};

// Where a blocking session reports; called on the session's own thread.
class HostSessionListener {
public:
    virtual ~HostSessionListener() = default;
    // The server's host key; true lets the login go on. Blocks until decided.
    virtual bool acceptKey(const QString &type, const QString &fingerprint) = 0;
    // A piece of the command's standard output or standard error, in arrival order.
    virtual void output(const QByteArray &bytes, bool isStderr) = 0;
    // The command did not end in time and is being closed.
    virtual void timedOut() = 0;
};

// What a finished session gives: the exit status, when one arrived.
struct HostSessionEnd {
    std::optional<int> status;
    bool timedOut = false;
};

// Where the session goes and as whom.
struct HostSessionTarget {
    QString host;
    int port = 22;
    QString user;
};

// One blocking SSH session: connect, let the listener decide on the host
// key, log in with the password (or keyboard-interactive answering only
// hidden prompts), run the fixed remote command with `script` on its
// standard input, and collect its output and exit status. Failures are
// HostRunError. Runs on the caller's thread; never on the event loop.
[[nodiscard]] HostSessionEnd runHostSession(const HostSessionTarget &target, const QString &password,
                                            const QByteArray &script, const HostRunTimings &timings,
                                            HostSessionListener &listener);

// The command run on the machine: it stores its standard input in a fresh
// file only the user can read, runs it with bash and removes it.
[[nodiscard]] QByteArray hostRemoteCommand();

} // namespace tazu
