#include "app/ui/settings/own_sound.h"

#include "app/sound/tone_player.h"
#include "app/data/media_format.h"
#include "app/look/wallpaper_store.h"
#include "app/media/local_files.h"
#include "app/ui/kit/snack_bar_host.h"
#include "app/ui/widgets/file_dialog.h"
#include "util/error.h"
#include "util/on_worker.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

namespace tazu {

namespace {

// Own sounds are kept on every device that plays them: 3 MiB at most.
constexpr qint64 kMaxSoundBytes = 3 * 1024 * 1024;

const QString kTooLarge = QStringLiteral("Свой звук — до 3 МБ");
const QString kFilter = QStringLiteral("Звуки (*.mp3 *.ogg *.oga *.opus *.wav *.m4a *.aac)");

} // namespace

SoundHooks desktopSoundHooks(MpvLoader &mpv, SoundHooks given) {
    if (!given.makePlayer) {
        given.makePlayer = [&mpv] { return createTonePlayer(mpv); };
    }
    if (!given.picker) {
        given.picker = pickSoundInDialog;
    }
    return given;
}

QCoro::Task<std::optional<QString>> pickSoundInDialog(QWidget &parent, QString title) {
    QPointer<QFileDialog> dialog(new QFileDialog(&parent, title));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(kFilter);
    return chosenInDialog(dialog);
}

QString ownSoundRowTitle() {
    return QStringLiteral("Свой файл…");
}

QString ownSoundRowSubtitle() {
    return QStringLiteral("MP3, OGG, WAV, M4A — до 3 МБ");
}

namespace {

// The picked file kept in the media store; none when nothing was picked.
QCoro::Task<std::optional<SoundFile>> storePicked(QWidget &parent, const SoundPicker &picker, QString title) {
    const std::optional<QString> path = co_await picker(parent, std::move(title));
    if (!path) {
        co_return std::nullopt;
    }
    // A FIFO, a device or a folder is refused like a file too large, and a
    // file that grows while it is read is cut off one byte past the limit.
    auto read = [path = *path] { return files::readRegular(path, files::Links::follow, kMaxSoundBytes); };
    auto reading = onWorker<std::optional<QByteArray>>(std::move(read));
    std::optional<QByteArray> bytes = co_await std::move(reading);
    if (!bytes) {
        throw TazuError(kTooLarge);
    }
    const QString name = QFileInfo(*path).fileName();
    const QString mime = mimeForName(name);
    const QString stored = co_await WallpaperStore::save(std::move(*bytes), mime);
    co_return SoundFile{.storedId = stored, .mime = mime, .name = name};
}

} // namespace

QCoro::Task<std::optional<QString>> pickDialogSound(QWidget &parent, std::shared_ptr<DialogSoundFile> file,
                                                    QString title) {
    QPointer<QWidget> place(&parent);
    try {
        const std::optional<SoundFile> own = co_await storePicked(parent, file->picker, std::move(title));
        if (!own) {
            co_return std::nullopt;
        }
        if (file->closed) {
            // The dialog went meanwhile: nothing would release the file.
            co_await WallpaperStore::remove(own->storedId);
            co_return std::nullopt;
        }
        const std::optional<QString> earlier = std::exchange(file->stored, own->storedId);
        if (earlier) {
            co_await WallpaperStore::remove(*earlier);
        }
        co_return Sounds::fileChoice(own->storedId, own->mime, own->name);
    } catch (const TazuError &error) {
        if (place) {
            SnackBarHost::of(*place).show(error.message());
        }
    }
    co_return std::nullopt;
}

SoundPreview::SoundPreview(std::unique_ptr<TonePlayer> player) : _player(std::move(player)) {}

SoundPreview::~SoundPreview() = default;

QCoro::Task<void> SoundPreview::play(std::shared_ptr<SoundPreview> self, std::optional<QString> choice, bool call,
                                     double volume) {
    if (self->_closed) {
        co_return;
    }
    co_await self->_player->stop();
    const QString id = choice.value_or(QString());
    const ResolvedSound sound = co_await Sounds::resolve(id, call);
    if (!self->_closed) {
        self->_player->play(sound.bytes, volume);
    }
}

QCoro::Task<void> SoundPreview::close(std::shared_ptr<SoundPreview> self) {
    self->_closed = true;
    co_await self->_player->stop();
}

} // namespace tazu
