#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

class QFont;

namespace tazu {

// The answer of the emoji font check kept between runs, one small file per
// family in a folder of its own. Each answer is stored under a key made of
// what it depends on: the font file that draws the family (its 'head'
// table, which carries the font's revision and a checksum of the whole
// file), the toolkit that shapes it and the texts checked. A file that is
// missing, damaged or of another key is no answer. Blocking file calls.
class EmojiCheckStore final {
public:
    explicit EmojiCheckStore(QString folder);

    // The key of checking `texts` in `font`.
    [[nodiscard]] static QByteArray keyOf(const QFont &font, const QStringList &texts);

    // The drawable texts stored for the family under `key`.
    [[nodiscard]] std::optional<QSet<QString>> load(const QString &family, const QByteArray &key,
                                                    const QStringList &texts) const;
    // Keeps the answer; a failure to write only costs the next run a check.
    void save(const QString &family, const QByteArray &key, const QStringList &texts,
              const QSet<QString> &drawable) const;

    [[nodiscard]] QString pathOf(const QString &family) const;

private:
    QString _folder;
};

} // namespace tazu
