#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

namespace tazu {

namespace rtc {
template<typename Owner>
struct Link;
}

// One data channel of a connection, made here or announced by the peer.
// Signals come on the event loop; none after the channel's connection closed.
class RtcDataChannel final : public QObject, public std::enable_shared_from_this<RtcDataChannel> {
    Q_OBJECT

public:
    ~RtcDataChannel() override;

    [[nodiscard]] QString label() const;
    [[nodiscard]] QString protocol() const;
    [[nodiscard]] int id() const;
    [[nodiscard]] bool isOpen() const { return _open; }
    [[nodiscard]] qint64 bufferedAmount() const;
    void setBufferedAmountLowThreshold(qint64 bytes);

    // A StateError when the channel is not open, or the message is empty
    // (the engine cannot carry one) or refused.
    void sendText(const QString &text);
    void sendBinary(const QByteArray &bytes);
    void close();

signals:
    void opened();
    void closed();
    void textMessage(const QString &text);
    void binaryMessage(const QByteArray &bytes);
    void bufferedAmountLow();

private:
    using Link = rtc::Link<RtcDataChannel>;
    friend class RtcPeerConnection;
    friend struct RtcDataChannelEvents;
    friend struct RtcPeerConnectionEvents;

    // Connects the handlers of `native` (a GstWebRTCDataChannel); any thread.
    static std::shared_ptr<Link> _listen(void *native);
    // On the event loop; takes a reference of `native`.
    static std::shared_ptr<RtcDataChannel> _wrap(void *native, std::shared_ptr<Link> link);
    RtcDataChannel(void *native, std::shared_ptr<Link> link);
    // Delivers the events so far; called once someone can hear them.
    void _start();
    // The connection closed: silent from now on.
    void _detach();
    void _onOpen();
    void _onClose();
    void _requireSendable(bool empty) const;

    void *_native;
    std::shared_ptr<Link> _link;
    bool _open = false;
    bool _ended = false;
};

} // namespace tazu
