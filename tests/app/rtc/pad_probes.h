#pragma once

#include <gst/gst.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace tazu::test {

// How far the buffer `info` carries on `pad` is due ahead of the clock of
// `clocked` (behind it when negative), by the pad's segment; none before
// the pad has a segment or the element a clock.
inline std::optional<GstClockTimeDiff> dueAhead(GstPad *pad, GstPadProbeInfo *info, GstElement *clocked) {
    GstEvent *segmentEvent = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0);
    GstClock *clock = gst_element_get_clock(clocked);
    std::optional<GstClockTimeDiff> ahead;
    if (segmentEvent != nullptr && clock != nullptr) {
        const GstSegment *segment = nullptr;
        gst_event_parse_segment(segmentEvent, &segment);
        const GstClockTime due =
            gst_segment_to_running_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(GST_PAD_PROBE_INFO_BUFFER(info)));
        const GstClockTime now = gst_clock_get_time(clock) - gst_element_get_base_time(clocked);
        ahead = GST_CLOCK_DIFF(now, due);
    }
    if (clock != nullptr) {
        gst_object_unref(clock);
    }
    if (segmentEvent != nullptr) {
        gst_event_unref(segmentEvent);
    }
    return ahead;
}

// What passes a pad of the kinds `types` names, counted on the streaming
// thread.
class PadCount final {
public:
    PadCount(GstPad *pad, GstPadProbeType types) : _pad(GST_PAD(gst_object_ref(pad))) {
        _id = gst_pad_add_probe(_pad, types, onItem, &_count, nullptr);
    }
    ~PadCount() {
        gst_pad_remove_probe(_pad, _id);
        gst_object_unref(_pad);
    }
    PadCount(const PadCount &) = delete;
    PadCount &operator=(const PadCount &) = delete;

    [[nodiscard]] int value() const { return _count.load(); }

private:
    static GstPadProbeReturn onItem(GstPad *, GstPadProbeInfo *, gpointer data) {
        ++*static_cast<std::atomic<int> *>(data);
        return GST_PAD_PROBE_OK;
    }

    GstPad *_pad;
    gulong _id = 0;
    std::atomic<int> _count = 0;
};

// Holds a pad's first buffer, and so the thread that pushes it, until
// released.
class PadHold final {
public:
    explicit PadHold(GstPad *pad) : _pad(GST_PAD(gst_object_ref(pad))) {
        _id = gst_pad_add_probe(_pad, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BLOCK | GST_PAD_PROBE_TYPE_BUFFER),
                                onBlocked, &_holding, nullptr);
    }
    ~PadHold() {
        release();
        gst_object_unref(_pad);
    }
    PadHold(const PadHold &) = delete;
    PadHold &operator=(const PadHold &) = delete;

    [[nodiscard]] bool holding() const { return _holding.load(); }
    void release() {
        if (_id != 0) {
            gst_pad_remove_probe(_pad, std::exchange(_id, 0));
        }
    }

private:
    static GstPadProbeReturn onBlocked(GstPad *, GstPadProbeInfo *, gpointer data) {
        static_cast<std::atomic<bool> *>(data)->store(true);
        return GST_PAD_PROBE_OK;
    }

    GstPad *_pad;
    gulong _id = 0;
    std::atomic<bool> _holding = false;
};

// Probes put on pads as they come (from any thread), all taken off when
// this goes.
class PadProbes final {
public:
    PadProbes() = default;
    ~PadProbes() {
        const std::lock_guard lock(_mutex);
        for (const auto &[pad, probe] : _probes) {
            gst_pad_remove_probe(pad, probe);
            gst_object_unref(pad);
        }
    }
    PadProbes(const PadProbes &) = delete;
    PadProbes &operator=(const PadProbes &) = delete;

    // Takes a reference to `pad` of its own.
    void add(GstPad *pad, GstPadProbeType types, GstPadProbeCallback callback, gpointer data) {
        const gulong probe = gst_pad_add_probe(pad, types, callback, data, nullptr);
        const std::lock_guard lock(_mutex);
        _probes.emplace_back(GST_PAD(gst_object_ref(pad)), probe);
    }

private:
    std::mutex _mutex;
    std::vector<std::pair<GstPad *, gulong>> _probes;
};

} // namespace tazu::test
