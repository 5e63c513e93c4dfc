// Text markup over arbitrary UTF-16: links, mentions and spoilers. The
// first two bytes place the cursor of the mention lookups.
#include "support/fuzz_support.h"

#include "app/data/text_markup.h"

using namespace tazu;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    // Counts whole UTF-16 units and drops an odd last byte: 7 input bytes leave 5 for text, which
    // make 2 units.
    const QString text(reinterpret_cast<const QChar *>(data + 2), static_cast<qsizetype>((size - 2) / 2));
    // The divisor is one more than the length, so the cursor may also stand after the last unit,
    // and empty text gives 0. Bytes 06 00 over 4 units give 6 % 5 = 1.
    const qsizetype cursor = (data[0] | data[1] << 8) % (text.size() + 1);
    return fuzz::guarded([&] {
        for (const TextLink &link : findLinks(text)) {
            // A found range must be non-empty and lie inside the text, or callers that slice by it
            // would go wrong.
            if (link.start < 0 || link.length <= 0 || link.start + link.length > text.size()) {
                __builtin_trap();
            }
        }
        for (const TextMention &mention : findMentions(text)) {
            if (mention.start < 0 || mention.length <= 0 || mention.start + mention.length > text.size()) {
                __builtin_trap();
            }
        }
        (void)mentionUsernames(text);
        (void)textMentionsUser(text, QStringLiteral("anna"));
        (void)mentionTailAt(text, cursor);
        (void)replaceMentionTail(text, cursor, QStringLiteral("anna"));
        (void)splitSpoilers(text);
        (void)hideSpoilers(text);
        (void)unwrapSpoilers(text);
    });
}
