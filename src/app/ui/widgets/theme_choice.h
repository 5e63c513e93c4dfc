#pragma once

namespace tazu {

class Appearance;
class TazuClient;
struct ThemeSpec;

// Makes `spec` the day or night theme; a fixed light or dark mode follows
// the theme's kind, the system mode stays.
void chooseTheme(Appearance &appearance, TazuClient &client, const ThemeSpec &spec);

} // namespace tazu
