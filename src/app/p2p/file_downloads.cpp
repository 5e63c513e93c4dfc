// The downloading side: states, connecting, receiving, retries, pause and cancel.

#include "app/p2p/file_downloads.h"

#include "app/data/message_content.h"
#include "app/media/downloads.h"
#include "app/media/media_service.h"
#include "app/net/peer_signal.h"
#include "app/p2p/receive_sink.h"
#include "app/p2p/received_files.h"
#include "app/p2p/replica_sink.h"
#include "app/p2p/transfer_links.h"
#include "app/p2p/transfer_protocol.h"
#include "app/prefs.h"
#include "app/rtc/rtc_data_channel.h"
#include "app/rtc/rtc_peer_connection.h"
#include "app/state/users_model.h"
#include "crypto/bytes.h"
#include "util/detached.h"
#include "util/with_timeout.h"

#include <QPointer>
#include <QTimer>

namespace tazu {

namespace {

const QString kDeviceGone = QStringLiteral("Устройства, с которого раздавался файл, больше нет — попросите отправить заново");
const QString kDeviceSilent =
    QStringLiteral("Устройство, где лежит файл, не отвечает — скачивание начнётся, когда оно появится в сети");
const QString kSenderOffline = QStringLiteral("Отправитель сейчас не в сети — скачивание начнётся, когда он появится");
// A prefix: the text of the error follows it directly.
const QString kStartFailed = QStringLiteral("Не удалось начать скачивание: ");
const QString kLinkBroken = QStringLiteral("Связь прервалась — продолжаю…");
// Appended to the message of a broken transfer, so it opens with the full stop that ends that
// message.
const QString kPressContinue = QStringLiteral(". Нажмите «Продолжить»");
const QString kWriteFailed = QStringLiteral("Не удалось записать файл: ");
const QString kRetryConnect = QStringLiteral("Не получилось соединиться — пробую ещё раз…");
const QString kNoConnection =
    QStringLiteral("Не удалось соединиться с устройством отправителя. Нажмите «Продолжить»");
const QString kReplicaSilent = QStringLiteral("Устройство с копией не отвечает");
const QString kReplicaNotConnected = QStringLiteral("Не удалось получить копию");

constexpr qint64 kSpeedSampleMs = 1000;
// Weight of the previous speed in the running average; a new sample gets the remaining 0.3.
constexpr double kSpeedKeep = 0.7;

const QString kAccountChanged = QStringLiteral("Аккаунт сменился");
const QString kDownloadsClosed = QStringLiteral("Передача закрыта");
const QString kOfferBusy = QStringLiteral("Отправитель сейчас отдаёт файлы другим — попробуйте чуть позже");
const QString kOfferDenied = QStringLiteral("Этот файл вам недоступен");
const QString kOfferGone = QStringLiteral("Отправитель больше не раздаёт этот файл");

// Gives a void answer a value, so that under a timeout an empty optional means nobody answered and
// a filled one means an answer came.
QCoro::Task<bool> answered(Completer<void> answer) {
    co_await answer;
    co_return true;
}

} // namespace

FileDownloads::FileDownloads(Needs needs, TransferLinks &links, TransferContext context)
    : _needs(needs), _links(links), _context(std::move(context)) {}

// Without a scope the key of the downloads store in use now is taken. A running download passes
// the scope it started with, because the current one may have changed since.
Json FileDownloads::_savedDownloads(const std::optional<QString> &scope) const {
    return readResumeRecords(_needs.prefs, scope.value_or(_needs.media.downloads()->key()));
}

// An empty record is passed once nothing is left to resume: the download is finished, discarded or
// cancelled.
void FileDownloads::_saveDownload(const QString &id, const std::optional<Json> &record,
                                  const std::optional<QString> &scope) {
    saveResumeRecord(_needs.prefs, scope.value_or(_needs.media.downloads()->key()), id, record);
}

// The cast is unchecked, so only a TransferLink may ever be put in state->link. A null link stays
// null.
TransferLinkPtr FileDownloads::linkOf(const StatePtr &state) {
    return std::static_pointer_cast<TransferLink>(state->link);
}

// Asked after a wait, before an old coroutine or timer acts on a state. It turns false after
// dispose, accountChanged or forget, and when fetch has put another state under the same key.
bool FileDownloads::_isCurrent(const StatePtr &state) const {
    return !_disposed && _downloads.value(state->key()) == state;
}

// Keeps one state per download key, so repeated calls for a message return the same object with
// its progress. A message without a shared file gives null. A new state starts from what is
// stored: a file known as received is confirmed in the background, and a resume record makes the
// download paused at its verified offset.
FileDownloads::StatePtr FileDownloads::stateOf(const ChatMessage &message) {
    const std::optional<P2pFileInfo> file = message.content ? message.content->p2p() : std::nullopt;
    if (!file) {
        return nullptr;
    }
    const QString key = downloadKey(message.chatId, message.senderId, *file);
    if (const StatePtr known = _downloads.value(key)) {
        return known;
    }
    auto state = std::make_shared<DownloadState>(*file, message.chatId, message.senderId);
    _downloads.insert(key, state);
    if (_savedKey(state)) {
        startDetached(_confirmSaved(state), QStringLiteral("скачивание"));
    }
    const QString scope = _needs.media.downloads()->key();
    if (const std::optional<Json> record = takeResumeRecord(_needs.prefs, scope, key, *file)) {
        state->status = DownloadStatus::paused;
        state->verified = jsonInt64(record->value("verified", Json(0)), false).value_or(0);
    }
    return state;
}

// The file may have been remembered under several keys; the first one the store knows wins. Being
// known is not enough to count as saved: _savedPath also needs a path from the store.
std::optional<QString> FileDownloads::_savedKey(const StatePtr &state) const {
    const auto downloads = _needs.media.downloads();
    for (const QString &key : receivedFileKeys(state->chat, state->sender, state->file)) {
        if (downloads->known(key)) {
            return key;
        }
    }
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> FileDownloads::_savedPath(StatePtr state) {
    const std::optional<QString> key = _savedKey(state);
    if (!key) {
        co_return std::nullopt;
    }
    co_return co_await _needs.media.downloads()->existing(*key);
}

// Runs detached from stateOf. The state is taken by value so that the coroutine owns a reference
// across the wait, while the QPointer tells whether this object is still there afterwards.
QCoro::Task<void> FileDownloads::_confirmSaved(StatePtr state) {
    QPointer<FileDownloads> self(this);
    const std::optional<QString> path = co_await _savedPath(state);
    // Looked at after the wait on purpose. A start or a pause raises the generation above 0, and
    // from then on the user's action decides the status, not this late check.
    const bool untouched = !state->starting && state->status != DownloadStatus::connecting &&
                           state->status != DownloadStatus::receiving && state->generation == 0;
    if (!path || !self || !untouched || !_isCurrent(state)) {
        co_return;
    }
    state->savedPath = path;
    state->verified = state->file.size;
    state->status = DownloadStatus::done;
    _context.changed(false);
}

// Does nothing while a start, a connection or a transfer is already running. Otherwise it opens a
// file that is already saved, or connects to fetch it. It returns before a transfer over the local
// network ends, since _tryLan detaches that one.
QCoro::Task<void> FileDownloads::startDownload(ChatMessage message) {
    const StatePtr state = stateOf(message);
    if (!state) {
        co_return;
    }
    if (state->starting || state->status == DownloadStatus::connecting ||
        state->status == DownloadStatus::receiving) {
        co_return;
    }
    // Each start takes a new number and pause raises it too, so after the wait below a differing
    // number means this start has been overtaken and must not connect.
    const qint64 generation = ++state->generation;
    state->starting = true;
    _context.changed(false);
    QPointer<FileDownloads> self(this);
    std::exception_ptr failure;
    try {
        const std::optional<QString> saved = co_await _savedPath(state);
        if (self && _isCurrent(state) && state->generation == generation) {
            if (!saved) {
                // Marked as done, yet no saved path was found: the file has to be fetched again.
                if (state->status == DownloadStatus::done) {
                    state->status = DownloadStatus::idle;
                }
                state->scope = _context.scope();
                // A start by hand grants the full number of automatic retries again; timer retries
                // go straight to _connect and keep the count.
                state->retries = 0;
                co_await _connect(state);
            } else {
                state->savedPath = saved;
                state->status = DownloadStatus::done;
                co_await openReceived(*saved, state->file.mime);
            }
        }
    } catch (...) {
        // Held back until the starting flag is cleared; otherwise the error would leave the flag
        // set and block each later start.
        failure = std::current_exception();
    }
    state->starting = false;
    if (self) {
        _context.changed(false);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// One connection attempt, shared by a manual start, the retry timer, a returning sender and fetch.
// Errors thrown by the steps end here as a failed status; expected outcomes such as silence or a
// refusal are settled by the methods that meet them.
QCoro::Task<void> FileDownloads::_connect(StatePtr state) {
    // On a retry this releases the very timer whose timeout is running, which works because its
    // deleter defers the deletion.
    state->retryTimer.reset();
    state->status = DownloadStatus::connecting;
    state->wireBytes = 0;
    state->savedBytes = 0;
    state->message.reset();
    _context.changed(false);
    QPointer<FileDownloads> self(this);
    std::exception_ptr failure;
    try {
        co_await _connectSteps(state);
    } catch (...) {
        // Kept for after the handler, since C++ allows no co_await inside a catch block.
        failure = std::current_exception();
    }
    if (!failure || !self) {
        co_return;
    }
    reportDetachedFailure(QStringLiteral("скачивание"), failure);
    if (const TransferLinkPtr link = linkOf(state)) {
        // Cleared before the wait, so that whatever wakes up during the drop no longer takes this
        // link for the current one.
        state->link.reset();
        co_await _links.drop(link);
    }
    if (self) {
        fail(state, kStartFailed + errorMessage(failure));
    }
}

// Opens the sink if there is none, sends an offer through signalling and waits for the answer. The
// transfer itself starts from _tryLan or from the channel's opened signal, whichever gets a
// channel first. After a wait the object, and where it matters the link, are checked again,
// because a pause, a refusal or a new attempt may have come in between.
QCoro::Task<void> FileDownloads::_connectSteps(StatePtr state) {
    QPointer<FileDownloads> self(this);
    const QString id = state->file.id;
    const QString key = state->key();
    // The sink outlives a broken link, so a retry goes on with the open one. The stored record is
    // read only when a sink has to be made.
    if (!state->sink) {
        std::optional<Json> record;
        const Json records = _savedDownloads(state->scope);
        if (const Json *found = jsonField(records, jsonKey(key)); found && found->is_object()) {
            record = *found;
        }
        const std::optional<QString> scope = state->scope;
        const QString name = state->file.name;
        const qint64 size = state->file.size;
        // The state owns the sink and the sink may keep this callback; a strong pointer here would
        // make them hold each other forever.
        std::weak_ptr<DownloadState> weakState = state;
        RecordCallback onRecord = [self, weakState, key, scope, name, size](const ResumeRecord &stored) {
            if (!self) {
                return;
            }
            // Only what the record vouches for counts as verified.
            if (const StatePtr owner = weakState.lock()) {
                owner->verified = jsonInt64(stored.value("verified", Json(0)), false).value_or(0);
            }
            Json entry{{"target", stored.value("target", Json(""))},
                       {"verified", stored.value("verified", Json(0))},
                       {"name", jsonKey(name)},
                       {"size", size}};
            self->_saveDownload(key, entry, scope);
        };
        std::shared_ptr<ReceiveSink> sink =
            co_await receiveSink(_needs.prefs.downloadFolder(), name, std::move(onRecord), std::move(record));
        if (!self || !_isCurrent(state)) {
            co_return;
        }
        state->sink = sink;
    }
    // A fresh identifier for each attempt. The links map it to the download key, which is how
    // refused and silent find the download again.
    const QString x = uuidV4();
    auto link = std::make_shared<TransferLink>(x, state->chat, state->sender, state->file.dev);
    _links.addFetching(link, key);
    state->link = link;
    const std::shared_ptr<RtcPeerConnection> pc = co_await _links.newPc(link);
    const std::shared_ptr<RtcDataChannel> dc = pc->createDataChannel(QStringLiteral("file"), fileChannelInit());
    // The link owns the channel whose handlers are set up below, so they hold the link weakly to
    // avoid a cycle.
    std::weak_ptr<TransferLink> weakLink = link;
    std::weak_ptr<DownloadState> weakState = state;
    link->dc = dc;
    link->dcChannel = std::make_shared<DcChannel>(
        dc,
        [weakLink] {
            if (const TransferLinkPtr owner = weakLink.lock()) {
                owner->touch();
            }
        },
        _context.options.timings);
    connect(dc.get(), &RtcDataChannel::opened, this, [this, weakLink, weakState] {
        const TransferLinkPtr owner = weakLink.lock();
        const StatePtr download = weakState.lock();
        if (owner && download && owner->dcChannel) {
            startDetached(_openedWebRtc(download, owner, owner->dcChannel), QStringLiteral("скачивание"));
        }
    });
    // A close before any transfer has started counts as a failed connection and goes to the retry
    // logic. Once started is set, only the channel is told, and _receive deals with the outcome.
    connect(dc.get(), &RtcDataChannel::closed, this, [this, weakLink, weakState] {
        const TransferLinkPtr owner = weakLink.lock();
        const StatePtr download = weakState.lock();
        if (!owner || owner->closed) {
            return;
        }
        if (owner->dcChannel) {
            owner->dcChannel->closedByPeer();
        }
        if (!owner->started && download) {
            startDetached(_notConnected(download, owner), QStringLiteral("скачивание"));
        }
    });
    const RtcOfferOptions fresh;
    const RtcSessionDescription offer = co_await pc->createOffer(fresh);
    co_await pc->setLocalDescription(offer);
    if (!self) {
        co_return;
    }
    Json signal{{"k", "fx-offer"}, {"x", jsonKey(x)}, {"id", jsonKey(id)}, {"sdp", jsonKey(offer.sdp)}, {"lan", true}};
    const auto queue = link->signalQueue;
    const bool delivered = co_await queue->description(std::move(signal));
    // A pause or another attempt during the signalling has replaced or cleared the link; that
    // newer decision stands.
    if (!self || link->closed || linkOf(state) != link) {
        co_return;
    }
    // An undelivered offer is final for this attempt: the download fails without a retry timer.
    if (!delivered) {
        state->link.reset();
        co_await _links.drop(link);
        if (self) {
            fail(state, kDeviceGone);
        }
        co_return;
    }
    link->touch();
    _links.watch();
    const auto answerLimit = state->replica ? _context.options.timings.replicaAnswerLimit : _context.options.timings.answerLimit;
    // A refusal completes the same answer, so this wait ends early in that case too, and not only
    // when the other side agrees.
    const std::optional<bool> answer = co_await firstOfWithTimeout(answered(link->answer), answerLimit);
    if (!self) {
        co_return;
    }
    if (!answer && state->replica && linkOf(state) == link) {
        // A replica never waits: the next source is tried instead.
        state->link.reset();
        co_await _links.drop(link);
        if (self) {
            fail(state, kReplicaSilent);
        }
        co_return;
    }
    if (!answer && linkOf(state) == link) {
        co_await _waitForSender(state, link);
        co_return;
    }
    co_await _tryLan(state, link);
}

// The sender's device did not answer in time. The download becomes waiting, and who wakes it
// depends on presence: with the sender online a timer tries again, with the sender offline
// onPresence does it when they return.
QCoro::Task<void> FileDownloads::_waitForSender(StatePtr state, TransferLinkPtr link) {
    QPointer<FileDownloads> self(this);
    co_await _links.drop(link);
    if (!self || linkOf(state) != link) {
        co_return;
    }
    state->link.reset();
    const std::optional<UserPublic> sender = _needs.users.cached(state->sender);
    // Remembered because onPresence reconnects only on a change from offline to online, compared
    // with this value.
    state->senderOnline = sender && sender->online;
    state->message = state->senderOnline ? kDeviceSilent : kSenderOffline;
    state->status = DownloadStatus::waiting;
    if (state->senderOnline) {
        _retryLater(state, _context.options.timings.silentDeviceRetry);
    }
    if (state->sink) {
        co_await state->sink->pause();
    }
    if (self) {
        _context.changed(false);
    }
}

// Tries the direct network path once the answer is in. Where lanAttempt exists and lan is set,
// each outcome must complete it: _openedWebRtc waits for the result and would otherwise never go
// on.
QCoro::Task<void> FileDownloads::_tryLan(StatePtr state, TransferLinkPtr link) {
    if (!link->lan || !link->lanAttempt) {
        co_return;
    }
    QPointer<FileDownloads> self(this);
    std::shared_ptr<TransferChannel> channel;
    try {
        channel = co_await lanConnect(*link->lan, _context.options.timings, _context.options.lanTargets);
    } catch (...) {
        // A failed direct connection is only reported. The channel stays null, the attempt
        // completes with false and WebRTC may take over.
        reportDetachedFailure(QStringLiteral("напрямую по сети"), std::current_exception());
    }
    // The connection took time: the link may be stale, closed or already in use by now. A channel
    // that came too late is closed here, as nobody else holds it.
    if (!self || !channel || linkOf(state) != link || link->closed || link->started) {
        if (channel) {
            co_await channel->close();
        }
        link->lanAttempt->complete(false);
        co_return;
    }
    // Must come before the peer connection is closed. _choose sets started, and without that the
    // closing data channel would look like a failed connection and trigger a retry.
    channel = _choose(state, link, channel, true);
    link->lanAttempt->complete(true);
    if (const auto pc = std::exchange(link->pc, nullptr)) {
        pc->close();
    }
    startDetached(_receive(state, link, channel), QStringLiteral("скачивание"));
}

// The WebRTC channel is open, but the direct path has priority: the transfer waits for that
// attempt and goes ahead only if it lost or was never made.
QCoro::Task<void> FileDownloads::_openedWebRtc(StatePtr state, TransferLinkPtr link, std::shared_ptr<TransferChannel> channel) {
    QPointer<FileDownloads> self(this);
    if (link->lanAttempt) {
        const bool lanWon = co_await link->lanAttempt->future();
        if (lanWon) {
            co_return;
        }
    }
    if (!self || link->started || linkOf(state) != link || link->closed) {
        co_return;
    }
    channel = _choose(state, link, channel, false);
    co_await _receive(state, link, channel);
}

// Commits the link to one channel. Setting started keeps the other path from starting a second
// transfer. Callers must go on with the returned channel, since wrapChannel may have put another
// object around the one they passed.
std::shared_ptr<TransferChannel> FileDownloads::_choose(const StatePtr &state, const TransferLinkPtr &link,
                                                        std::shared_ptr<TransferChannel> channel, bool viaLan) {
    link->started = true;
    if (_context.options.wrapChannel) {
        channel = _context.options.wrapChannel(std::move(channel));
    }
    link->channel = channel;
    state->viaLan = viaLan;
    return channel;
}

// Runs one transfer over the chosen channel and settles its outcome: the file is remembered or the
// replica's bytes are handed over, or _afterFailure decides what follows. The link is ended in
// both cases while this object lives.
QCoro::Task<void> FileDownloads::_receive(StatePtr state, TransferLinkPtr link, std::shared_ptr<TransferChannel> channel) {
    if (linkOf(state) != link) {
        co_return;
    }
    QPointer<FileDownloads> self(this);
    state->status = DownloadStatus::receiving;
    _context.busy();
    _context.changed(false);
    struct Sample {
        qint64 offset = 0;
        QElapsedTimer clock;
    };
    // On the heap, so that each copy of the progress callback updates the same offset and clock.
    auto sample = std::make_shared<Sample>();
    // Resuming starts at the verified offset. The speed sample starts there too, otherwise bytes
    // from an earlier session would count as received in the first second.
    state->received = state->verified;
    sample->offset = state->received;
    sample->clock.start();
    const std::shared_ptr<ReceiveSink> sink = state->sink;
    std::weak_ptr<TransferLink> weakLink = link;
    FileReceiver receiver(
        channel, sink, state->file.size, !state->viaLan,
        [self, state, weakLink, sample](qint64 offset) {
            state->received = offset;
            if (const TransferLinkPtr owner = weakLink.lock()) {
                owner->touch();
            }
            const qint64 elapsed = sample->clock.elapsed();
            if (elapsed >= kSpeedSampleMs) {
                // Bytes per second over the real elapsed time: 3,000,000 bytes in 1500 ms give
                // 2,000,000. With a previous speed of 1,000,000 the line below yields 0.7 *
                // 1,000,000 + 0.3 * 2,000,000 = 1,300,000. A speed of 0 means no sample yet, so
                // the first rate is taken whole.
                const double rate = static_cast<double>(offset - sample->offset) * 1000.0 / static_cast<double>(elapsed);
                state->speed = state->speed == 0 ? rate : kSpeedKeep * state->speed + (1 - kSpeedKeep) * rate;
                sample->offset = offset;
                sample->clock.restart();
            }
            if (self) {
                self->_context.changed(true);
            }
        },
        [state](qint64 wire, qint64 saved) {
            state->wireBytes = wire;
            state->savedBytes = saved;
        });
    std::exception_ptr failure;
    try {
        co_await receiver.run();
        if (state->replica) {
            // Unchecked cast: a state with a replica must carry a ReplicaSink.
            const auto replicaSink = std::static_pointer_cast<ReplicaSink>(sink);
            const QByteArray bytes = co_await replicaSink->bytes();
            state->replica->complete(bytes);
        }
        const std::optional<QString> path = sink->savedPath();
        if (path) {
            const auto downloads = _needs.media.downloads();
            // Stored under the first of the possible keys; _savedKey looks through all of them.
            co_await downloads->remember(receivedFileKeys(state->chat, state->sender, state->file).first(), *path);
        }
        if (self) {
            state->status = DownloadStatus::done;
            state->savedPath = path;
            state->speed = 0;
            // A finished sink is let go, so a later download of the same file opens a new one.
            state->sink.reset();
            if (!state->replica) {
                _saveDownload(state->key(), std::nullopt, state->scope);
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    // Pause and cancel clear the link before they end it, so an error that follows from them does
    // not match here and is ignored.
    if (failure && linkOf(state) == link) {
        co_await _afterFailure(state, sink, failure);
    }
    if (!self) {
        co_return;
    }
    if (linkOf(state) == link) {
        state->link.reset();
    }
    // The sharing device does not see a connection that is gone: told, it
    // stops sending at once and frees its upload place, which the retry that
    // follows needs.
    co_await _links.end(link, failure != nullptr);
    if (self) {
        _context.busy();
        _context.changed(false);
    }
}

// Sorts a failed transfer by its cause. A replica fails at once; a retryable break waits for the
// timer, or pauses when the retries are used up; a final transfer error throws the partial data
// away; anything else is treated as a write error and keeps the data for resuming.
QCoro::Task<void> FileDownloads::_afterFailure(StatePtr state, std::shared_ptr<ReceiveSink> sink,
                                               std::exception_ptr failure) {
    QPointer<FileDownloads> self(this);
    state->speed = 0;
    std::optional<TransferException> broken;
    try {
        std::rethrow_exception(failure);
    } catch (const TransferException &error) {
        broken = error;
    } catch (...) {
        reportDetachedFailure(QStringLiteral("приём файла"), failure);
    }
    if (state->replica) {
        // A replica moves on to the next source rather than retrying.
        fail(state, broken ? broken->message() : errorMessage(failure));
    } else if (broken && broken->retryable() && state->retries < maxTransferRetries) {
        // The count is shared with _notConnected and progress does not reset it. Raised before
        // use, it makes the delay grow: one step for the first retry, two for the second. The
        // connecting status makes startDownload ignore requests meanwhile.
        state->retries += 1;
        state->status = DownloadStatus::connecting;
        state->message = kLinkBroken;
        _retryLater(state, _context.options.timings.transferRetryStep * state->retries);
    } else if (broken && broken->retryable()) {
        state->status = DownloadStatus::paused;
        state->message = broken->message() + kPressContinue;
    } else if (broken) {
        // The partial data is not to be resumed after such an error, so the data, its record and
        // the verified offset go together; keeping one would make the next start resume from
        // nothing.
        co_await sink->discard();
        if (!self) {
            co_return;
        }
        state->sink.reset();
        _saveDownload(state->key(), std::nullopt, _context.scope());
        state->verified = 0;
        fail(state, broken->message());
    } else {
        co_await sink->pause();
        if (self) {
            state->status = DownloadStatus::paused;
            state->message = kWriteFailed + errorMessage(failure);
        }
    }
}

// Both the closed signal and silent can report the same link. The first to pass the check below
// clears state->link, and the other then stops there, so one failure costs one retry.
QCoro::Task<void> FileDownloads::_notConnected(StatePtr state, TransferLinkPtr link) {
    QPointer<FileDownloads> self(this);
    co_await _links.drop(link);
    if (!self || linkOf(state) != link) {
        co_return;
    }
    state->link.reset();
    // Taken before the sink is paused, to notice a pause or start that happens during that wait.
    const qint64 generation = state->generation;
    if (state->sink) {
        co_await state->sink->pause();
    }
    // A pause or a new start meanwhile decides instead.
    if (!self || state->link || state->generation != generation) {
        co_return;
    }
    if (state->replica) {
        fail(state, kReplicaNotConnected);
        co_return;
    }
    if (state->retries >= maxConnectRetries) {
        state->status = DownloadStatus::paused;
        state->message = kNoConnection;
    } else {
        state->retries += 1;
        state->status = DownloadStatus::connecting;
        state->message = kRetryConnect;
        _retryLater(state, _context.options.timings.connectRetryStep * state->retries);
    }
    _context.changed(false);
}

// Plans one more _connect. Storing the new timer releases and thereby stops the previous one, so a
// download has at most one retry pending. The timer knows the state weakly, because the state owns
// the timer.
void FileDownloads::_retryLater(const StatePtr &state, std::chrono::milliseconds delay) {
    // Stopped at once but deleted later: a retry that starts cancels its own
    // timer from inside its timeout.
    state->retryTimer = std::shared_ptr<QTimer>(new QTimer, [](QTimer *timer) {
        timer->stop();
        timer->deleteLater();
    });
    state->retryTimer->setSingleShot(true);
    std::weak_ptr<DownloadState> weak = state;
    connect(state->retryTimer.get(), &QTimer::timeout, this, [this, weak] {
        if (const StatePtr download = weak.lock(); download && _isCurrent(download)) {
            startDetached(_connect(download), QStringLiteral("скачивание"));
        }
    });
    state->retryTimer->start(delay);
}

// Stops the attempt but keeps the sink and the verified offset, so startDownload can go on from
// there. An unknown key is ignored.
QCoro::Task<void> FileDownloads::pause(QString key) {
    const StatePtr state = _downloads.value(key);
    if (!state) {
        co_return;
    }
    QPointer<FileDownloads> self(this);
    // The generation, the timer and the link are all settled before the first wait, so a start, a
    // retry or a transfer still under way finds itself outdated when it resumes.
    state->generation += 1;
    state->retryTimer.reset();
    const TransferLinkPtr link = linkOf(state);
    state->link.reset();
    state->status = DownloadStatus::paused;
    if (link) {
        co_await _links.bye(link);
        if (self) {
            co_await _links.drop(link);
        }
    }
    if (state->sink) {
        co_await state->sink->pause();
    }
    if (self) {
        _context.busy();
        _context.changed(false);
    }
}

// Pauses first, so that the link is gone and the sink at rest before its data is discarded, and
// then forgets the resume record. The state stays in the map as idle and can be started again.
QCoro::Task<void> FileDownloads::cancel(QString key) {
    const StatePtr state = _downloads.value(key);
    if (!state) {
        co_return;
    }
    QPointer<FileDownloads> self(this);
    co_await pause(key);
    // Taken out of the state before the wait, so that a start in the meantime cannot pick up a
    // sink that is being discarded.
    if (const auto sink = std::exchange(state->sink, nullptr)) {
        co_await sink->discard();
    }
    if (!self) {
        co_return;
    }
    state->verified = 0;
    state->speed = 0;
    state->message.reset();
    state->status = DownloadStatus::idle;
    _saveDownload(key, std::nullopt, _context.scope());
    _context.changed(false);
}

void FileDownloads::onPresence() {
    // values() makes a copy, so the map may change while a reconnect started here runs.
    for (const StatePtr &state : _downloads.values()) {
        if (state->status != DownloadStatus::waiting) {
            continue;
        }
        const std::optional<UserPublic> sender = _needs.users.cached(state->sender);
        const bool online = sender && sender->online;
        // Only the change counts: a sender who was already online is left to the timer set by
        // _waitForSender, so repeated presence updates do not cause extra connections.
        const bool reconnect = online && !state->senderOnline;
        state->senderOnline = online;
        if (!online) {
            // An offline user's devices are not asked; coming back online asks.
            state->retryTimer.reset();
        }
        if (reconnect) {
            state->retries = 0;
            startDetached(_connect(state), QStringLiteral("скачивание"));
        }
    }
}

// Marks the download failed and, for a replica, passes the error on to whoever waits for the
// bytes. The link, the sink and the record are left alone; they are the caller's to settle.
void FileDownloads::fail(const StatePtr &state, const QString &text) {
    if (state->replica) {
        state->replica->fail(std::make_exception_ptr(TransferException(text, false)));
    }
    state->status = DownloadStatus::failed;
    state->message = text;
    state->speed = 0;
    _context.changed(false);
}

QCoro::Task<void> FileDownloads::refused(TransferLinkPtr link, PeerSignal signal) {
    // Looked up before the link is dropped, while its identifier is still registered.
    const StatePtr state = _downloads.value(_links.fetchedKey(link->x));
    // Releases _connectSteps from its wait, so that it does not take the refusal for silence when
    // the time limit passes.
    link->answer.complete();
    QPointer<FileDownloads> self(this);
    co_await _links.drop(link);
    if (!self || !state) {
        co_return;
    }
    if (state->link == link) {
        state->link.reset();
    }
    if (state->sink) {
        co_await state->sink->pause();
    }
    const Json *e = jsonField(signal.data(), "e");
    const std::string code = e && e->is_string() ? e->get<std::string>() : std::string();
    if (self) {
        // A missing or unknown code, or one that is not a string, reads as the file no longer
        // being shared.
        fail(state, code == "busy" ? kOfferBusy : code == "denied" ? kOfferDenied : kOfferGone);
    }
}

// A link that is no longer the download's current one is just dropped; the current one goes
// through the retry logic.
void FileDownloads::silent(const TransferLinkPtr &link) {
    const StatePtr state = _downloads.value(_links.fetchedKey(link->x));
    if (!state || linkOf(state) != link) {
        startDetached(_links.drop(link), QStringLiteral("передача"));
    } else {
        startDetached(_notConnected(state, link), QStringLiteral("скачивание"));
    }
}

// Starts a prepared state directly, without the search for a saved file that startDownload makes.
// An entry under the same key is replaced.
void FileDownloads::fetch(const StatePtr &state) {
    _downloads.insert(state->key(), state);
    startDetached(_connect(state), QStringLiteral("копия медиа"));
}

// Compares the object and not only the key, so that a late call cannot remove a newer download
// under that key.
void FileDownloads::forget(const StatePtr &state) {
    if (_downloads.value(state->key()) == state) {
        _downloads.remove(state->key());
    }
}

QList<FileDownloads::StatePtr> FileDownloads::replicas() const {
    QList<StatePtr> found;
    for (const StatePtr &state : std::as_const(_downloads)) {
        if (state->replica) {
            found.append(state);
        }
    }
    return found;
}

// Only a running transfer counts; connecting, waiting and retrying downloads do not.
bool FileDownloads::busy() const {
    for (const StatePtr &state : std::as_const(_downloads)) {
        if (state->status == DownloadStatus::receiving) {
            return true;
        }
    }
    return false;
}

// Leaves the map and the statuses as they are. Waiting replicas get an error so that their callers
// do not hang, and the cleared links make transfers still running skip their failure handling.
void FileDownloads::_stopAll(const QString &reason) {
    for (const StatePtr &state : std::as_const(_downloads)) {
        state->retryTimer.reset();
        if (state->replica) {
            state->replica->fail(std::make_exception_ptr(StateError(reason)));
        }
        if (state->sink) {
            startDetached(state->sink->pause(), QStringLiteral("скачивание"));
        }
        state->link.reset();
    }
}

void FileDownloads::accountChanged() {
    _stopAll(kAccountChanged);
    // With the map empty _isCurrent is false for the old states, so their late checks stop.
    _downloads.clear();
}

void FileDownloads::dispose() {
    // Set first, so that _isCurrent already refuses whatever wakes up while the downloads are
    // being stopped.
    _disposed = true;
    _stopAll(kDownloadsClosed);
}

} // namespace tazu
