#pragma once

#include <cstddef>

// The emoji table written at build time from the Unicode data packages
// (generator/main.cpp); EmojiTable reads it.
namespace tazu::emoji_data {

// One base emoji, in the data's order.
struct Record {
    const char *text;     // UTF-8
    const char *name;     // Russian, possibly empty
    const char *keywords; // Russian, joined by " | ", possibly empty
    int category;         // EmojiCategory
    std::size_t firstVariant;
    std::size_t variantCount;
};

extern const Record kRecords[];
extern const std::size_t kRecordCount;
// The skin-tone variants, each base's together (UTF-8).
extern const char *const kVariants[];
extern const std::size_t kVariantCount;

} // namespace tazu::emoji_data
