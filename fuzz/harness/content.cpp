// Message content in its byte form, as it comes out of an opened body, and
// every view the chat screens take of it.
#include "support/fuzz_support.h"

#include "app/data/message_content.h"

using namespace tazu;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArray input = fuzz::bytesOf(data, size);
    return fuzz::guarded([&] {
        const MessageContent content = MessageContent::fromBytes(input);
        (void)content.media();
        (void)content.media(MediaRef::Origin::ownUnsent);
        (void)content.call();
        (void)content.p2p();
        (void)content.previewFor(false);
        (void)content.copyText();
        // What was read must write a form that reads back.
        try {
            (void)MessageContent::fromBytes(content.toBytes());
        } catch (const FormatError &) {
            __builtin_trap();
        }
    });
}
