#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>

namespace tazu {

// The picker's categories in the order of its category bar.
enum class EmojiCategory { smileys, animals, food, activities, travel, objects, symbols, flags };
inline constexpr int kEmojiCategoryCount = 8;

// One base emoji: its text, Russian name and search words, and its
// skin-tone variants.
struct Emoji final {
    QString text;
    QString name;
    EmojiCategory category = EmojiCategory::smileys;
    QStringList variants;
    // The lower-cased words of the name and keywords, "ё" read as "е".
    QStringList words;
};

// Every emoji the picker knows, in the data's order. Built once from the
// generated data and never changed.
class EmojiTable final {
public:
    [[nodiscard]] static const EmojiTable &instance();

    [[nodiscard]] const QList<Emoji> &all() const { return _all; }
    // Indexes into all() of one category.
    [[nodiscard]] const QList<int> &category(EmojiCategory category) const;
    // The base emoji `text` is, or of which it is a variant; null when neither.
    [[nodiscard]] const Emoji *find(const QString &text) const;
    // Indexes of the base emoji whose every query word begins a word of
    // their name or keywords, in table order; none for an empty query.
    [[nodiscard]] QList<int> search(const QString &query) const;

    // Lower case with "ё" read as "е", split into words.
    [[nodiscard]] static QStringList words(const QString &text);

private:
    EmojiTable();

    QList<Emoji> _all;
    std::array<QList<int>, kEmojiCategoryCount> _categories;
    QHash<QString, int> _byText;
};

} // namespace tazu
