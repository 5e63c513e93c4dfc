#pragma once

#include "app/sound/tone_player.h"
#include "app/sound/sounds.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace tazu {

class MpvLoader;

// Asks the user for one sound file under the dialog title `title`: its path,
// or none when cancelled.
using SoundPicker = std::function<QCoro::Task<std::optional<QString>>(QWidget &parent, QString title)>;
using MakeTonePlayer = std::function<std::unique_ptr<TonePlayer>()>;

// What the sound and alarm settings pick files and play previews with.
struct SoundHooks {
    MakeTonePlayer makePlayer;
    SoundPicker picker;
};

// `given` with its empty members filled by the desktop's: the open-file
// dialog and players on `mpv`.
[[nodiscard]] SoundHooks desktopSoundHooks(MpvLoader &mpv, SoundHooks given);

// The desktop's open-file dialog for sounds, opened without a nested event loop.
[[nodiscard]] QCoro::Task<std::optional<QString>> pickSoundInDialog(QWidget &parent, QString title);

// Texts of the row that picks an own file.
[[nodiscard]] QString ownSoundRowTitle();
[[nodiscard]] QString ownSoundRowSubtitle();

// The own file of one open sound dialog: the one its last pick stored,
// which the dialog's owner keeps or releases once the dialog has closed.
struct DialogSoundFile {
    SoundPicker picker;
    std::optional<QString> stored;
    bool closed = false;
};

// Lets the user pick a sound file in a dialog over `parent` and keeps it in
// the media store, releasing the file this dialog picked before: the new
// file's sound choice, or none when nothing was picked or the dialog closed
// meanwhile (nothing is kept then). Anything but a regular file of at most
// 3 MiB is refused with a snack saying so; at most one byte past the limit
// is ever read.
[[nodiscard]] QCoro::Task<std::optional<QString>> pickDialogSound(QWidget &parent,
                                                                  std::shared_ptr<DialogSoundFile> file,
                                                                  QString title);

// The preview player of one sound dialog. Each play stops the last one
// first; once closed it plays nothing more, even a preview still resolving.
class SoundPreview final {
public:
    explicit SoundPreview(std::unique_ptr<TonePlayer> player);
    ~SoundPreview();

    // The choice (none for `fallback`) resolved as a call's or a message's sound.
    static QCoro::Task<void> play(std::shared_ptr<SoundPreview> self, std::optional<QString> choice, bool call,
                                  double volume);
    static QCoro::Task<void> close(std::shared_ptr<SoundPreview> self);

private:
    std::unique_ptr<TonePlayer> _player;
    bool _closed = false;
};

} // namespace tazu
