#pragma once

#include "app/rtc/rtc_types.h"

#include <QByteArray>

#include <map>
#include <memory>
#include <mutex>

struct _GstElement;
struct _GstPad;

namespace tazu::rtc {

class FrameFeed;

// Where a connection's received m-lines go, known from the remote
// description before any RTP, and the branches bound when webrtcbin's pads
// appear (on its streaming thread). Pads of m-lines nobody announced, and
// all pads after `close`, go to a sink that drops them.
class Receiving final {
public:
    struct Route {
        RtcMediaKind kind;
        // Video: the track's frames. Audio: the engine output's channel.
        std::shared_ptr<FrameFeed> frames;
        QByteArray channel;
    };

    // Binds the pads `webrtc` adds from now on.
    static void listen(_GstElement *webrtc, const std::shared_ptr<Receiving> &receiving);

    void route(unsigned mline, Route route);
    void close();

    void bind(_GstElement *webrtc, _GstPad *pad);

private:
    std::mutex _mutex;
    std::map<unsigned, Route> _routes;
    bool _closed = false;
};

} // namespace tazu::rtc
