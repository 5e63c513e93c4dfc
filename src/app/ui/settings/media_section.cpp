/*
 * Builds the media and storage settings and keeps their rows up to date. Switches and drop-downs
 * write their choice to Prefs at once; the cache, folder and server usage rows are filled by
 * detached coroutines, which put results into members and call _sync to show them. _busy keeps
 * cache actions from overlapping and disables their controls meanwhile. Since the page may go
 * during an await, the coroutines take the references they need beforehand and reach the section
 * afterwards through a QPointer.
 */
#include "app/ui/settings/media_section.h"

#include "app/media/cipher_cache.h"
#include "app/media/downloads.h"
#include "app/media/media_service.h"
#include "app/p2p/file_transfers.h"
#include "app/prefs.h"
#include "app/state/account_services.h"
#include "app/state/tazu_client.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/drop_down.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/list_row.h"
#include "app/ui/kit/snack_bar_host.h"
#include "app/ui/kit/switch_row.h"
#include "app/ui/nav/providers.h"
#include "app/ui/settings/settings_icons.h"
#include "util/detached.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include <array>
#include <cmath>

namespace tazu {

namespace {

constexpr int kMediaTopGap = 8;
constexpr qint64 kKiB = 1024;
constexpr qint64 kMiB = 1024 * kKiB;
constexpr qint64 kGiB = 1024 * kMiB;

// The cache limits offered, in GiB: 0 turns the cache off, -1 lifts the limit.
constexpr std::array<qint64, 7> kCacheLimits{0, 1, 2, 5, 10, 25, -1};
// Only decides what the drop-down shows when the stored limit is not offered; the preference is
// not rewritten.
constexpr qint64 kDefaultCacheLimit = 10;
// The largest video, in MB, downloaded without a tap.
constexpr std::array<qint64, 4> kVideoLimits{0, 15, 50, 2000};
constexpr qint64 kDefaultVideoLimit = 15;

const QString kShare = QStringLiteral("Помогать хранить файлы переписок");
const QString kShareSubtitle = QStringLiteral("Отдавать зашифрованные копии только участникам этих чатов, пока Tazu "
                                              "запущен. Используются место и интернет этого устройства.");
const QString kCache = QStringLiteral("Зашифрованные копии на устройстве");
const QString kCounting = QStringLiteral("Считаю…");
const QString kCacheTail =
    QStringLiteral(". Фото и видео открываются повторно без сервера. Скачанные в папку файлы хранятся отдельно.");
const QString kClear = QStringLiteral("Очистить временные копии");
const QString kFolder = QStringLiteral("Папка для загрузок");
const QString kLoading = QStringLiteral("Загружаю…");
const QString kOpenFolder = QStringLiteral("Открыть папку");
const QString kResetFolder = QStringLiteral("Вернуть стандартную");
const QString kSaved = QStringLiteral("Сохранено: ");
const QString kSavedSubtitle = QStringLiteral("При следующем нажатии Tazu откроет готовый файл. Удалённую или "
                                              "изменённую копию скачает заново. Смена папки не перемещает старые "
                                              "загрузки.");
const QString kOnServer = QStringLiteral("На сервере ");
const QString kGuide = QStringLiteral(" · ориентир ");
const QString kNoRetention = QStringLiteral("Сервер может освобождать место от старых копий.");
const QString kRetention = QStringLiteral("Серверная копия временная: %1 суток.");
const QString kUsageTail =
    QStringLiteral(" Удаление происходит только после подтверждения двух копий на устройствах участников. Потом "
                   "файл можно получить, когда хотя бы одно из них в сети. Единственная копия и аватарки защищены.");
const QString kCircles = QStringLiteral("Кружки играют сами");
const QString kCirclesSubtitle = QStringLiteral("Без звука и по кругу, пока видны. В открытом чате так же играют "
                                                "аватарки. Нажмите на кружок — со звуком");
const QString kVideos = QStringLiteral("Видео играют сами");
const QString kVideosSubtitle = QStringLiteral("Без звука, если видео скачивается само");
const QString kVideoDownload = QStringLiteral("Скачивать видео сами");
const QString kVideoDownloadSubtitle = QStringLiteral("Остальные — по нажатию");
const QString kPhoto = QStringLiteral("Фото в исходном качестве");
const QString kPhotoSubtitle = QStringLiteral("Без уменьшения до 2048 точек: чётче, но дольше отправляется");
const QString kCacheFailed = QStringLiteral("Не удалось обновить хранилище: ");
const QString kFolderFailed = QStringLiteral("Не удалось открыть папку: ");
const QString kDiagnostics = QStringLiteral("медиа: ");

// A whole number of `unit`, or tenths of it below ten, rounded half away from zero.
QString inUnit(qint64 bytes, qint64 unit, const QString &suffix) {
    const double amount = static_cast<double>(bytes) / static_cast<double>(unit);
    if (amount >= 10) {
        return QString::number(std::lround(amount)) + suffix;
    }
    // Works in whole tenths so that division and remainder yield the two digits: 1.25 becomes
    // 12.5, rounds to 13 and reads "1.3". The branch is chosen before rounding, so 9.96 becomes
    // 100 tenths and reads "10.0".
    const long tenths = std::lround(amount * 10);
    return QStringLiteral("%1.%2").arg(tenths / 10).arg(tenths % 10) + suffix;
}

// Follows the order of kCacheLimits, so that a drop-down index leads straight back to its limit.
QStringList cacheLabels() {
    QStringList labels;
    for (const qint64 gb : kCacheLimits) {
        labels.append(gb == 0    ? QStringLiteral("Выключено")
                      : gb == -1 ? QStringLiteral("Без лимита")
                                 : QString::number(gb) + QStringLiteral(" ГБ"));
    }
    return labels;
}

// Follows the order of kVideoLimits for the same reason. The largest entry, 2000, is worded as any
// size.
QStringList videoLabels() {
    QStringList labels;
    for (const qint64 mb : kVideoLimits) {
        labels.append(mb == 0      ? QStringLiteral("Нет")
                      : mb == 2000 ? QStringLiteral("Любые")
                                   : QStringLiteral("До %1 МБ").arg(mb));
    }
    return labels;
}

// The index of `value` among `choices`, else that of `fallback`.
template<std::size_t N>
int indexOf(const std::array<qint64, N> &choices, qint64 value, qint64 fallback) {
    // The fallback must itself be among the choices, otherwise the result is N, one past the end.
    // For the cache limits a stored 7 is not found, so the default 10 gives index 4.
    const auto at = std::find(choices.begin(), choices.end(), value);
    return static_cast<int>(at != choices.end() ? at - choices.begin()
                                                : std::find(choices.begin(), choices.end(), fallback) - choices.begin());
}

} // namespace

// Negative sizes count as zero. The units are powers of 1024, and the size before rounding picks
// the unit.
QString mediaSizeText(qint64 bytes) {
    bytes = std::max<qint64>(bytes, 0);
    if (bytes < kMiB) {
        // Adding half a unit rounds to the nearest: 1536 bytes give 2 and 511 give 0. One byte
        // under a MiB still stays in this branch and reads as 1024.
        return QString::number((bytes + kKiB / 2) / kKiB) + QStringLiteral(" КБ");
    }
    if (bytes >= kGiB) {
        return inUnit(bytes, kGiB, QStringLiteral(" ГБ"));
    }
    return inUnit(bytes, kMiB, QStringLiteral(" МБ"));
}

MediaSection::MediaSection(Providers &providers, FolderPicker picker, QWidget *parent)
    : QWidget(parent), _client(providers.client()), _mediaUsage(providers.services().mediaUsage()), _transfers(providers.transfers()), _picker(std::move(picker)),
      _share(new SwitchRow(Icon(), kShare, kShareSubtitle)), _cache(new ListRow(SettingsIcons::storage(), kCache)),
      _cacheLimit(new DropDown(cacheLabels())), _clear(new Button(Button::Kind::text, kClear)),
      _folderRow(new ListRow(Glyphs::folder(), kFolder)), _open(new Button(Button::Kind::text, kOpenFolder)),
      _reset(new Button(Button::Kind::text, kResetFolder)), _saved(new ListRow(Icon(), kSaved, kSavedSubtitle)),
      _usage(new ListRow(SettingsIcons::memoryCard(), kOnServer)),
      _circles(new SwitchRow(Icon(), kCircles, kCirclesSubtitle)),
      _videos(new SwitchRow(Icon(), kVideos, kVideosSubtitle)),
      _videoRow(new ListRow(Glyphs::download(), kVideoDownload, kVideoDownloadSubtitle)),
      _videoDownload(new DropDown(videoLabels())), _photo(new SwitchRow(Icon(), kPhoto, kPhotoSubtitle)) {
    Prefs &prefs = _client.prefs();
    // The casts give the braced list a single element type, which the loop needs to deduce it from
    // a mix of ListRow and SwitchRow pointers.
    for (ListRow *row : {static_cast<ListRow *>(_share), _cache, _saved, _usage, static_cast<ListRow *>(_circles),
                         static_cast<ListRow *>(_videos), static_cast<ListRow *>(_photo)}) {
        row->setSubtitleWraps(true);
    }
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, kMediaTopGap, 0, 0);
    column->setSpacing(0);

