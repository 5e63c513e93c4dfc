/*
 * Runs one script on a remote machine through libssh, blocking the calling thread until the run
 * ends. runHostSession connects, lets the listener judge the server's key, logs in, and opens a
 * Channel that feeds the script to the standard input of a fixed command. Channel::pump drives
 * libssh's events, whose callbacks pass output to the listener and record end, close and status in
 * ChannelState. Failures leave as HostRunError with a kind, while a command that exceeds its limit
 * is returned with timedOut set.
 */
#include "app/host/host_ssh_session.h"

#include "app/host/host_log.h"

#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include <QByteArray>
#include <QCryptographicHash>

#include <memory>

namespace tazu {

namespace {

using Clock = std::chrono::steady_clock;
using Kind = HostRunError::Kind;

// Fixed: nothing the user typed reaches the machine's shell through it.
constexpr char kRemoteCommand[] =
    "umask 077; f=$(mktemp) || exit 1; trap 'rm -f \"$f\"' EXIT; trap 'exit 129' HUP INT TERM; "
    "cat >\"$f\" && bash \"$f\"";
// Longest single poll: between polls pump looks at the clock, its condition and the channel's
// state again.
constexpr int kPollMs = 50;

// Disconnects before freeing. runHostSession declares its Session first, so it is destroyed after
// the event and the channel that use it.
struct SessionFree {
    void operator()(ssh_session session) const {
        ssh_disconnect(session);
        ssh_free(session);
    }
};
struct KeyFree {
    void operator()(ssh_key key) const { ssh_key_free(key); }
};
struct EventFree {
    void operator()(ssh_event event) const { ssh_event_free(event); }
};
using Session = std::unique_ptr<std::remove_pointer_t<ssh_session>, SessionFree>;
using Key = std::unique_ptr<std::remove_pointer_t<ssh_key>, KeyFree>;
using Event = std::unique_ptr<std::remove_pointer_t<ssh_event>, EventFree>;

QString libraryText(ssh_session session) {
    return QString::fromUtf8(ssh_get_error(session));
}

// Judges by the wording of libssh's message, as the calls that lead here report a time-out and
// other failures with the same error code.
bool timedOutText(const QString &text) {
    return text.contains(QStringLiteral("imeout"), Qt::CaseInsensitive)
           || text.contains(QStringLiteral("timed out"), Qt::CaseInsensitive);
}

// A failure of connecting: the socket or the key exchange, or no answer in time.
[[noreturn]] void failConnect(ssh_session session) {
    const QString text = libraryText(session);
    if (timedOutText(text)) {
        throw HostRunError(Kind::timeout, text);
    }
    // A server that hangs up during the key exchange also leaves the session unconnected; kex in
    // the message tells that case from a plain socket failure.
    const bool socket = !ssh_is_connected(session) && !text.contains(QStringLiteral("kex"), Qt::CaseInsensitive);
    throw HostRunError(socket ? Kind::socket : Kind::handshake, text);
}

// A failure once connected: a lost connection, no answer in time, or anything else.
[[noreturn]] void failLater(ssh_session session) {
    const QString text = libraryText(session);
    if (timedOutText(text)) {
        throw HostRunError(Kind::timeout, text);
    }
    throw HostRunError(ssh_is_connected(session) ? Kind::other : Kind::socket, text);
}

// libssh takes the limit in two parts: 1500 ms becomes 1 second and 500000 microseconds. The
// minimum of 1 ms keeps both parts from being zero.
void setTimeout(ssh_session session, std::chrono::milliseconds limit) {
    const long ms = static_cast<long>(std::max<qint64>(1, limit.count()));
    const long seconds = ms / 1000;
    const long micros = (ms % 1000) * 1000;
    ssh_options_set(session, SSH_OPTIONS_TIMEOUT, &seconds);
    ssh_options_set(session, SSH_OPTIONS_TIMEOUT_USEC, &micros);
}

// Gives the key in the form OpenSSH shows, SHA256: and unpadded base64, so the 32 bytes of a
// digest become 43 characters. Also sets type, which must not be null.
QString fingerprintOf(ssh_session session, QString *type) {
    ssh_key raw = nullptr;
    if (ssh_get_server_publickey(session, &raw) != SSH_OK) {
        throw HostRunError(Kind::handshake, libraryText(session));
    }
    // Owns the key from here on, so the throw below still frees it.
    const Key key(raw);
    *type = QString::fromUtf8(ssh_key_type_to_char(ssh_key_type(key.get())));
    unsigned char *hash = nullptr;
    size_t length = 0;
    if (ssh_get_publickey_hash(key.get(), SSH_PUBLICKEY_HASH_SHA256, &hash, &length) != 0) {
        throw HostRunError(Kind::handshake, libraryText(session));
    }
    // Copies the digest before the library's buffer is freed on the next line.
    const QByteArray digest(reinterpret_cast<const char *>(hash), static_cast<qsizetype>(length));
    ssh_clean_pubkey_hash(&hash);
    return QStringLiteral("SHA256:") + QString::fromLatin1(digest.toBase64(QByteArray::OmitTrailingEquals));
}

// Keyboard-interactive login that gives the password only to prompts that
// do not echo; a prompt that would show its answer gets an empty one.
int interactiveLogin(ssh_session session, const QByteArray &password) {
    // The first call starts the exchange, and SSH_AUTH_INFO means that the server has sent a round
    // of prompts. The answers of a round are all set before the next call sends them. A round
    // without prompts skips the inner loop and is simply acknowledged.
    int rc = ssh_userauth_kbdint(session, nullptr, nullptr);
    while (rc == SSH_AUTH_INFO) {
        const int prompts = ssh_userauth_kbdint_getnprompts(session);
        for (int i = 0; i < prompts; ++i) {
            char echo = 0;
            (void)ssh_userauth_kbdint_getprompt(session, static_cast<unsigned>(i), &echo);
            const char *answer = echo ? "" : password.constData();
            if (ssh_userauth_kbdint_setanswer(session, static_cast<unsigned>(i), answer) < 0) {
                return SSH_AUTH_ERROR;
            }
        }
        rc = ssh_userauth_kbdint(session, nullptr, nullptr);
    }
    return rc;
}

void logIn(ssh_session session, const QString &password) {
    const QByteArray secret = password.toUtf8();
    int rc = ssh_userauth_password(session, nullptr, secret.constData());
    // Some servers take a password only through keyboard-interactive login, so that is tried when
    // the plain method was denied and the server offers the other.
    if (rc == SSH_AUTH_DENIED && (ssh_userauth_list(session, nullptr) & SSH_AUTH_METHOD_INTERACTIVE)) {
        rc = interactiveLogin(session, secret);
    }
    switch (rc) {
    case SSH_AUTH_SUCCESS:
        return;
    case SSH_AUTH_DENIED:
    // The password was right but the server wants a further method. There is none to give, so this
    // counts as a refused login.
    case SSH_AUTH_PARTIAL:
        throw HostRunError(Kind::authentication, libraryText(session));
    case SSH_AUTH_AGAIN:
        throw HostRunError(Kind::timeout, libraryText(session));
    default:
        failLater(session);
    }
}

// What the channel's callbacks saw; read and written on the session's thread only.
struct ChannelState {
    HostSessionListener *listener = nullptr;
    // Empty until the server reports how the command exited; a channel can close without that.
    std::optional<int> status;
    bool eof = false;
    bool closed = false;
};

// Copies the bytes, as libssh's buffer is only good during the call. Returning the full length
// tells libssh that all of it was consumed; otherwise it would keep the rest as unread.
int onData(ssh_session, ssh_channel, void *data, uint32_t length, int isStderr, void *user) {
    auto *state = static_cast<ChannelState *>(user);
    state->listener->output(QByteArray(static_cast<const char *>(data), static_cast<qsizetype>(length)),
                            isStderr != 0);
    return static_cast<int>(length);
}
void onEof(ssh_session, ssh_channel, void *user) {
    static_cast<ChannelState *>(user)->eof = true;
}
void onClose(ssh_session, ssh_channel, void *user) {
    static_cast<ChannelState *>(user)->closed = true;
}
void onStatus(ssh_session, ssh_channel, int status, void *user) {
    static_cast<ChannelState *>(user)->status = status;
}

// Owns one SSH channel together with the callbacks libssh calls for it. Those callbacks hold
// pointers into this object, so it is not copyable and has to stay in place while the channel
// exists.
class Channel final {
public:
    Channel(ssh_session session, HostSessionListener &listener, std::chrono::milliseconds closeLimit)
        : _session(session), _closeLimit(closeLimit) {
        _state.listener = &listener;
        _callbacks.userdata = &_state;
        _callbacks.channel_data_function = onData;
        _callbacks.channel_eof_function = onEof;
        _callbacks.channel_close_function = onClose;
        _callbacks.channel_exit_status_function = onStatus;
        // Stores the struct's size, by which libssh tells which members it has, so this has to
        // precede ssh_set_channel_callbacks.
        ssh_callbacks_init(&_callbacks);
        _channel = ssh_channel_new(session);
        if (!_channel || ssh_channel_open_session(_channel) != SSH_OK) {
            failLater(session);
        }
        // Set before exec starts the command, so that its first output already finds the
        // callbacks.
        ssh_set_channel_callbacks(_channel, &_callbacks);
    }
    ~Channel() {
        if (_channel) {
            // Replaces the session's earlier limit first, so that closing on a dead connection
            // waits no longer than closeLimit for a blocking call.
            setTimeout(_session, _closeLimit);
            close();
            ssh_channel_free(_channel);
        }
    }
    Channel(const Channel &) = delete;
    Channel &operator=(const Channel &) = delete;

