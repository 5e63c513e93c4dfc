#pragma once

// The adapter's glue to GLib and GStreamer, for the rtc sources only.

#include <QCoreApplication>
#include <QByteArray>
#include <QMetaObject>

#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace tazu::rtc {

struct StructureFree {
    void operator()(GstStructure *s) const { gst_structure_free(s); }
};
struct SdpFree {
    void operator()(GstSDPMessage *m) const { gst_sdp_message_free(m); }
};
struct DescriptionFree {
    void operator()(GstWebRTCSessionDescription *d) const { gst_webrtc_session_description_free(d); }
};
using SdpMessage = std::unique_ptr<GstSDPMessage, SdpFree>;
using Description = std::unique_ptr<GstWebRTCSessionDescription, DescriptionFree>;
// Shared, so that it can ride in a queued call from a streaming thread.
using Reply = std::shared_ptr<GstStructure>;

// What a native object's handlers hold of its wrapper. Everything but
// `closed` and `taken` is touched on the event loop only.
template<typename Owner>
struct Link {
    std::atomic<bool> closed{false};
    // Events are numbered as their handlers start and reach the owner in
    // that order: handlers on two threads may post in the other order, and
    // a channel's close must not overtake its last message.
    std::atomic<std::uint64_t> taken{0};
    std::uint64_t due = 0;
    // Events posted while an earlier one was still on its way, by number.
    std::map<std::uint64_t, std::function<void(Owner &)>> ahead;
    std::weak_ptr<Owner> owner;
    // Events that came before the wrapper was ready for them; run by `start`.
    bool started = false;
    std::vector<std::function<void(Owner &)>> early;

    void start() {
        started = true;
        auto waiting = std::move(early);
        early.clear();
        for (auto &job : waiting) {
            auto live = owner.lock();
            if (closed || !live) {
                return;
            }
            job(*live);
        }
    }
};

// Handlers receive a pointer to this holder; the native object frees it
// when it is finalised, after its last handler ran.
template<typename Owner>
std::shared_ptr<Link<Owner>> *attachLink(gpointer object, std::shared_ptr<Link<Owner>> link) {
    auto *holder = new std::shared_ptr<Link<Owner>>(std::move(link));
    g_object_set_data_full(G_OBJECT(object), "tazu-link", holder,
                           [](gpointer data) { delete static_cast<std::shared_ptr<Link<Owner>> *>(data); });
    return holder;
}

// The event's place in the owner's order; a handler takes it as it starts
// and then posts its job with it, always.
template<typename Owner>
[[nodiscard]] std::uint64_t placeIn(Link<Owner> &link) {
    return link.taken.fetch_add(1);
}

// Runs `job` on the event loop with the live wrapper, after every event
// placed before it, unless the wrapper is gone or closed by then. Called
// from GStreamer threads.
template<typename Owner, typename Job>
void post(const std::shared_ptr<Link<Owner>> &link, std::uint64_t place, Job job) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [link, place, job = std::function<void(Owner &)>(std::move(job))]() mutable {
            link->ahead.emplace(place, std::move(job));
            while (!link->ahead.empty() && link->ahead.begin()->first == link->due) {
                auto next = std::move(link->ahead.begin()->second);
                link->ahead.erase(link->ahead.begin());
                ++link->due;
                if (link->closed) {
                    continue;
                }
                if (!link->started) {
                    link->early.emplace_back(std::move(next));
                } else if (auto owner = link->owner.lock()) {
                    next(*owner);
                }
            }
        },
        Qt::QueuedConnection);
}

// Posts an event placed as it is posted.
template<typename Owner, typename Job>
void post(const std::shared_ptr<Link<Owner>> &link, Job job) {
    post(link, placeIn(*link), std::move(job));
}

template<typename Owner>
const std::shared_ptr<Link<Owner>> &linkOf(gpointer data) {
    return *static_cast<std::shared_ptr<Link<Owner>> *>(data);
}

// Takes over the caller's reference of `pipeline` and stops it off the
// event loop and off its own streaming threads, since stopping joins them.
// `first`, when given, is stopped before the rest: an element holding
// upstream threads blocked on its pads releases them by flushing, so their
// sources can then be joined.
void stopPipeline(GstElement *pipeline, GstElement *first = nullptr);
// Pipelines handed to `stopPipeline` that are not yet gone.
[[nodiscard]] int stoppingPipelines();

// Starts a live source added to a running pipeline (or restarted in one)
// at the pipeline's present running time.
void startAligned(GstElement *source);

// Runs `pipeline` on the system clock, the one clock the microphones'
// pipelines and the output share.
void onSystemClock(GstElement *pipeline);

// An echo canceller pairs what the microphone heard with what the output
// played by the running times each reads, and the two run in pipelines
// started at different moments: both read the times of their one clock
// instead. The probe `probe` reads its input so and passes it on as it came.
void probeOnClockTime(GstElement *probe);
// The canceller `canceller` reads its input so. It stamps its output in the
// times it read yet passes on the segment it got, in which a source started
// by `startAligned` carries its offset; behind it goes a segment that reads
// those stamps back as the pipeline's running times.
void cancellerOnClockTime(GstElement *canceller);

// Makes `sink` (or every sink inside it) start at once instead of
// prerolling. A sink that prerolls when it joins a running pipeline makes
// the whole pipeline wait for its first buffer, and a stop in that moment
// deadlocks with the pipeline's own way back to playing.
void startWithoutPreroll(GstElement *sink);

// Sound moves in 20 ms pieces, which the encoder's frames hold whole: the
// sound server's and the elements' own defaults of 10 or 25 ms wake every
// thread on the way more often, or out of step, and longer pieces would add
// their length to the delay.
constexpr GstClockTime kSoundPeriod = 20 * GST_MSECOND;

// Sets the period of the sound device `element` (or of every sound device
// inside it) to `kSoundPeriod`. Other elements keep theirs.
void paceSound(GstElement *element);

// Once `pad` passes its first buffer, the pipeline it is in asks for its
// latency again and sets it, off the streaming thread. A pipeline whose
// sinks start without prerolling sets its latency only as it starts
// playing; parts added later, or not yet knowing their format then, would
// leave it unset: a sink counting none takes every buffer as late, and an
// audio sink then plays nothing.
void latencyAfterFirstBuffer(GstPad *pad);
// The same, with the first buffer held at `pad` until the latency is set.
// A sink that syncs to the clock takes what comes before as late and plays
// it at once, then waits the whole latency out once it is set: a burst,
// then a pause.
void latencyBeforeFirstBuffer(GstPad *pad);

// The state of the encrypted transport behind webrtcbin's sink `pad`; new
// while the pad has none yet.
[[nodiscard]] GstWebRTCDTLSTransportState transportStateAt(GstPad *pad);

// A process-wide unique name for inter channels and echo probes.
[[nodiscard]] QByteArray uniqueName(const char *prefix);

// A bin from a launch line with its unlinked pads ghosted; a StateError
// naming the line when it does not build.
[[nodiscard]] GstElement *binOf(const QByteArray &line);

} // namespace tazu::rtc
