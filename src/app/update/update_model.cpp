/*
 * Keeps the program's knowledge of newer releases: it downloads the manifest and its signature,
 * verifies them, and holds the resulting stage, error and manifest. All checks go through check(),
 * which is started by a one-shot timer, then a periodic one, or by a release frame from the
 * server. What is on offer is worked out from the stored manifest on each question, and changed()
 * tells listeners to ask again. The coroutines may outlast the model, so they test a QPointer
 * after waiting before they touch its members.
 */
#include "app/update/update_model.h"

#include "app/app_config.h"
#include "app/net/frame_router.h"
#include "app/net/http_client.h"
#include "app/net/net_error.h"
#include "app/prefs.h"
#include "app/update/update_exception.h"
#include "app/update/update_folder.h"
#include "app/update/update_platform.h"
#include "crypto/release_signature.h"
#include "protocol/api_error.h"
#include "protocol/incoming_frames.h"
#include "util/detached.h"
#include "util/with_timeout.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QTimer>
#include <QDesktopServices>
#include <QPointer>
#include <QStringDecoder>

#include <cstdio>
#include <memory>

namespace tazu {

namespace {

const QString kNoList = QStringLiteral("На сервере пока нет списка версий");
const QString kNotServed = QStringLiteral("Сервер не отдал список версий (%1)");
const QString kWrongKey = QStringLiteral("Список версий на сервере подписан не ключом Tazu — такое обновление не ставим");
const QString kUnreadable = QStringLiteral("Список версий на сервере не читается: ");
const QString kFailed = QStringLiteral("Не получилось: ");
const QString kNoBrowser = QStringLiteral("Не открылся браузер. Страница скачивания: ");
const QString kSignatureNotUtf8 = QStringLiteral("подпись списка версий не в UTF-8");
const QString kLogPrefix = QStringLiteral("проверка обновления");

// A manifest names a handful of files; nothing near this size is one.
constexpr qint64 kMaxBody = 1 << 20;
constexpr int kCleanupAttempts = 10;

// Removes a leftover update folder, retrying a failed removal a few times.
// Failures are not reported: the folder is only clutter.
QCoro::Task<void> clearUpdateFolder(QString path, std::chrono::milliseconds retry) {
    // Ten attempts with nine pauses between them, as the first goes without waiting.
    for (int attempt = 0; attempt < kCleanupAttempts; ++attempt) {
        if (attempt > 0) {
            co_await QCoro::sleepFor(retry);
        }
        if (removeUpdateFolder(path)) {
            co_return;
        }
    }
}

// One file of the release: its body, or the check's error for its status.
QCoro::Task<QByteArray> fetch(HttpClient &http, QUrl url, HttpLimits limits, std::chrono::milliseconds whole) {
    // No authorisation header: the release files are public. Arguments are
    // built apart, as temporaries inside an awaited expression trip GCC 12.
    const QByteArray verb = QByteArrayLiteral("GET");
    const HttpHeaders headers;
    const QByteArray body;
    QCoro::Task<HttpAnswer> exchange = http.send(verb, url, headers, body, limits);
    // The limit covers the whole exchange; an empty result means the time ran out first.
    std::optional<HttpAnswer> answer = co_await firstOfWithTimeout(std::move(exchange), whole);
    if (!answer) {
        // The reply is aborted when the caller closes the client.
        throw NetError::timeout();
    }
    if (answer->status == 404) {
        throw UpdateException(kNoList);
    }
    if (answer->status != 200) {
        throw UpdateException(kNotServed.arg(answer->status));
    }
    co_return std::move(answer->body);
}

// Surrounding white space is trimmed, so a line end after the base64 text does not reach the
// decoder.
QByteArray decodeSignature(const QByteArray &body) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(body);
    if (utf8.hasError()) {
        throw FormatError(kSignatureNotUtf8);
    }
    return b64d(text.trimmed(), QStringLiteral("подпись списка версий"));
}

// The text a failed check shows, by the kind of its error.
QString failureText(std::exception_ptr failure) {
    // The order of the handlers matters: UpdateException derives from TazuError, and below that
    // handler its ready text would gain the general prefix.
    try {
        std::rethrow_exception(failure);
    } catch (const UpdateException &e) {
        return e.message();
    } catch (const ApiError &e) {
        return e.message();
    } catch (const NetError &e) {
        return e.timedOut() ? e.message() : kFailed + e.reason();
    } catch (const FormatError &e) {
        return kUnreadable + e.message();
    } catch (const TazuError &e) {
        return kFailed + e.message();
    } catch (const std::exception &e) {
        return kFailed + QString::fromUtf8(e.what());
    }
}

} // namespace

// The timers are only set up here. start() arms the first, and the periodic one waits for the
// first check to end.
UpdateModel::UpdateModel(UpdateSource source, UpdateSetup setup)
    : _source(std::move(source)), _setup(std::move(setup)),
      _opener([](const QUrl &url) { return QDesktopServices::openUrl(url); }) {
    _first.setSingleShot(true);
    _first.setInterval(_setup.firstCheck);
    connect(&_first, &QTimer::timeout, this, [this] { startDetached(_firstCheck(), kLogPrefix); });
    _periodic.setInterval(_setup.period);
    connect(&_periodic, &QTimer::timeout, this,
            [this] { startDetached(check(true), kLogPrefix); });
}

UpdateModel::~UpdateModel() = default;

// Worked out on first use and kept, so the kind folder is consulted once for the model's life.
const QString &UpdateModel::platform() {
    if (!_platform) {
        _platform = updatePlatform(_setup.kindFolder.value_or(AppConfig::dataFolder()));
    }
    return *_platform;
}

std::optional<ReleaseFile> UpdateModel::release() {
    return _manifest ? _manifest->forPlatform(platform()) : std::nullopt;
}

