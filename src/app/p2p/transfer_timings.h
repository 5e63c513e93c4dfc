#pragma once

#include <chrono>

namespace tazu {

// Every timer of the direct transfers; tests shrink them.
struct TransferTimings {
    // How often a data-channel sender rereads the buffered amount when no
    // low-buffer event comes.
    std::chrono::milliseconds bufferPoll{50};
    // How long a local-network listener waits for its one connection.
    std::chrono::milliseconds listenerLife{60'000};
    // How long an accepted connection has to prove itself with its hello.
    std::chrono::milliseconds helloLimit{15'000};
    // How long a connecting device waits for a pinned connection.
    std::chrono::milliseconds connectLimit{5'000};
    // How long a downloader waits for the sharing device's answer.
    std::chrono::milliseconds answerLimit{25'000};
    // How often a download asks again while the sender is online but the
    // device that holds the file did not answer: a device of a user already
    // online comes up with no change of presence to wake the download.
    std::chrono::milliseconds silentDeviceRetry{30'000};
    // How often the watchdog looks at the links, and the silence after
    // which it closes one.
    std::chrono::milliseconds watchdogTick{5'000};
    std::chrono::milliseconds silenceLimit{45'000};
    // The automatic retry waits this times the retry number: after a broken
    // transfer, and after a connection that never came up.
    std::chrono::milliseconds transferRetryStep{2'000};
    std::chrono::milliseconds connectRetryStep{3'000};
    // Progress reaches the screens at most this often.
    std::chrono::milliseconds progressNotify{250};
    // How long a device that has just come online waits for its chat list
    // before it judges who may pull a file.
    std::chrono::milliseconds chatListWait{5'000};
    // A served replica asks the server again after this long.
    std::chrono::milliseconds replicaReauthorise{15'000};
    // How long a replica fetch waits for a source's answer, and for the
    // source's whole transfer.
    std::chrono::milliseconds replicaAnswerLimit{10'000};
    std::chrono::milliseconds replicaSourceLimit{180'000};
    // How often the device tells the server again which media it holds.
    std::chrono::milliseconds announceEvery{60'000};
};

} // namespace tazu
