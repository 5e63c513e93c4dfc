/*
 * Builds the whole server as one object and starts it. Parts wires stores, services and endpoints
 * together by reference, installs the routes and passes new WebSocket connections to the hub.
 * Constructing it opens no port; start() does, in a fixed order: TLS, the main port, then the
 * control surface if test control is on. That surface shares its fault rules, frame rules, hooks
 * and logs with the main server, which is how a command sent to one port changes what the other
 * answers.
 */
#include "dev_server.h"

#include "api/admin_endpoints.h"
#include "api/auth_endpoints.h"
#include "api/call_endpoints.h"
#include "api/chat_endpoints.h"
#include "api/chat_writer.h"
#include "api/device_keys_endpoints.h"
#include "api/fanout.h"
#include "api/group_endpoints.h"
#include "api/group_writer.h"
#include "api/history_endpoints.h"
#include "api/media_endpoints.h"
#include "api/message_endpoints.h"
#include "api/profile_endpoints.h"
#include "api/reaction_endpoints.h"
#include "api/release_endpoints.h"
#include "api/replica_endpoints.h"
#include "api/server_context.h"
#include "api/session_endpoints.h"
#include "api/vault_endpoints.h"
#include "api/wire_writer.h"
#include "auth/authenticator.h"
#include "auth/code_challenges.h"
#include "auth/mail_sink.h"
#include "auth/session_service.h"
#include "control/activity_log.h"
#include "control/content_controls.h"
#include "control/control_surface.h"
#include "control/fault_injector.h"
#include "control/frame_rules.h"
#include "control/test_hooks.h"
#include "http/api_gateway.h"
#include "http/http_listener.h"
#include "http/router.h"
#include "media/clear_jobs.h"
#include "media/media_files.h"
#include "media/retention_purge.h"
#include "realtime/frame_handler.h"
#include "realtime/hub.h"
#include "realtime/presence.h"
#include "release/release_files.h"
#include "store/challenge_store.h"
#include "store/chat_store.h"
#include "store/database.h"
#include "store/device_store.h"
#include "store/group_store.h"
#include "store/media_store.h"
#include "store/message_store.h"
#include "store/prekey_store.h"
#include "store/replica_store.h"
#include "store/reset_mark_store.h"
#include "store/server_meta.h"
#include "store/user_store.h"
#include "store/vault_store.h"
#include "util/error.h"

#include <QDir>
#include <QFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QWebSocket>

namespace tazu::server {

namespace {

// Applies to the request log and the frame log separately, so together they may hold 40000
// entries.
constexpr std::size_t kLogCapacity = 20000;
const QString kDatabaseFile = QStringLiteral("tazu.sqlite");

// mkpath() also succeeds for a folder that already exists, so a restart on old data passes. This
// runs while `db` is being built, ahead of the other users of the data folder.
QString dataFile(const QString &dir) {
    if (!QDir().mkpath(dir)) {
        throw StateError(QStringLiteral("не удалось создать папку данных %1").arg(dir));
    }
    return QDir(dir).filePath(kDatabaseFile);
}

QSslKey readKey(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw StateError(QStringLiteral("не удалось прочитать ключ TLS %1").arg(path));
    }
    const QByteArray pem = file.readAll();
    // The key type is not known beforehand. QSslKey is null when the data does not fit the
    // algorithm, so RSA is tried first and then EC; any other type ends in the error below.
    for (const auto algorithm : {QSsl::Rsa, QSsl::Ec}) {
        QSslKey key(pem, algorithm, QSsl::Pem);
        if (!key.isNull()) {
            return key;
        }
    }
    throw StateError(QStringLiteral("ключ TLS не читается: %1").arg(path));
}

QSslCertificate readCertificate(const QString &path) {
    const auto certificates = QSslCertificate::fromPath(path, QSsl::Pem);
    // The list is empty for a missing file as well as for one without a PEM certificate, so both
    // end in this error.
    if (certificates.isEmpty()) {
        throw StateError(QStringLiteral("сертификат TLS не читается: %1").arg(path));
    }
    return certificates.first();
}

// The upload route, whose bodies are written to disk as they arrive.
bool spoolsUpload(const QByteArray &method, const QByteArray &rawPath) {
    // An exact comparison: "/api/media/7" or a trailing slash does not count as an upload.
    return method == "POST" && rawPath == "/api/media";
}

} // namespace

