/*
 * Checks for a pitch or for silence by polling an audio tap on the event loop until the check
 * passes or time runs out, rebuilding the tap when the sink changes.
 */
#include "app/calls/support/call_ear.h"

#include <QDebug>
#include <QTest>

namespace tazu::test {

bool CallEar::hears(double hz, int ms) {
    const bool heard = _listen([hz](const AudioTap &tap) { return carriesTone(tap, hz); }, ms);
    // `_tap` is still null when no sink appeared in time, and there is nothing to describe.
    if (!heard && _tap) {
        qWarning().noquote() << "heard" << heardText(*_tap) << "- wanted" << hz;
    }
    return heard;
}

bool CallEar::silent(int ms) {
    return _listen(isSilent, ms);
}

bool CallEar::_listen(const std::function<bool(const AudioTap &)> &check, int ms) {
    return QTest::qWaitFor(
        [&] {
            _GstElement *sink = _sink();
            if (sink == nullptr) {
                return false;
            }
            // The tap holds its sink, so a new sink never shares the old address.
            if (sink != _at) {
                _tap = std::make_unique<AudioTap>(sink);
                _at = sink;
            }
            return check(*_tap);
        },
        ms);
}

} // namespace tazu::test
