/*
 * Shows and closes desktop notifications over the D-Bus session bus and puts the unread total in
 * the window title. `init` has to finish first: it subscribes to the service's signals, asks for
 * its capabilities and only then marks the object ready, and until that point shows and cancels
 * are dropped, not queued. The service assigns its own ids, so a shared record maps the caller's
 * ids to them and to payloads, and taps and closings are translated back through it. A lock held
 * across each bus call keeps shows and cancels in the order they were made.
 */
#include "app/notify/notify_native.h"

#include "app/notify/tray_picture.h"
#include "app/notify/window_control.h"
#include "util/async_mutex.h"

#include <QCoroDBusPendingCall>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>

#include <cstdio>
#include <memory>

namespace tazu {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kAppName = QStringLiteral("Tazu");
const QString kDesktopEntry = QStringLiteral("tazu");
const QString kDefaultAction = QStringLiteral("default");
const QString kOpenLabel = QStringLiteral("Открыть");
const QString kBodyMarkup = QStringLiteral("body-markup");
// The urgency hint travels as a D-Bus byte, hence `uchar`; an `int` would be sent as another type.
constexpr uchar kNormal = 1;
constexpr uchar kCritical = 2;
// The server's own expiry.
constexpr int kDefaultExpiry = -1;

void printLine(const char *prefix, const QString &error) {
    std::fprintf(stderr, "%s%s\n", prefix, qUtf8Printable(error));
}

QDBusMessage method(const QString &name) {
    return QDBusMessage::createMethodCall(kService, kPath, kInterface, name);
}

// Servers with body markup read tags in the body: other people's text must
// stay text there.
QString escapeMarkup(QString body) {
    // The ampersand must go first, or it would escape the entities made below: "a<b" has to become
    // "a&lt;b", not "a&amp;lt;b".
    body.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    body.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    body.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    return body;
}

// What is on screen: our ids and the server's, and the payload each of ours
// hands back; shows and cancels take turns on `order`.
struct Shown final {
    // Held from before the maps are read until the bus has answered, so the next operation sees
    // the ids the previous one left.
    AsyncMutex order;
    QHash<qint64, uint> servedIds;
    QHash<qint64, QString> payloads;
};

class NativeNotify final : public QObject, public NotifyPlatform {
    Q_OBJECT

public:
    explicit NativeNotify(WindowControl &window) : _window(window) {}

    [[nodiscard]] NotifyPermission permission() const override { return _permission; }