// Members in construction order: each may use the ones above it.
struct DevServer::Parts {
    // Members are built in the order they are declared below, not in the order of this list, and
    // those with a default initialiser there, such as `users{db}`, take their turn in between.
    // `sessions` can therefore be given `replicas` and `hub`, which are declared above it. Moving
    // a member above one it uses would hand it an object not yet built.
    explicit Parts(const ServerOptions &options)
        : db(dataFile(options.dataDir)),
          meta(db, options.owner),
          mediaFiles(options.dataDir),
          releases(options.releasesDir),
          mail(options.testControl.has_value(), options.printCodes),
          codes(challenges, meta, mail),
          sessions(db, devices, resetMarks, replicas, hub),
          wire(hub),
          chatWriter(chats, messages, users, wire),
          groupWriter(chats, groups, users, wire),
          fanout(hub, chats, chatWriter),
          retention(options.retentionDays, media, replicas, mediaFiles),
          ctx{options, db,         meta,       users,   devices,  prekeys, vaults, chats,    groups,
              messages, resetMarks, media,     replicas, mediaFiles, clearJobs, hub,  auth,   sessions,
              codes,   wire,       chatWriter, groupWriter, fanout, hooks},
          presence(hub, chats, users),
          frames(ctx),
          authEndpoints(ctx),
          profileEndpoints(ctx),
          vaultEndpoints(ctx),
          deviceKeysEndpoints(ctx),
          sessionEndpoints(ctx),
          chatEndpoints(ctx),
          messageEndpoints(ctx),
          reactionEndpoints(ctx),
          historyEndpoints(ctx),
          groupEndpoints(ctx),
          mediaEndpoints(ctx),
          replicaEndpoints(ctx),
          adminEndpoints(ctx),
          callEndpoints(ctx, options.turnJson),
          releaseEndpoints(releases),
          gateway(router, faults, requestLog),
          listener(gateway, true) {
        // `router` is declared after the endpoints, so routes can be added only here in the body,
        // when both exist. The port is still closed, so no request can meet a half-filled router.
        authEndpoints.install(router);
        profileEndpoints.install(router);
        vaultEndpoints.install(router);
        deviceKeysEndpoints.install(router);
        sessionEndpoints.install(router);
        chatEndpoints.install(router);
        messageEndpoints.install(router);
        reactionEndpoints.install(router);
        historyEndpoints.install(router);
        groupEndpoints.install(router);
        mediaEndpoints.install(router);
        replicaEndpoints.install(router);
        adminEndpoints.install(router);
        callEndpoints.install(router);
        releaseEndpoints.install(router);
        // `hub` is the context object, so Qt drops the connection when the hub is destroyed and
        // the lambda cannot reach it afterwards.
        QObject::connect(&listener, &HttpListener::newWebSocketConnection, &hub, [this] {
            // One signal may stand for several waiting connections, so the queue is emptied each
            // time; an empty pointer is skipped without ending the loop.
            while (listener.hasPendingWebSocketConnections()) {
                if (auto socket = listener.nextPendingWebSocketConnection()) {
                    hub.accept(std::move(socket));
                }
            }
        });
    }

