// The appearance record as stored in the settings (read leniently: a bad
// part leaves the defaults), and a theme and a wallpaper alone, as a theme
// file or a stored theme brings them (read strictly).
#include "support/fuzz_support.h"

#include "app/prefs.h"
#include "app/ui/appearance/appearance.h"
#include "app/ui/appearance/appearance_effects.h"
#include "app/ui/theme/theme_spec.h"
#include "app/ui/theme/wallpaper.h"

#include <QSettings>
#include <QTemporaryDir>

#include <memory>

using namespace tazu;

namespace {

class NoEffects final : public AppearanceEffects {
public:
    void ensureFont(ChatFont) override {}
    void applyAppIcon(AppIconStyle) override {}
    QCoro::Task<std::optional<QRgb>> readSystemAccent() override { co_return std::nullopt; }
    void setHaptics(bool) override {}
};

struct Store {
    QTemporaryDir dir;
    Prefs prefs{std::make_unique<QSettings>(dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat)};
    NoEffects effects;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fuzz::ensureApp();
    static Store store;
    if (size == 0) {
        return 0;
    }
    const QByteArray input = fuzz::bytesOf(data + 1, size - 1);
    return fuzz::guarded([&] {
        switch (data[0] % 3) {
        case 0: {
            store.prefs.setAppearance(QString::fromUtf8(input));
            const Appearance appearance(store.prefs, store.effects);
            (void)appearance.day();
            (void)appearance.night();
            (void)appearance.lightData();
            (void)appearance.darkData();
            break;
        }
        case 1: (void)ThemeSpec::fromJson(J::of(ThemeSpec::fromJson(J::decode(input)).toJson())); break;
        default: {
            const Wallpaper wallpaper = Wallpaper::fromJson(J::decode(input));
            if (Wallpaper::fromJson(J::of(wallpaper.toJson())) != wallpaper) {
                __builtin_trap();
            }
            break;
        }
        }
    });
}