    void exec(const QByteArray &command) {
        if (ssh_channel_request_exec(_channel, command.constData()) != SSH_OK) {
            failLater(_session);
        }
    }
    void send(const QByteArray &bytes) {
        qsizetype sent = 0;
        while (sent < bytes.size()) {
            const int n = ssh_channel_write(_channel, bytes.constData() + sent,
                                            static_cast<uint32_t>(bytes.size() - sent));
            if (n == SSH_ERROR) {
                failLater(_session);
            }
            // One write may take only part of the bytes; the next goes on from this position.
            sent += n;
        }
        // The remote cat reads until the end of its input, so bash would never start without this.
        if (ssh_channel_send_eof(_channel) != SSH_OK) {
            failLater(_session);
        }
    }
    // Handles what arrives until `done` holds or `until` passes; false on the time-out.
    template<typename Done>
    bool pump(ssh_event event, Clock::time_point until, Done done) {
        // The condition is tested before the clock, so what arrived in the last poll counts even
        // if the limit has just passed. A closed channel also returns true, whatever the condition
        // says, so callers must look at the state to learn which it was.
        while (!done()) {
            if (ssh_channel_is_closed(_channel)) {
                _state.closed = true;
                return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            if (left <= 0) {
                return false;
            }
            // An error while the session is still connected does not end the wait; the loop goes
            // on until the condition or the limit.
            if (ssh_event_dopoll(event, static_cast<int>(std::min<qint64>(left, kPollMs))) == SSH_ERROR
                && !ssh_is_connected(_session)) {
                throw HostRunError(Kind::socket, libraryText(_session));
            }
        }
        return true;
    }
    void close() {
        // Both the time-out path and the destructor come here, so a channel that is already closed
        // is left alone.
        if (!ssh_channel_is_closed(_channel)) {
            ssh_channel_close(_channel);
        }
    }
    [[nodiscard]] const ChannelState &state() const { return _state; }

private:
    ssh_session _session;
    std::chrono::milliseconds _closeLimit;
    ssh_channel _channel = nullptr;
    ChannelState _state;
    ssh_channel_callbacks_struct _callbacks{};
};

} // namespace

QByteArray hostRemoteCommand() {
    return QByteArray(kRemoteCommand);
}

HostSessionEnd runHostSession(const HostSessionTarget &target, const QString &password, const QByteArray &script,
                              const HostRunTimings &timings, HostSessionListener &listener) {
    const Session session(ssh_new());
    if (!session) {
        throw HostRunError(Kind::other, QStringLiteral("ssh_new"));
    }
    ssh_session s = session.get();
    // The user's and the system's SSH configuration stay out of it.
    const bool noConfig = false;
    const QByteArray host = target.host.toUtf8();
    const QByteArray user = target.user.toUtf8();
    // libssh reads option values through untyped pointers, so this variable must be exactly an
    // unsigned int, as noConfig must be a bool.
    const unsigned int port = static_cast<unsigned int>(target.port);
    ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &noConfig);
    ssh_options_set(s, SSH_OPTIONS_HOST, host.constData());
    ssh_options_set(s, SSH_OPTIONS_PORT, &port);
    ssh_options_set(s, SSH_OPTIONS_USER, user.constData());
    setTimeout(s, timings.connect);
    if (ssh_connect(s) != SSH_OK) {
        failConnect(s);
    }

