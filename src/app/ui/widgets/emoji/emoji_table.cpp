/*
 * Builds the emoji table from the generated records on first use, then answers lookups by
 * category, by text and by search words. The category lists and the text hash hold positions in
 * _all, so its order must stay as built. Names, keywords and queries all go through words(), which
 * lets search() compare them directly.
 */
#include "app/ui/widgets/emoji/emoji_table.h"

#include "app/ui/widgets/emoji/emoji_data.h"

#include <algorithm>

namespace tazu {

const EmojiTable &EmojiTable::instance() {
    static const EmojiTable table;
    return table;
}

EmojiTable::EmojiTable() {
    _all.reserve(qsizetype(emoji_data::kRecordCount));
    for (std::size_t i = 0; i < emoji_data::kRecordCount; ++i) {
        const emoji_data::Record &record = emoji_data::kRecords[i];
        Emoji emoji;
        emoji.text = QString::fromUtf8(record.text);
        emoji.name = QString::fromUtf8(record.name);
        emoji.category = EmojiCategory(record.category);
        // A record's variants are one consecutive run in kVariants: firstVariant 10 with a count
        // of 5 takes entries 10 to 14.
        for (std::size_t v = 0; v < record.variantCount; ++v) {
            emoji.variants.append(QString::fromUtf8(emoji_data::kVariants[record.firstVariant + v]));
        }
        emoji.words = words(emoji.name + u' ' + QString::fromUtf8(record.keywords));
        // Read before the append below, so this is the position the emoji is about to take.
        const int index = int(_all.size());
        _byText.insert(emoji.text, index);
        for (const QString &variant : std::as_const(emoji.variants)) {
            _byText.insert(variant, index);
        }
        _categories[std::size_t(record.category)].append(index);
        _all.append(std::move(emoji));
    }
}

const QList<int> &EmojiTable::category(EmojiCategory category) const {
    return _categories[std::size_t(category)];
}

const Emoji *EmojiTable::find(const QString &text) const {
    const auto it = _byText.constFind(text);
    return it == _byText.cend() ? nullptr : &_all[*it];
}

QList<int> EmojiTable::search(const QString &query) const {
    const QStringList wanted = words(query);
    QList<int> found;
    // Without this exit std::all_of, true for an empty list, would match every emoji.
    if (wanted.isEmpty()) {
        return found;
    }
    for (int i = 0; i < _all.size(); ++i) {
        const QStringList &own = _all[i].words;
        const bool all = std::all_of(wanted.cbegin(), wanted.cend(), [&own](const QString &word) {
            return std::any_of(own.cbegin(), own.cend(), [&word](const QString &w) { return w.startsWith(word); });
        });
        if (all) {
            found.append(i);
        }
    }
    return found;
}

QStringList EmojiTable::words(const QString &text) {
    QStringList out;
    QString word;
    for (QChar c : text.toLower()) {
        if (c.isLetterOrNumber()) {
            word += c == u'ё' ? u'е' : c;
        } else if (!word.isEmpty()) {
            out.append(std::exchange(word, QString()));
        }
    }
    // The last word has no separator after it to push it out.
    if (!word.isEmpty()) {
        out.append(word);
    }
    out.removeDuplicates();
    return out;
}

} // namespace tazu