// Compares the version of this platform's file, not that of the manifest, so a release without a
// build for this platform is no update here.
bool UpdateModel::hasUpdate() {
    const std::optional<ReleaseFile> file = release();
    return file && isNewerVersion(file->version);
}

// Dismissal holds for one exact version text; a later version brings the banner back.
bool UpdateModel::showBanner() {
    return hasUpdate() && release()->version != _source.prefs.updateDismissed();
}

QCoro::Task<void> UpdateModel::start() {
    (void)platform();
    if (_started) {
        co_return;
    }
    _started = true;
    // Runs detached, so the start does not wait for the retries.
    startDetached(clearUpdateFolder(updateFolderPath(), _setup.cleanupRetry), kLogPrefix);
    // A timer of the model's rather than an awaited pause: a program closed
    // within the delay leaves no suspended task behind.
    _first.start();
}

// check() keeps its failures to itself, so the periodic timer starts after a failed first check as
// well. Its period counts from the end of that check.
QCoro::Task<void> UpdateModel::_firstCheck() {
    const QPointer<UpdateModel> self(this);
    co_await check(true);
    if (self) {
        _periodic.start();
    }
}

QCoro::Task<void> UpdateModel::check(bool silent) {
    (void)platform();
    // The stage doubles as the lock: it is set before the first suspension, so a second call
    // during a check returns at once.
    if (_stage == UpdateStage::checking) {
        co_return;
    }
    // Remembered for a silent check that fails: an update already on offer then stays on offer.
    const UpdateStage before = _stage;
    _stage = UpdateStage::checking;
    _error.clear();
    emit changed();

    const QPointer<UpdateModel> self(this);
    std::exception_ptr failure;
    {
        // The client belongs to this block, so it is gone before the outcome is published.
        auto http = std::make_unique<HttpClient>(_source.devCa, _source.net);
        const HttpLimits limits{_source.net.connect, std::nullopt, std::nullopt, std::nullopt, kMaxBody};
        // Resolved, not appended, so that a path in the server's address stays.
        const QUrl base(AppConfig::normalizeServer(_source.server()) + QStringLiteral("/releases/"));
        // The limit and the key are copied into locals, because the model's members may no longer
        // exist after an await. The limit applies to each of the two requests separately.
        const std::chrono::milliseconds whole = _setup.request;
        const QByteArray key = _setup.publicKey;
        // The base must end in a slash: /app/releases/ resolves to /app/releases/version.json,
        // whereas without the slash "releases" itself would be replaced.
        const QUrl manifestUrl = base.resolved(QUrl(QStringLiteral("version.json")));
        const QUrl signatureUrl = base.resolved(QUrl(QStringLiteral("version.json.sig")));
        try {
            const QByteArray manifest = co_await fetch(*http, manifestUrl, limits, whole);
            const QByteArray signatureText = co_await fetch(*http, signatureUrl, limits, whole);
            const QByteArray signature = decodeSignature(signatureText);
            // Nothing of the manifest is read before its signature holds.
            if (!ReleaseSignature::verify(manifest, signature, key)) {
                throw UpdateException(kWrongKey);
            }
            // Parsed into a local first, so a manifest that throws leaves the previous one in
            // place.
            ReleaseManifest parsed = ReleaseManifest::parse(manifest);
            if (self) {
                _manifest = std::move(parsed);
            }
        } catch (...) {
            // Held until the block has closed the client, then sorted below by whether the check
            // was silent.
            failure = std::current_exception();
        }
    }
    if (!self) {
        co_return;
    }
    if (!failure) {
        _stage = hasUpdate() ? UpdateStage::available : UpdateStage::upToDate;
    } else if (silent) {
        // A silent failure goes to stderr only, and the stage returns to what it was.
        _stage = before;
        std::fprintf(stderr, "%s: %s\n", qUtf8Printable(kLogPrefix), qUtf8Printable(failureText(failure)));
    } else {
        _error = failureText(failure);
        _stage = UpdateStage::failed;
    }
    emit changed();
}

void UpdateModel::routeFrames(FrameRouter &router) {
    // The check is detached, so the router's handler finishes without waiting for the downloads.
    // The handler holds a bare this, so the model must live as long as frames can arrive.
    router.on(QStringLiteral("release"), [this](J frame) -> QCoro::Task<void> {
        startDetached(onAnnounced(ReleaseFrame::fromJson(frame).version), QStringLiteral("проверка обновления"));
        co_return;
    });
}

QCoro::Task<void> UpdateModel::onAnnounced(QString version) {
    if (version.isEmpty() || version == _announced) {
        co_return;
    }
    // Noted before the check, so a repeat of the same announcement during it starts nothing. A
    // version that is not newer is still noted and signalled, but causes no check.
    _announced = version;
    emit changed();
    if (isNewerVersion(version)) {
        co_await check(true);
    }
}

void UpdateModel::dismiss() {
    const std::optional<ReleaseFile> file = release();
    if (!file) {
        return;
    }
    // Stores the same file version that showBanner() compares with, so the banner goes while
    // hasUpdate() stays true.
    _source.prefs.setUpdateDismissed(file->version);
    emit changed();
}

void UpdateModel::openDownloadPage() {
    // The kind follows the "#", a part that browsers keep to themselves, so the page has to read
    // it on its own side.
    const QString address =
        AppConfig::normalizeServer(_source.server()) + QStringLiteral("/download/#") + downloadKind(platform());
    if (!_opener(QUrl(address))) {
        // The address goes into the error text so the user can open it by hand; the stage does not
        // change.
        _error = kNoBrowser + address;
        emit changed();
    }
}

void UpdateModel::dispose() {
    _first.stop();
    _periodic.stop();
}

} // namespace tazu