    // The stored state is set before connecting, so that filling in the switch cannot write the
    // preference back or start an announcement. The other switches keep the same order.
    _share->setChecked(prefs.shareMedia());
    connect(_share, &SwitchRow::toggled, this, [this](bool on) {
        _client.prefs().setShareMedia(on);
        // Started after the preference is stored, so the announcement runs with the new choice in
        // place.
        startDetached(_transfers.announceReplicas(), kDiagnostics);
    });
    column->addWidget(_share);

    _cache->setTrailing(_cacheLimit);
    _cacheLimit->setCurrentIndex(indexOf(kCacheLimits, prefs.mediaCacheGb(), kDefaultCacheLimit));
    // The index points into kCacheLimits: 3 stores 5 GiB, for example. The limit is saved before
    // the trim starts, so that the trim comes after the new setting.
    connect(_cacheLimit, &DropDown::activated, this, [this](int index) {
        _client.prefs().setMediaCacheGb(kCacheLimits.at(index));
        startDetached(_cacheAction(CacheAction::trim), kDiagnostics);
    });
    column->addWidget(_cache);
    _clear->setIcon(SettingsIcons::cleaning());
    connect(_clear, &Button::clicked, this, [this] { startDetached(_cacheAction(CacheAction::clear), kDiagnostics); });
    column->addWidget(_clear, 0, Qt::AlignLeft);

