/*
 * Wraps a native WebRTC data channel in an object with Qt signals. `_listen` connects the native
 * handlers to a link, `_wrap` makes the wrapper that owns that link's events, and `_start` then
 * starts the link and catches up with a channel already open. Handlers run on GStreamer threads
 * and reach the wrapper only through functions posted to the link. Two flags carry the state:
 * `_open` permits sending, and `_ended` marks the end, after which neither `opened` nor `closed`
 * is emitted.
 */
#include "app/rtc/rtc_data_channel.h"

#include "app/rtc/rtc_native.h"
#include "util/error.h"

namespace tazu {

using rtc::linkOf;
using rtc::placeIn;
using rtc::post;

namespace {

const QString kNotOpen = QStringLiteral("Канал данных не открыт");
const QString kEmpty = QStringLiteral("Пустое сообщение по каналу данных не передаётся");

GstWebRTCDataChannel *native(void *pointer) {
    return static_cast<GstWebRTCDataChannel *>(pointer);
}

QString textProperty(void *object, const char *name) {
    gchar *text = nullptr;
    g_object_get(object, name, &text, nullptr);
    // `g_object_get` hands over its own copy of the string, freed here once converted; a null
    // property gives an empty result.
    QString result = QString::fromUtf8(text);
    g_free(text);
    return result;
}

// Sends through a `_full` function; a refusal is a StateError with its text.
template<typename Send, typename Payload>
void sendWith(Send send, void *channel, Payload payload) {
    GError *error = nullptr;
    if (send(native(channel), payload, &error) == FALSE) {
        // The stand-by text serves a refusal that came without an error.
        const QString text = error != nullptr ? QString::fromUtf8(error->message) : kNotOpen;
        g_clear_error(&error);
        throw StateError(text);
    }
}

} // namespace

// The native handlers, on GStreamer threads.
struct RtcDataChannelEvents {
    static void open(GstWebRTCDataChannel *, gpointer data) {
        post(linkOf<RtcDataChannel>(data), [](RtcDataChannel &channel) { channel._onOpen(); });
    }
    static void close(GstWebRTCDataChannel *, gpointer data) {
        post(linkOf<RtcDataChannel>(data), [](RtcDataChannel &channel) { channel._onClose(); });
    }
    // A message takes its place before its copy is made: a close on another
    // thread meanwhile comes after it.
    static void text(GstWebRTCDataChannel *, gchar *text, gpointer data) {
        const auto &link = linkOf<RtcDataChannel>(data);
        const std::uint64_t place = placeIn(*link);
        post(link, place, [text = QString::fromUtf8(text)](RtcDataChannel &channel) { emit channel.textMessage(text); });
    }
    static void binary(GstWebRTCDataChannel *, GBytes *bytes, gpointer data) {
        const auto &link = linkOf<RtcDataChannel>(data);
        const std::uint64_t place = placeIn(*link);
        QByteArray copy;
        // Null bytes still count as a message and arrive as an empty array.
        if (bytes != nullptr) {
            gsize size = 0;
            const auto *start = static_cast<const char *>(g_bytes_get_data(bytes, &size));
            // The posted function needs its own copy, because the bytes belong to the signal's
            // emission.
            copy = QByteArray(start, static_cast<qsizetype>(size));
        }
        post(link, place, [copy](RtcDataChannel &channel) { emit channel.binaryMessage(copy); });
    }
    static void low(GstWebRTCDataChannel *, gpointer data) {
        post(linkOf<RtcDataChannel>(data), [](RtcDataChannel &channel) { emit channel.bufferedAmountLow(); });
    }
};

// The link is attached before any handler is connected, since each handler finds it through
// `holder`. The wrapper need not exist yet.
std::shared_ptr<RtcDataChannel::Link> RtcDataChannel::_listen(void *channel) {
    auto link = std::make_shared<Link>();
    auto *holder = rtc::attachLink(channel, link);
    g_signal_connect(channel, "on-open", G_CALLBACK(RtcDataChannelEvents::open), holder);
    g_signal_connect(channel, "on-close", G_CALLBACK(RtcDataChannelEvents::close), holder);
    g_signal_connect(channel, "on-message-string", G_CALLBACK(RtcDataChannelEvents::text), holder);
    g_signal_connect(channel, "on-message-data", G_CALLBACK(RtcDataChannelEvents::binary), holder);
    g_signal_connect(channel, "on-buffered-amount-low", G_CALLBACK(RtcDataChannelEvents::low), holder);
    return link;
}

std::shared_ptr<RtcDataChannel> RtcDataChannel::_wrap(void *channel, std::shared_ptr<Link> link) {
    std::shared_ptr<RtcDataChannel> wrapper(new RtcDataChannel(channel, std::move(link)));
    // Set here and not in the constructor, where no `shared_ptr` to the wrapper exists yet.
    wrapper->_link->owner = wrapper;
    return wrapper;
}

// Takes a reference of its own on the channel, which the destructor gives back.
RtcDataChannel::RtcDataChannel(void *channel, std::shared_ptr<Link> link)
    : _native(gst_object_ref(channel)), _link(std::move(link)) {}

RtcDataChannel::~RtcDataChannel() {
    // Marked before the native close below, so that an on-close it causes finds the link already
    // closed.
    _link->closed = true;
    // A channel that ended or was detached is not closed again; one still connecting is.
    if (!_ended) {
        gst_webrtc_data_channel_close(native(_native));
    }
    gst_object_unref(_native);
}

void RtcDataChannel::_start() {
    _link->start();
    GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CONNECTING;
    g_object_get(_native, "ready-state", &state, nullptr);
    // Opened before its handlers were connected.
    if (state == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN && !_link->closed) {
        // The on-open signal may report the same opening as well; the `_open` check in `_onOpen`
        // keeps `opened` to one emission.
        _onOpen();
    }
}

// Ends the wrapper silently: `closed` is not emitted, later sends throw, and neither `close` nor
// the destructor touches the native channel's state any more.
void RtcDataChannel::_detach() {
    _link->closed = true;
    _open = false;
    _ended = true;
}

void RtcDataChannel::_onOpen() {
    if (_open || _ended) {
        return;
    }
    _open = true;
    emit opened();
}

void RtcDataChannel::_onClose() {
    _open = false;
    if (_ended) {
        return;
    }
    // Set before the signal, so a slot that calls `close` returns at once. A channel that never
    // opened still emits `closed`.
    _ended = true;
    emit closed();
}

QString RtcDataChannel::label() const {
    return textProperty(_native, "label");
}

QString RtcDataChannel::protocol() const {
    return textProperty(_native, "protocol");
}

int RtcDataChannel::id() const {
    gint id = -1;
    g_object_get(_native, "id", &id, nullptr);
    return id;
}

qint64 RtcDataChannel::bufferedAmount() const {
    // The variable must have the property's exact 64-bit type, as `g_object_get` writes through an
    // untyped pointer.
    guint64 amount = 0;
    g_object_get(_native, "buffered-amount", &amount, nullptr);
    return static_cast<qint64>(amount);
}

void RtcDataChannel::setBufferedAmountLowThreshold(qint64 bytes) {
    // Negative thresholds become 0; cast directly, -1 would turn into 18446744073709551615. The
    // cast itself matters because variadic arguments are not converted to the property's type.
    g_object_set(_native, "buffered-amount-low-threshold", static_cast<guint64>(std::max<qint64>(bytes, 0)),
                 nullptr);
}

// The open check comes first, so an empty message on a channel that is not open is reported as not
// open.
void RtcDataChannel::_requireSendable(bool empty) const {
    if (!_open) {
        throw StateError(kNotOpen);
    }
    // The engine fails an empty message and then closes the whole channel.
    if (empty) {
        throw StateError(kEmpty);
    }
}

void RtcDataChannel::sendText(const QString &text) {
    _requireSendable(text.isEmpty());
    // A named local keeps the bytes alive until the send returns.
    const QByteArray utf8 = text.toUtf8();
    sendWith(gst_webrtc_data_channel_send_string_full, _native, utf8.constData());
}

void RtcDataChannel::sendBinary(const QByteArray &bytes) {
    _requireSendable(bytes.isEmpty());
    // `g_bytes_new` copies the data, and the smart pointer releases that copy even when `sendWith`
    // throws.
    std::unique_ptr<GBytes, decltype(&g_bytes_unref)> payload(
        g_bytes_new(bytes.constData(), static_cast<gsize>(bytes.size())), g_bytes_unref);
    sendWith(gst_webrtc_data_channel_send_data_full, _native, payload.get());
}

void RtcDataChannel::close() {
    if (_ended) {
        return;
    }
    // Sending is refused from here without waiting for on-close. `_ended` stays false so that
    // `_onClose` can still emit `closed`.
    _open = false;
    gst_webrtc_data_channel_close(native(_native));
}

} // namespace tazu
