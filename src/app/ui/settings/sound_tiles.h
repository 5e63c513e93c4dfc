#pragma once

#include "app/ui/settings/own_sound.h"

#include <QWidget>

namespace tazu {

class ListRow;
class Prefs;
class Providers;

// The message sound and the ring melody: a built-in sound or a file of the
// user's, chosen in a dialog with previews. A choice is stored on "Готово";
// an own file that no longer serves is deleted from the media store.
class SoundTiles final : public QWidget {
    Q_OBJECT

public:
    explicit SoundTiles(Providers &providers, SoundHooks hooks = {}, QWidget *parent = nullptr);

    [[nodiscard]] ListRow &messageRow() const { return *_message; }
    [[nodiscard]] ListRow &ringRow() const { return *_ring; }

private:
    void _refresh();
    QCoro::Task<void> _choose(bool ring);

    Prefs &_prefs;
    SoundHooks _hooks;
    ListRow *_message;
    ListRow *_ring;
};

} // namespace tazu