    QCoro::Task<void> init(OnTap onTap) override {
        _onTap = std::move(onTap);
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            printLine("уведомления: ", bus.lastError().message());
            _permission = NotifyPermission::unsupported;
            co_return;
        }
        // The signal and slot names are matched as text at run time, so the signature in `SLOT`
        // must follow the slot's declaration. A mismatch would still compile, but taps would no
        // longer arrive.
        bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                    SLOT(_actionInvoked(uint, QString)));
        bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                    SLOT(_closed(uint, uint)));
        const QDBusMessage asking = method(QStringLiteral("GetCapabilities"));
        QPointer<NativeNotify> self(this);
        QDBusPendingCall sending = bus.asyncCall(asking);
        const QDBusPendingReply<QStringList> reply = co_await sending;
        if (!self) {
            co_return;
        }
        // A bus without a working notification service ends here: `_ready` stays false, and later
        // shows and cancels return at once.
        if (reply.isError()) {
            printLine("уведомления: ", reply.error().message());
            _permission = NotifyPermission::unsupported;
            co_return;
        }
        // Remembered because escaping depends on it: a server without markup would display the
        // entities literally.
        _markup = reply.value().contains(kBodyMarkup);
        _ready = true;
        _permission = NotifyPermission::granted;
    }

    // The texts are taken by value, so the coroutine owns them while it waits for the lock and the
    // reply.
    QCoro::Task<void> show(QString title, QString body, qint64 id, qint64 payload, bool call) override {
        if (!_ready) {
            co_return;
        }
        // Only `shown` is touched after a wait: it outlives this object while a call is on its way.
        const std::shared_ptr<Shown> shown = _shown;
        const QString text = _markup ? escapeMarkup(body) : body;
        // One show at a time, so a second show of an id replaces the first.
        auto guard = co_await shown->order.lock();
        QDBusMessage message = method(QStringLiteral("Notify"));
        const QVariantMap hints{{QStringLiteral("urgency"), QVariant::fromValue(call ? kCritical : kNormal)},
                                {QStringLiteral("desktop-entry"), kDesktopEntry}};
        // Replacement id 0 asks for a new notification. The first show of id 42 sends 0; if the
        // server answers 7, the next show of 42 sends 7 and replaces it on screen. The arguments
        // must keep the order and types that `Notify` defines.
        message << kAppName << shown->servedIds.value(id, 0u) << QUrl::fromLocalFile(bundleTrayPicture()).toString()
                << title << text << QStringList{kDefaultAction, kOpenLabel}
                << hints << kDefaultExpiry;
        QDBusPendingCall sending = QDBusConnection::sessionBus().asyncCall(message);
        const QDBusPendingReply<uint> reply = co_await sending;
        // A failed show leaves the maps untouched, so an earlier notification under this id can
        // still be cancelled or tapped.
        if (reply.isError()) {
            printLine("уведомление: ", reply.error().message());
            co_return;
        }
        // Overwrites the earlier entry, as the server may answer with a different id than before.
        shown->servedIds.insert(id, reply.value());
        shown->payloads.insert(id, QString::number(payload));
    }

    QCoro::Task<void> cancel(qint64 id) override {
        if (!_ready) {
            co_return;
        }
        const std::shared_ptr<Shown> shown = _shown;
        auto guard = co_await shown->order.lock();
        // Looked up only once the lock is held: a show still waiting for its reply has not
        // recorded its server id yet, and an earlier look would miss it and leave the notification
        // on screen.
        const auto served = shown->servedIds.constFind(id);
        if (served == shown->servedIds.cend()) {
            co_return;
        }
        QDBusMessage message = method(QStringLiteral("CloseNotification"));
        // The server id is copied into the message before the entry is erased, which invalidates
        // the iterator. With the entry gone, the closing signal that follows finds nothing to
        // remove, and a later show of this id starts anew.
        message << *served;
        shown->payloads.remove(id);
        shown->servedIds.erase(served);
        // A notification already gone answers with an error: nothing to do.
        QDBusPendingCall closing = QDBusConnection::sessionBus().asyncCall(message);
        // Waited for with the lock still held, so a new show of the same id cannot overtake the
        // close.
        co_await closing;
    }

    void setUnread(qint64 total) override {
        // A total of 3 gives "Tazu (3)"; 0 or less gives the plain name.
        _window.setTitle(total < 1 ? kAppName : QStringLiteral("Tazu (%1)").arg(total));
    }

    QCoro::Task<bool> requestPermission() override {
        _permission = NotifyPermission::granted;
        co_return true;
    }

private slots:
    // The signal reports actions on other programs' notifications too, so the server id is
    // translated first and an unknown one is ignored.
    void _actionInvoked(uint servedId, const QString &action) {
        const auto id = _ourId(servedId);
        if (action != kDefaultAction || !id || !_onTap) {
            return;
        }
        bool decimal = false;
        const qint64 payload = _shown->payloads.value(*id).toLongLong(&decimal);
        // An id without a payload yields an empty string, which does not parse as a number, so the
        // callback is not run with a made-up 0.
        if (decimal) {
            _onTap(payload);
        }
    }

    void _closed(uint servedId, uint) {
        if (const auto id = _ourId(servedId)) {
            // Forgetting the id makes the next show under it ask for a new notification, not the
            // replacement of a closed one.
            _shown->servedIds.remove(*id);
            _shown->payloads.remove(*id);
        }
    }

private:
    // Only notifications this process showed are ours.
    [[nodiscard]] std::optional<qint64> _ourId(uint servedId) const {
        // The map is keyed by our ids, so the reverse lookup walks it; it holds only notifications
        // not yet known to be closed.
        for (auto it = _shown->servedIds.cbegin(); it != _shown->servedIds.cend(); ++it) {
            if (*it == servedId) {
                return it.key();
            }
        }
        return std::nullopt;
    }

    WindowControl &_window;
    OnTap _onTap;
    NotifyPermission _permission = NotifyPermission::notAsked;
    bool _ready = false;
    bool _markup = false;
    std::shared_ptr<Shown> _shown = std::make_shared<Shown>();
};

} // namespace

std::unique_ptr<NotifyPlatform> createNotifyPlatform(WindowControl &window) {
    return std::make_unique<NativeNotify>(window);
}

} // namespace tazu

#include "notify_native.moc"
