#pragma once

#include "app/state/media_usage.h"
#include "app/ui/widgets/download_folder.h"

#include <QWidget>

#include <optional>

namespace tazu {

class Button;
class DropDown;
class FileTransfers;
class ListRow;
class Providers;
class ServerMediaUsage;
class SwitchRow;
class TazuClient;

// A size for the media settings: kilobytes below 1 MiB, else megabytes, and
// gigabytes from 1 GiB; one decimal below 10 of the unit; a point as the
// separator, rounded half away from zero.
[[nodiscard]] QString mediaSizeText(qint64 bytes);

// How this device keeps and shares chat media: serving encrypted copies to
// other members, the limit and clearing of the encrypted cache, the folder
// of saved downloads, playback and download preferences, and what the
// account's media take on the server.
class MediaSection final : public QWidget {
    Q_OBJECT

public:
    explicit MediaSection(Providers &providers, FolderPicker picker = pickFolderInDialog, QWidget *parent = nullptr);

    // The parts, for the owner's tests.
    [[nodiscard]] SwitchRow &shareRow() const { return *_share; }
    [[nodiscard]] ListRow &cacheRow() const { return *_cache; }
    [[nodiscard]] DropDown &cacheLimit() const { return *_cacheLimit; }
    [[nodiscard]] Button &clearButton() const { return *_clear; }
    [[nodiscard]] ListRow &folderRow() const { return *_folderRow; }
    [[nodiscard]] Button &openButton() const { return *_open; }
    [[nodiscard]] Button &resetButton() const { return *_reset; }
    [[nodiscard]] ListRow &savedRow() const { return *_saved; }
    // Shown once the server told the usage.
    [[nodiscard]] ListRow &usageRow() const { return *_usage; }
    [[nodiscard]] SwitchRow &circlesRow() const { return *_circles; }
    [[nodiscard]] SwitchRow &videosRow() const { return *_videos; }
    [[nodiscard]] DropDown &videoDownload() const { return *_videoDownload; }
    [[nodiscard]] SwitchRow &photoRow() const { return *_photo; }
    // A cache action runs.
    [[nodiscard]] bool busy() const { return _busy; }

private:
    enum class CacheAction { count, trim, clear };
    enum class FolderAction { resolve, choose, open, reset };

    void _sync();
    QCoro::Task<void> _loadUsage();
    QCoro::Task<void> _cacheAction(CacheAction action);
    QCoro::Task<void> _folderAction(FolderAction action);

    TazuClient &_client;
    ServerMediaUsage &_mediaUsage;
    FileTransfers &_transfers;
    FolderPicker _picker;

    std::optional<MediaUsage> _usageShown;
    std::optional<QString> _folder;
    std::optional<qint64> _cacheSize;
    bool _busy = false;

    SwitchRow *_share;
    ListRow *_cache;
    DropDown *_cacheLimit;
    Button *_clear;
    ListRow *_folderRow;
    Button *_open;
    Button *_reset;
    ListRow *_saved;
    ListRow *_usage;
    SwitchRow *_circles;
    SwitchRow *_videos;
    ListRow *_videoRow;
    DropDown *_videoDownload;
    SwitchRow *_photo;
};

} // namespace tazu