    connect(_folderRow, &ListRow::clicked, this,
            [this] { startDetached(_folderAction(FolderAction::choose), kDiagnostics); });
    column->addWidget(_folderRow);
    auto *folderButtons = new QHBoxLayout;
    folderButtons->setContentsMargins(0, 0, 0, 0);
    _open->setIcon(Glyphs::folderOpen());
    connect(_open, &Button::clicked, this, [this] { startDetached(_folderAction(FolderAction::open), kDiagnostics); });
    connect(_reset, &Button::clicked, this,
            [this] { startDetached(_folderAction(FolderAction::reset), kDiagnostics); });
    folderButtons->addWidget(_open);
    folderButtons->addWidget(_reset);
    folderButtons->addStretch(1);
    column->addLayout(folderButtons);
    column->addWidget(_saved);
    // Stays hidden until _sync has a usage to show.
    _usage->hide();
    column->addWidget(_usage);

    _circles->setChecked(prefs.autoplayCircles());
    connect(_circles, &SwitchRow::toggled, this, [this](bool on) { _client.prefs().setAutoplayCircles(on); });
    column->addWidget(_circles);
    _videos->setChecked(prefs.autoplayVideos());
    connect(_videos, &SwitchRow::toggled, this, [this](bool on) { _client.prefs().setAutoplayVideos(on); });
    column->addWidget(_videos);
    _videoRow->setTrailing(_videoDownload);
    // A stored value that is not offered shows as the default and stays until the user chooses.
    _videoDownload->setCurrentIndex(indexOf(kVideoLimits, prefs.autoDownloadVideoMb(), kDefaultVideoLimit));
    connect(_videoDownload, &DropDown::activated, this,
            [this](int index) { _client.prefs().setAutoDownloadVideoMb(kVideoLimits.at(index)); });
    column->addWidget(_videoRow);
    _photo->setChecked(prefs.photoOriginal());
    connect(_photo, &SwitchRow::toggled, this, [this](bool on) { _client.prefs().setPhotoOriginal(on); });
    column->addWidget(_photo);

    // Fills the rows with placeholders and what is already known, before any coroutine has
    // answered.
    _sync();
    // Matches none of the branches in _folderAction, so it only looks up the current folder and
    // shows it.
    startDetached(_folderAction(FolderAction::resolve), kDiagnostics);
    // After the first frame: the page shows before the server and the cache are asked.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The queued call has this section as its context, so Qt drops it if the section is
            // destroyed first.
            startDetached(_loadUsage(), kDiagnostics);
            // Matches neither branch in _cacheAction: nothing is trimmed or cleared, but the cache
            // is measured and the replicas are announced.
            startDetached(_cacheAction(CacheAction::count), kDiagnostics);
        },
        Qt::QueuedConnection);
}

