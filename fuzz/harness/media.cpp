// The chunked media format, opened with a fixed key.
#include "support/fuzz_support.h"

#include "crypto/media_crypto.h"

using namespace tazu;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static const QByteArray key(32, '\x44');
    const QByteArray input = fuzz::bytesOf(data, size);
    return fuzz::guarded([&] { (void)MediaCrypto::decrypt(input, key); });
}
