#pragma once

#include "app/p2p/file_source.h"
#include "app/p2p/lan_link.h"
#include "app/p2p/transfer_records.h"
#include "app/p2p/transfer_timings.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace tazu {

class TransferChannel;

// What start-up (or a test) gives the transfer manager besides the services.
struct TransferOptions {
    using PickShare = std::function<QCoro::Task<std::optional<PickedShare>>()>;
    using WrapSource = std::function<std::shared_ptr<FileSource>(std::shared_ptr<FileSource>)>;
    using WrapChannel = std::function<std::shared_ptr<TransferChannel>(std::shared_ptr<TransferChannel>)>;

    TransferTimings timings;
    // The addresses offered to a downloader on the local network; unset: the system's.
    AddressSource lanAddresses;
    // Which offered addresses downloads connect to; loopback only for two
    // managers on one machine in tests.
    LanTargets lanTargets = LanTargets::network;
    // The file dialog of "Файл напрямую"; unset: nothing is ever picked.
    PickShare pickShare;
    // Test hooks: wrap the source a share is served from, and the channel a
    // download was chosen to run over.
    WrapSource wrapSource;
    WrapChannel wrapChannel;
};

// What the transfer manager gives each of its parts besides the services.
struct TransferContext {
    const TransferOptions &options;
    // The key the signed-in account's records are kept under; none while
    // nobody is signed in.
    std::function<std::optional<QString>()> scope;
    // This device's id, or the error that the keys are still starting.
    std::function<qint64()> deviceId;
    // Something the screens show changed; `soon` gathers progress into one notice.
    std::function<void(bool soon)> changed;
    // An upload or a download began or ended: the wake lock follows.
    std::function<void()> busy;
};

} // namespace tazu