// Rewrites the rows from the members and may be called at any stage of loading; values that have
// not arrived yet show as placeholders.
void MediaSection::_sync() {
    // Tests whether a size is present, not whether it is nonzero: an empty cache reads as 0 КБ,
    // not as still counting.
    _cache->setSubtitle((_cacheSize ? mediaSizeText(*_cacheSize) : kCounting) + kCacheTail);
    _cacheLimit->setEnabled(!_busy);
    _clear->setEnabled(!_busy);
    _folderRow->setSubtitle(_folder.value_or(kLoading));
    _saved->setText(kSaved + mediaSizeText(_client.media().downloads()->bytes()));
    _saved->update();
    // Binds the optional itself, and the condition tests whether it holds a value. Without one the
    // row is left as it is.
    if (const std::optional<MediaUsage> &usage = _usageShown) {
        _usage->setText(kOnServer + mediaSizeText(usage->used) + kGuide + mediaSizeText(usage->limit));
        // A retention below one day is worded as having no fixed period instead of showing the
        // number.
        _usage->setSubtitle((usage->retentionDays < 1 ? kNoRetention : kRetention.arg(usage->retentionDays)) +
                            kUsageTail);
        _usage->show();
    }
}

QCoro::Task<void> MediaSection::_loadUsage() {
    QPointer<MediaSection> self(this);
    try {
        const std::optional<MediaUsage> usage = co_await _mediaUsage.load();
        // An empty answer is treated like a failure: the row stays hidden and no message appears.
        if (self && usage) {
            self->_usageShown = usage;
            self->_sync();
        }
    } catch (const std::exception &) {
        // The row stays hidden: the usage is only a hint.
    }
}

QCoro::Task<void> MediaSection::_cacheAction(CacheAction action) {
    // A request during a running action is dropped, not queued. Nothing suspends between this test
    // and setting the flag, so another call on the same thread cannot slip in between.
    if (_busy) {
        co_return;
    }
    QPointer<MediaSection> self(this);
    FileTransfers &transfers = _transfers;
    // The shared pointer keeps the cache alive through the awaits, even if the section or the
    // client's own hold on it goes.
    const std::shared_ptr<CipherCache> cache = _client.media().cipherCache();
    _busy = true;
    // Shows the new _busy at once by disabling the limit and the clear button.
    _sync();
    try {
        if (action == CacheAction::trim) {
            co_await cache->trim();
        } else if (action == CacheAction::clear) {
            // Clearing goes through the transfers, whereas trimming asks the cache directly.
            co_await transfers.clearMediaCache();
        }
        // Measured after the action, so the row shows what is left.
        const qint64 size = co_await cache->used();
        // A trim or clear already begun is finished without the page, but the announcement is
        // skipped once the page has gone.
        if (self) {
            co_await transfers.announceReplicas();
        }
        // Tested again, because the announcement was another await during which the section may
        // have been destroyed.
        if (self) {
            self->_cacheSize = size;
            self->_sync();
        }
    } catch (const std::exception &) {
        // An exception from any await above ends up here, the announcement included; the size
        // shown before is then kept.
        if (self) {
            SnackBarHost::of(*self).show(kCacheFailed + errorMessage(std::current_exception()));
        }
    }
    // Reached after success and failure alike. Without it the controls would stay disabled and
    // later cache actions would be dropped.
    if (self) {
        self->_busy = false;
        self->_sync();
    }
}

QCoro::Task<void> MediaSection::_folderAction(FolderAction action) {
    QPointer<MediaSection> self(this);
    // Taken before the first await, so that the preferences can be used below without going
    // through the section.
    Prefs &prefs = _client.prefs();
    try {
        if (action == FolderAction::choose) {
            const std::optional<QString> chosen = co_await chooseDownloadFolder(this, _picker);
            // No folder chosen leaves the preference as it was.
            if (chosen) {
                prefs.setDownloadFolder(chosen);
            }
        } else if (action == FolderAction::open) {
            co_await openDownloadFolder(prefs.downloadFolder());
        } else if (action == FolderAction::reset) {
            // Clears the chosen folder; the lookup below then has to supply the path from an empty
            // preference.
            prefs.setDownloadFolder(std::nullopt);
        }
        // Follows each of the actions, so the row shows the folder now in effect and not just the
        // one picked.
        const QString folder = co_await downloadFolder(prefs.downloadFolder());
        if (self) {
            self->_folder = folder;
            self->_sync();
        }
    } catch (const std::exception &) {
        // The path shown earlier stays, as _folder is set only after a successful lookup.
        if (self) {
            SnackBarHost::of(*self).show(kFolderFailed + errorMessage(std::current_exception()));
        }
    }
}

} // namespace tazu
