// The appearance record as stored in the settings (read leniently: a bad
// part leaves the defaults), and a theme and a wallpaper alone, as a theme
// file or a stored theme brings them (read strictly).
#include "fixtures/quiet_effects.h"
#include "support/fuzz_support.h"

#include "app/look/appearance.h"
#include "app/look/theme_spec.h"
#include "app/look/wallpaper.h"
#include "app/prefs.h"

#include <QSettings>
#include <QTemporaryDir>

#include <memory>

using namespace tazu;

namespace {

struct Store {
    QTemporaryDir dir;
    Prefs prefs{std::make_unique<QSettings>(dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat)};
    test::QuietEffects effects;
};

Store &store() {
    static Store instance;
    return instance;
}

void stored(const QByteArray &input) {
    store().prefs.setAppearance(QString::fromUtf8(input));
    const Appearance appearance(store().prefs, store().effects);
    (void)appearance.day();
    (void)appearance.night();
}

void theme(const QByteArray &input) {
    (void)ThemeSpec::fromJson(J::of(ThemeSpec::fromJson(J::decode(input)).toJson()));
}

// What a wallpaper writes must read back the same.
void wallpaper(const QByteArray &input) {
    const Wallpaper read = Wallpaper::fromJson(J::decode(input));
    if (Wallpaper::fromJson(J::of(read.toJson())) != read) {
        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fuzz::ensureApp();
    return fuzz::dispatch(data, size, {stored, theme, wallpaper});
}
