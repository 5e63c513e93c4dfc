#include "app/p2p/file_transfers.h"

namespace tazu {

FileTransfers::FileTransfers(TazuClient &client) : _client(client) {}

} // namespace tazu
