/*
 * Applies the theme, then aligns a fixed mode with it: a dark theme picked in light mode switches
 * the client to dark.
 */
#include "app/ui/widgets/theme_choice.h"

#include "app/look/appearance.h"
#include "app/state/tazu_client.h"

namespace tazu {

void chooseTheme(Appearance &appearance, TazuClient &client, const ThemeSpec &spec) {
    appearance.choose(spec);
    if (client.themeMode() != ThemeMode::system) {
        client.setThemeMode(spec.dark ? ThemeMode::dark : ThemeMode::light);
    }
}

} // namespace tazu
