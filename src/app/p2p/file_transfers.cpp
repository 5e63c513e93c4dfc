#include "app/p2p/file_transfers.h"

namespace tazu {

FileTransfers::FileTransfers(TazuClient &client, RtcEngine &rtc) : _client(client), _rtc(rtc) {}

} // namespace tazu
