#pragma once

#include "app/net/net_timings.h"
#include "app/update/release_manifest.h"
#include "app/update/update_setup.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <optional>

namespace tazu {

class FrameRouter;
class Prefs;

enum class UpdateStage { idle, checking, upToDate, available, failed };

// What the update check reads of the client it serves.
struct UpdateSource final {
    Prefs &prefs;
    // The development server's own CA; none for the system's.
    std::optional<QByteArray> devCa;
    NetTimings net;
    // The signed-in server's address, read at each check.
    std::function<QString()> server;
};

// The update check against the server's signed release manifest. The
// program installs nothing itself: the update opens the server's download
// page in the browser.
class UpdateModel final : public QObject {
    Q_OBJECT

public:
    // Opens an address in the desktop's browser; false when it did not.
    using Opener = std::function<bool(const QUrl &)>;

    UpdateModel(UpdateSource source, UpdateSetup setup);
    ~UpdateModel() override;

    [[nodiscard]] UpdateStage stage() const { return _stage; }
    // The failure of the last check that was not silent, or of opening the
    // download page; empty otherwise.
    [[nodiscard]] const QString &error() const { return _error; }
    // The last verified manifest; a failed check keeps it.
    [[nodiscard]] const std::optional<ReleaseManifest> &manifest() const { return _manifest; }
    // The version the server announced last; empty when none.
    [[nodiscard]] const QString &announced() const { return _announced; }
    // This install's platform id ("linux", "linux-deb", ...), read once.
    [[nodiscard]] const QString &platform();

    // The manifest's entry for this install, or none.
    [[nodiscard]] std::optional<ReleaseFile> release();
    // That entry exists and is newer than the running program.
    [[nodiscard]] bool hasUpdate();
    // An update whose version the user has not dismissed.
    [[nodiscard]] bool showBanner();

    // Clears the leftover update folder and begins the periodic check, once
    // per process; later calls do nothing.
    QCoro::Task<void> start();
    // Fetches, verifies and reads the manifest. A silent check only prints
    // its failure and keeps the stage it found. Ignored while a check runs.
    QCoro::Task<void> check(bool silent = false);
    // Registers the release frame with the socket's router: its check runs
    // on its own, holding back no later frame.
    void routeFrames(FrameRouter &router);
    // A release the server announced over the socket.
    QCoro::Task<void> onAnnounced(QString version);
    // Hides the chat list's banner until a release of another version.
    void dismiss();
    // The update action.
    void update() { openDownloadPage(); }
    // Opens the server's download page for this kind of install.
    void openDownloadPage();
    // Stops the scheduled checks.
    void dispose();

    // The browser opener; QDesktopServices by default.
    void setOpener(Opener opener) { _opener = std::move(opener); }

signals:
    void changed();

private:
    // The first check after start; the periodic ones follow its end.
    QCoro::Task<void> _firstCheck();

    UpdateSource _source;
    UpdateSetup _setup;
    Opener _opener;
    std::optional<QString> _platform;
    UpdateStage _stage = UpdateStage::idle;
    QString _error;
    std::optional<ReleaseManifest> _manifest;
    QString _announced;
    bool _started = false;
    QTimer _first;
    QTimer _periodic;
};

} // namespace tazu
