#pragma once

#include "app/rtc/rtc_types.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

struct _GstElement;

namespace tazu {

namespace rtc {
class FrameFeed;
}

// A track of audio or video. A local one is its own small pipeline: its
// source, a conversion, an inter sink on the track's own channel, and for
// video a preview for the renderer. A peer's track carries the frames of
// its receive branch. Senders of a disabled or stopped track send filler.
class RtcMediaTrack final : public QObject {
    Q_OBJECT

public:
    // Takes a reference of `source` (sinking a floating one); a StateError when the pipeline
    // does not start.
    static std::shared_ptr<RtcMediaTrack> makeLocal(RtcMediaKind kind, _GstElement *source);
    static std::shared_ptr<RtcMediaTrack> makeRemote(RtcMediaKind kind, const QString &id);
    ~RtcMediaTrack() override;

    [[nodiscard]] QString id() const { return _id; }
    [[nodiscard]] RtcMediaKind kind() const { return _kind; }
    [[nodiscard]] bool isEnabled() const { return _enabled; }
    [[nodiscard]] bool isStopped() const { return _stopped; }
    void setEnabled(bool enabled);
    // Idempotent: the capture ends for good.
    void stop();

    // Where senders read a live, enabled track; empty when they send filler.
    [[nodiscard]] QByteArray liveChannel() const;
    [[nodiscard]] const std::shared_ptr<rtc::FrameFeed> &frames() const { return _frames; }

signals:
    // Enabled or stopped changed.
    void changed();

private:
    RtcMediaTrack(RtcMediaKind kind, QString id);

    RtcMediaKind _kind;
    QString _id;
    QByteArray _channel;
    _GstElement *_pipeline = nullptr;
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
