#pragma once

#include <gst/gst.h>

#include <atomic>
#include <utility>

namespace tazu::test {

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

} // namespace tazu::test
