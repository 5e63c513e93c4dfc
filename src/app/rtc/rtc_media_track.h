#pragma once

#include "app/rtc/rtc_types.h"

#include "util/completer.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

struct _GstBus;
struct _GstElement;
struct _GstMessage;

namespace tazu {

namespace rtc {
class FrameFeed;
template<typename Owner>
struct Link;
} // namespace rtc

// A track of audio or video. A local one is its own small pipeline: its
// source, a conversion, an inter sink on the track's own channel, and for
// video a preview for the renderer. A peer's track carries the frames of
// its receive branch. Senders of a disabled or stopped track send filler.
class RtcMediaTrack final : public QObject, public std::enable_shared_from_this<RtcMediaTrack> {
    Q_OBJECT

public:
    // Takes a reference of `source` and `shaping` (sinking floating ones);
    // `shaping`, when given, sits between the source and the track's tail.
    // `deviceId` names the device the source reads. A StateError when the
    // pipeline does not start.
    static std::shared_ptr<RtcMediaTrack> makeLocal(RtcMediaKind kind, _GstElement *source,
                                                    _GstElement *shaping = nullptr, QString deviceId = {});
    static std::shared_ptr<RtcMediaTrack> makeRemote(RtcMediaKind kind, const QString &id);
    ~RtcMediaTrack() override;

    [[nodiscard]] QString id() const { return _id; }
    [[nodiscard]] RtcMediaKind kind() const { return _kind; }
    [[nodiscard]] bool isEnabled() const { return _enabled; }
    [[nodiscard]] bool isStopped() const { return _stopped; }
    void setEnabled(bool enabled);
    // Idempotent: the capture ends for good.
    void stop();

    // The device the source reads; empty for a source made in code.
    [[nodiscard]] QString deviceId() const { return _deviceId; }

    // Completes once the source delivered its first buffer; an error with
    // the reason when the track ended before.
    QCoro::Task<void> started();

    // Replaces a live microphone's source by the device `deviceId` (the
    // default one when it is none or no longer present). The track, its
    // senders and what lies between stay. When the new device fails, the
    // previous one is back and the error says why.
    QCoro::Task<void> switchInput(std::optional<QString> deviceId);

    // Ends a live track whose source went away: it stops and reports
    // `reason` through `ended`.
    void end(const QString &reason);

    // Where senders read a live, enabled track; empty when they send filler.
    [[nodiscard]] QByteArray liveChannel() const;
    [[nodiscard]] const std::shared_ptr<rtc::FrameFeed> &frames() const { return _frames; }

signals:
    // Enabled or stopped changed.
    void changed();
    // The source failed and the track stopped (a closed window, a device
    // unplugged); `reason` as capture errors read.
    void ended(const QString &reason);

private:
    RtcMediaTrack(RtcMediaKind kind, QString id);

    void _watch(_GstElement *source);
    void _onError(const QString &reason, bool fromSource);
    void _onFlowing(int generation);
    void _swapSource(_GstElement *source);

    static int _onBus(_GstBus *, _GstMessage *message, void *data);

    RtcMediaKind _kind;
    QString _id;
    QByteArray _channel;
    _GstElement *_pipeline = nullptr;
    _GstElement *_source = nullptr;
    QString _deviceId;
    std::shared_ptr<rtc::Link<RtcMediaTrack>> _link;
    // Counts sources, so that a late first buffer of a replaced one is ignored.
    int _generation = 0;
    Completer<void> _flowing;
    std::optional<Completer<void>> _switching;
    QString _endReason;
    std::shared_ptr<rtc::FrameFeed> _frames;
    bool _enabled = true;
    bool _stopped = false;
};

// A labelled set of tracks; bookkeeping only.
class RtcMediaStream final {
public:
    explicit RtcMediaStream(QString label) : _label(std::move(label)) {}

    [[nodiscard]] QString label() const { return _label; }
    [[nodiscard]] const QList<std::shared_ptr<RtcMediaTrack>> &tracks() const { return _tracks; }
    void add(const std::shared_ptr<RtcMediaTrack> &track);
    void remove(const std::shared_ptr<RtcMediaTrack> &track);
    // Forgets the tracks; stopping them is their owners' business.
    void dispose() { _tracks.clear(); }

private:
    QString _label;
    QList<std::shared_ptr<RtcMediaTrack>> _tracks;
};

} // namespace tazu
