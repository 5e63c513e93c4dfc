// The stand-in server's reader of HTTP/1.1 request heads.
#include "support/fuzz_support.h"

#include "http/http_head.h"

using namespace tazu;
using namespace tazu::server;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArray input = fuzz::bytesOf(data, size);
    return fuzz::guarded([&] {
        if (const auto head = HttpHead::parse(input)) {
            (void)head->header("content-type");
            (void)head->rawPath();
            // A head without a length passes, and so does one that parse refuses. A length that
            // was accepted must be zero or more.
            if (head->contentLength && *head->contentLength < 0) {
                __builtin_trap();
            }
        }
    });
}
