#pragma once

#include "app/rtc/rtc_types.h"

#include <QByteArray>
#include <QObject>

#include <memory>

struct _GstElement;
struct _GstPad;

namespace tazu {

class RtcMediaTrack;

// The sending half of a transceiver: a permanent bin (filler and an inter
// source on the track's channel behind a selector, then the send chain)
// linked to its m-line. Without a live, enabled track it sends filler:
// silence or black frames; a video sender sends nothing until its first track.
class RtcSender final : public QObject {
    Q_OBJECT

public:
    ~RtcSender() override;

    [[nodiscard]] RtcMediaKind kind() const { return _kind; }
    [[nodiscard]] std::shared_ptr<RtcMediaTrack> track() const { return _track; }
    // Never renegotiates: the inter source restarts on the new channel.
    // A StateError for a track of the other kind.
    void replaceTrack(const std::shared_ptr<RtcMediaTrack> &track);

    [[nodiscard]] RtcSendParameters parameters() const { return _parameters; }
    void setParameters(const RtcSendParameters &parameters);

private:
    friend class RtcPeerConnection;

    // Adds the bin to `pipeline` and links it to `pad` of webrtcbin; its
    // RTP carries `ssrc`.
    RtcSender(RtcMediaKind kind, _GstElement *pipeline, _GstPad *pad, quint32 ssrc);
    void _refresh();
    void _select(bool track);
    // Starts the sources of a sender that was idle.
    void _wake();
    // The connection closed: the bin goes with its pipeline.
    void _detach();

    RtcMediaKind _kind;
    // The native transceiver, set by the connection.
    void *_transceiver = nullptr;
    // Filler, the inter source and the selector between them.
    _GstElement *_front = nullptr;
    _GstElement *_chain = nullptr;
    // The channel the inter source reads.
    QByteArray _channel;
    // A video sender before its first track: its sources stay stopped.
    bool _idle = false;
    std::shared_ptr<RtcMediaTrack> _track;
    QMetaObject::Connection _watch;
    RtcSendParameters _parameters;
};

} // namespace tazu
