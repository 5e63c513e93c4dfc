#pragma once

#include <QList>

#include <atomic>
#include <memory>
#include <utility>

namespace tazu {
class RtcPeerConnection;
}

namespace tazu::test {

// Drops the RTP a connection sends while `dropping` holds, as a vanished
// network would.
class RtpDrop final {
public:
    explicit RtpDrop(RtcPeerConnection &pc);
    ~RtpDrop();
    RtpDrop(const RtpDrop &) = delete;
    RtpDrop &operator=(const RtpDrop &) = delete;

    void setDropping(bool dropping) { *_dropping = dropping; }

private:
    std::shared_ptr<std::atomic<bool>> _dropping;
    QList<std::pair<void *, unsigned long>> _probes;
};

} // namespace tazu::test
