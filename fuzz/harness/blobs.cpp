// Chat folders and stickers from their sealed user blobs, once opened: the
// document, its lists and every item in them.
#include "support/fuzz_support.h"

#include "app/state/chat_folder.h"
#include "app/state/sticker.h"

using namespace tazu;

namespace {

template <typename T>
void readItems(const J &document, std::string_view key) {
    const Json *list = jsonField(document.map(), key);
    if (list == nullptr || !list->is_array()) {
        return;
    }
    for (const Json &item : *list) {
        if (item.is_object()) {
            (void)T::fromJson(T::fromJson(item).toJson());
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArray input = fuzz::bytesOf(data, size);
    return fuzz::guarded([&] {
        const J document = J::decode(input);
        if (const Json *pinned = jsonField(document.map(), "pinned"); pinned && pinned->is_array()) {
            (void)ChatFolder::idsOf(*pinned);
        }
        readItems<ChatFolder>(document, "folders");
        readItems<Sticker>(document, "items");
    });
}