    // Members are destroyed in reverse order, so the logs, frame rules and hooks declared first
    // outlive the hub, the clean-up jobs and the gateway that were given them.
    ActivityLog requestLog{kLogCapacity};
    ActivityLog frameLog{kLogCapacity};
    FrameRules frameRules;
    TestHooks hooks;
    Database db;
    ServerMeta meta;
    UserStore users{db};
    DeviceStore devices{db};
    DevicePreKeyStore prekeys{db};
    VaultStore vaults{db};
    ChallengeStore challenges{db};
    ChatStore chats{db};
    GroupStore groups{db};
    MessageStore messages{db};
    ResetMarkStore resetMarks{db};
    MediaStore media{db};
    ReplicaStore replicas{db};
    MediaFiles mediaFiles;
    ReleaseFiles releases;
    ClearJobs clearJobs{media, mediaFiles, hooks};
    // Gets the same log and rules that start() later hands to the control commands.
    Hub hub{frameLog, frameRules};
    Authenticator auth{devices};
    MailSink mail;
    CodeChallenges codes;
    SessionService sessions;
    WireWriter wire;
    ChatWriter chatWriter;
    GroupWriter groupWriter;
    Fanout fanout;
    RetentionPurge retention;
    // Filled by position in the constructor's list, so the order there has to follow
    // ServerContext's own.
    ServerContext ctx;
    Presence presence;
    FrameHandler frames;
    AuthEndpoints authEndpoints;
    ProfileEndpoints profileEndpoints;
    VaultEndpoints vaultEndpoints;
    DeviceKeysEndpoints deviceKeysEndpoints;
    SessionEndpoints sessionEndpoints;
    ChatEndpoints chatEndpoints;
    MessageEndpoints messageEndpoints;
    ReactionEndpoints reactionEndpoints;
    HistoryEndpoints historyEndpoints;
    GroupEndpoints groupEndpoints;
    MediaEndpoints mediaEndpoints;
    ReplicaEndpoints replicaEndpoints;
    AdminEndpoints adminEndpoints;
    CallEndpoints callEndpoints;
    ReleaseEndpoints releaseEndpoints;
    Router router;
    // Present without test control too; with no rules it yields neither a delay nor an error.
    FaultInjector faults;
    ApiGateway gateway;
    HttpListener listener;
    // This and `contentControls` stay null unless test control is on. Being last, they are
    // destroyed before the parts they refer to.
    std::unique_ptr<ControlSurface> control;
    std::unique_ptr<ContentControls> contentControls;
};

// Parts is built from the member, not from the parameter, which has been moved from by then. This
// needs `_options` to be declared before `_parts`.
DevServer::DevServer(ServerOptions options) : _options(std::move(options)), _parts(std::make_unique<Parts>(_options)) {}

DevServer::~DevServer() = default;

void DevServer::start() {
    // The certificate path alone decides: when it is empty the key path is not looked at. TLS is
    // set before the port opens, so it covers the first connection too.
    if (!_options.tlsCert.isEmpty()) {
        _parts->listener.useTls(readCertificate(_options.tlsCert), readKey(_options.tlsKey));
    }
    _port = _parts->listener.start(
        _options.listen.address, _options.listen.port,
        BodyRules{_parts->mediaFiles.spoolDir(), kMaxMediaBody, spoolsUpload, kJsonBodyLimit}, _options.deadlines);
    if (_port == 0) {
        throw StateError(
            QStringLiteral("не удалось занять адрес %1").arg(_options.listen.withPort(_options.listen.port)));
    }
    // Comes after the main port is taken, because the control surface is given that number and
    // reports it in its health reply.
    if (_options.testControl) {
        _parts->control = std::make_unique<ControlSurface>(ControlSurface::Parts{
            _parts->ctx, _parts->faults, _parts->frameRules, _parts->mail, _parts->requestLog, _parts->frameLog});
        _parts->contentControls = std::make_unique<ContentControls>(
            ContentControls::Parts{_parts->ctx, _parts->frameRules, _parts->releases, _parts->retention});
        // Added before listen() below, so the first control request already finds these commands.
        _parts->contentControls->install(_parts->control->router());
        // Whatever fails unmeant, in a request, a frame or a timed task, is kept for the tests.
        const FaultObserver record = [control = _parts->control.get()](const QString &fault) {
            control->recordFault(fault);
        };
        // This is the main router; the control surface set an observer on its own router when it
        // was constructed.
        _parts->router.setFaultObserver(record);
        _parts->hub.setFaultObserver(record);
        _parts->retention.setFaultObserver(record);
        _parts->clearJobs.setFaultObserver(record);
        _controlPort = _parts->control->listen(_options.testControl->address, _options.testControl->port, _port);
    }
}

QString DevServer::listeningLine() const {
    // Shows the port start() obtained, not the one asked for in the options.
    return QStringLiteral("listening %1").arg(_options.listen.withPort(_port));
}

QString DevServer::controlLine() const {
    // Empty without test control; otherwise the line carries the address, the port taken and the
    // token that control requests must send.
    if (!_parts->control) {
        return {};
    }
    return QStringLiteral("control %1 %2").arg(_options.testControl->withPort(_controlPort), _parts->control->token());
}

} // namespace tazu::server