    QString type;
    const QString fingerprint = fingerprintOf(s, &type);
    // Decided before logIn, so a server whose key is refused never receives the password.
    if (!listener.acceptKey(type, fingerprint)) {
        throw HostRunError(Kind::keyRefused, QStringLiteral("host key refused"));
    }

    // Applies to the blocking calls from here on. The time the user takes over the key falls under
    // neither limit, as acceptKey is no libssh call.
    setTimeout(s, timings.answer);
    logIn(s, password);

    const Event event(ssh_event_new());
    if (!event || ssh_event_add_session(event.get(), s) != SSH_OK) {
        throw HostRunError(Kind::other, QStringLiteral("ssh_event"));
    }
    HostSessionEnd end;
    {
        // The block destroys the channel while the session is still connected and registered with
        // the event.
        Channel channel(s, listener, timings.close);
        channel.exec(hostRemoteCommand());
        channel.send(script);
        const ChannelState &state = channel.state();
        // A close also ends the wait, because a lost channel would never deliver a status.
        const bool ended = channel.pump(event.get(), Clock::now() + timings.command,
                                        [&state] { return state.status.has_value() || state.closed; });
        if (!ended) {
            end.timedOut = true;
            listener.timedOut();
            channel.close();
        } else {
            // The exit status can arrive before the last output, and that output holds the ready
            // line, so the stream's end gets a wait of its own. An error here is dropped because
            // the outcome of the command is already recorded.
            try {
                (void)channel.pump(event.get(), Clock::now() + timings.streams,
                                   [&state] { return state.eof || state.closed; });
            } catch (const HostRunError &) {
                // The output's end is not waited for beyond this.
            }
        }
        // Copied while the channel is alive, since state refers to a member of it.
        end.status = state.status;
    }
    ssh_event_remove_session(event.get(), s);
    if (!end.status && !end.timedOut) {
        // The command ended without a status, long before its limit: for this
        // program the connection to it was lost.
        throw HostRunError(Kind::socket, QStringLiteral("the session closed without an exit status"));
    }
    return end;
}

} // namespace tazu
