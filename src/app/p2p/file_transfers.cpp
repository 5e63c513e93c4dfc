#include "app/p2p/file_transfers.h"

namespace tazu {

FileTransfers::FileTransfers(TazuClient &client, RtcEngine &rtc) : _client(client), _rtc(rtc) {}

QCoro::Task<bool> FileTransfers::shareFile(qint64, std::optional<qint64>) {
    co_return false;
}

} // namespace tazu
