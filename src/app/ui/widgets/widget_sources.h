#pragma once

namespace tazu {

class Appearance;
class MpvLoader;
class TazuClient;

// What a wallpaper or a theme sample reaches: libmpv for moving pictures
// and the look the user chose.
class LookSources {
public:
    [[nodiscard]] virtual MpvLoader &mpv() const = 0;
    [[nodiscard]] virtual Appearance &appearance() = 0;

protected:
    ~LookSources() = default;
};

// What a widget showing people and their pictures reaches besides the look:
// the client with its users, media and settings.
class PictureSources : public LookSources {
public:
    [[nodiscard]] virtual TazuClient &client() const = 0;

protected:
    ~PictureSources() = default;
};

} // namespace tazu
