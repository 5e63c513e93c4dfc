/*
 * Memoises ThemeSpec::build in one static hash keyed by the theme's dumped JSON, so equal content
 * shares an entry.
 */
#include "app/look/theme_data_of.h"

#include "app/look/theme_spec.h"

#include <QHash>
#include <QString>

namespace tazu {

namespace {

constexpr qsizetype kMaxEntries = 64;

// Only the UI thread paints previews.
QHash<QString, AppTheme> &built() {
    static QHash<QString, AppTheme> cache;
    return cache;
}

} // namespace

AppTheme themeDataOf(const ThemeSpec &spec) {
    QHash<QString, AppTheme> &cache = built();
    // Checked before the lookup, so the hash can reach 65 entries and the next call then empties
    // it, even on a would-be hit.
    if (cache.size() > kMaxEntries) {
        cache.clear();
    }
    const QString key = QString::fromStdString(spec.toJson().dump());
    if (const auto it = cache.constFind(key); it != cache.cend()) {
        return *it;
    }
    return *cache.insert(key, spec.build());
}

qsizetype themeDataCached() {
    return built().size();
}

} // namespace tazu
