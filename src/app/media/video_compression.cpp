/*
 * Prepares a video with ffprobe and ffmpeg, working on its own copy in a temporary folder. Opening
 * writes or streams the source there and probes its size and length; compressing encodes it to a
 * chosen quality, checks the result and falls back to the source when nothing was saved. The steps
 * share one State held by shared_ptr, so a running task outlives the VideoCompression that began
 * it. One compression runs at a time, and closing cancels it, waits for it and then deletes the
 * folder. Programs run through _run, which ties each process to the cancellation.
 */
#include "app/media/video_compression.h"

#include "protocol/j.h"
#include "util/completer.h"
#include "util/on_worker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tazu {

namespace {

const QString kUnreadableVideo = QStringLiteral("Не удалось прочитать видео");
const QString kProgramFailed = QStringLiteral("Не удалось обработать видео: ");
const QString kEmptyOutput = QStringLiteral("Получилось пустое видео");
const QString kCutShort = QStringLiteral("Подготовка видео оборвалась раньше конца");
const QString kAlreadyRunning = QStringLiteral("Подготовка видео уже идёт");
const QString kMp4Mime = QStringLiteral("video/mp4");
const QString kProgressKey = QStringLiteral("out_time_us=");

// Only the end of a program's error output reaches the message.
constexpr qsizetype kErrorTail = 500;
// One MiB for each read, which is also how often a cancel is noticed while copying.
constexpr qint64 kCopyChunk = 1 << 20;
// An output whose length differs more than this from the source was cut short.
constexpr double kLengthSlack = 1.0;

// The sides are bounds for the shorter and longer edge, whatever the orientation, so portrait and
// landscape share a row.
struct QualityRow {
    const char *label;
    int shortSide;
    int longSide;
    qint64 videoBitrate;
};

const QualityRow &rowOf(VideoQuality quality) {
    static const QualityRow rows[] = {
        {"480p · меньше размер", 480, 854, 700'000},
        {"720p · обычное", 720, 1280, 1'600'000},
        {"1080p · высокое", 1080, 1920, 3'200'000},
        {"Оригинал · без сжатия", 0, 0, 0},
    };
    // The enum's value is the index, so the rows must keep its order and each quality needs a row;
    // otherwise the read is wrong or out of bounds.
    return rows[static_cast<int>(quality)];
}

// Accepts only types that already hold a number; a string such as "720" is refused, though
// QVariant could convert it.
bool isNumber(const QVariant &value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

// A side in whole pixels; anything that is no number, or no int, reads as 0.
int sideOf(const QVariant &value) {
    if (!isNumber(value)) {
        return 0;
    }
    // The range is checked on the double, because casting one that does not fit an int is
    // undefined. 1919.9 gives 1919, while NaN or -5 gives 0.
    const double side = std::trunc(value.toDouble());
    if (!std::isfinite(side) || side > std::numeric_limits<int>::max() || side < 0) {
        return 0;
    }
    return static_cast<int>(side);
}

// "source" and the name's lower-cased extension when it is a plain one, so
// that ffmpeg recognises the container; never anything that could leave the folder.
QString copyName(const QString &name) {
    static const QRegularExpression plain(QRegularExpression::anchoredPattern(QStringLiteral("\\.[a-z0-9]{1,8}")));
    const QString base = name.section(QLatin1Char('/'), -1);
    // A dot at position 0 starts a hidden name, not an extension: "clips/Trip.MP4" gives
    // source.mp4, while ".mp4" and "a.b c" give source.video.
    const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot > 0 ? base.mid(dot).toLower() : QString();
    return QStringLiteral("source") + (plain.match(extension).hasMatch() ? extension : QStringLiteral(".video"));
}

QString makeDirectory() {
    QTemporaryDir directory(QDir::tempPath() + QStringLiteral("/tazu-video-XXXXXX"));
    if (!directory.isValid()) {
        throw TazuError(QStringLiteral("Не удалось создать временную папку: ") + directory.errorString());
    }
    // The folder must outlive this local object; from here on removeOwnDirectory is what deletes
    // it.
    directory.setAutoRemove(false);
    return directory.path();
}

// Deletes the folder only while it is still a real folder of ours: a link put
// in its place is never followed.
void removeOwnDirectory(const QString &path) {
    if (path.isEmpty()) {
        return;
    }
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        return;
    }
    // Errors are swallowed, as this runs in a destructor and in catch blocks, where the first
    // failure must stay the one reported.
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(native.toStdString()), ignored);
}

// Reads errno, so it must be called before anything else can overwrite it.
QString systemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

void writeNow(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    // NewOnly refuses a name that already exists, so nothing lying there is overwritten.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(bytes) != bytes.size()) {
        throw TazuError(QStringLiteral("Не удалось скопировать видео: ") + file.errorString());
    }
}

// Streams a regular file into `to`; a FIFO or a device is refused before
// anything is read, and opening never blocks on one. Gives the bytes copied.
qint64 copyNow(const QString &from, const QString &to, const VideoCancellation &cancellation) {
    const int fd = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        throw TazuError(kUnreadableVideo + QStringLiteral(": ") + systemError());
    }
    QFile in;
    // Once this succeeds the QFile owns the descriptor and closes it on each exit below; when it
    // fails the descriptor is closed by hand.
    if (!in.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw TazuError(kUnreadableVideo + QStringLiteral(": ") + in.errorString());
    }
    struct stat info {};
    // Asked of the open descriptor and not the path, so the file checked is the very one read
    // afterwards.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        throw TazuError(kUnreadableVideo + QStringLiteral(": это не обычный файл"));
    }
    QFile out(to);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        throw TazuError(QStringLiteral("Не удалось скопировать видео: ") + out.errorString());
    }
    std::vector<char> buffer(kCopyChunk);
    qint64 copied = 0;
    for (;;) {
        if (cancellation.cancelled()) {
            throw VideoCancelled();
        }
        const qint64 read = in.read(buffer.data(), kCopyChunk);
        if (read < 0) {
            throw TazuError(kUnreadableVideo + QStringLiteral(": ") + in.errorString());
        }
        // The count is what was really copied, which _open takes as the source size.
        if (read == 0) {
            return copied;
        }
        if (out.write(buffer.data(), read) != read) {
            throw TazuError(QStringLiteral("Не удалось скопировать видео: ") + out.errorString());
        }
        copied += read;
    }
}

QByteArray readNow(const QString &path, qint64 size) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw TazuError(kProgramFailed + file.errorString());
    }
    QByteArray bytes = file.read(size);
    // A short read is an error, since the caller would otherwise get a truncated video.
    if (bytes.size() != size) {
        throw TazuError(kProgramFailed + file.errorString());
    }
    return bytes;
}

// ffprobe's JSON about one file: the first video stream's displayed size and
// the length in seconds.
VideoInfo readProbe(const QByteArray &text) {
    const J root = J::decode(text);
    std::optional<J> video;
    for (const J &stream : root.objList("streams")) {
        const Json *type = jsonField(stream.map(), "codec_type");
        if (type && type->is_string() && type->get_ref<const std::string &>() == "video") {
            video = stream;
            break;
        }
    }
    if (!video) {
        throw FormatError(QStringLiteral("поле streams: нет видеопотока"));
    }
    // A missing side becomes 0 here, which VideoInfo::fromMap later refuses.
    qint64 width = video->intOrNull("width").value_or(0);
    qint64 height = video->intOrNull("height").value_or(0);
    if (const auto sideData = video->raw("side_data_list"); sideData && sideData->is_array()) {
        for (const Json &item : *sideData) {
            const Json *rotation = jsonField(item, "rotation");
            if (rotation && rotation->is_number()) {
                // A quarter turn makes the displayed size differ from the stored one. -90, 90 and
                // 270 all leave 90 after the remainder and swap the sides; 0 and 180 do not. Only
                // the first numeric rotation counts.
                if (std::fmod(std::fabs(std::round(rotation->get<double>())), 180.0) == 90.0) {
                    std::swap(width, height);
                }
                break;
            }
        }
    }
    // The stream's own length is preferred; some containers state it only for the whole file.
    const Json *duration = jsonField(video->map(), "duration");
    if (!duration) {
        if (const auto format = root.objOrNull("format")) {
            duration = jsonField(format->map(), "duration");
        }
    }
    if (!duration) {
        throw FormatError(QStringLiteral("поле format.duration: нет длительности"));
    }
    // The value may be a JSON string such as "12.48" or a bare number, so both are brought to text
    // and parsed alike.
    const QString durationText = duration->is_string() ? jsonString(duration->get_ref<const std::string &>())
                                                       : jsonString(duration->dump());
    bool parsed = false;
    double seconds = QLocale::c().toDouble(durationText, &parsed);
    if (!parsed) {
        // NaN marks text that is no number; fromMap refuses it, so it ends in a FormatError just
        // as a missing length does.
        seconds = std::numeric_limits<double>::quiet_NaN();
    }
    return VideoInfo::fromMap({{QStringLiteral("width"), width},
                               {QStringLiteral("height"), height},
                               {QStringLiteral("seconds"), seconds}});
}

// Hands the running process's kill to the cancellation, and takes it back.
class KillHook final {
public:
    // The cancellation has one slot for a kill, so it can serve only one running process at a
    // time. The hook must be destroyed before the process it refers to.
    KillHook(VideoCancellation &cancellation, QProcess &process) : _cancellation(cancellation) {
        _cancellation.kill = [&process] { process.kill(); };
    }
    ~KillHook() { _cancellation.kill = nullptr; }
    KillHook(const KillHook &) = delete;
    KillHook &operator=(const KillHook &) = delete;

private:
    VideoCancellation &_cancellation;
};

QStringList ffmpegArguments(const QString &input, QSize size, qint64 bitrate, const QString &output) {
    const auto number = [](qint64 value) { return QString::number(value); };
    // The ? makes the audio track optional, so videos without sound pass. yuv420p needs even
    // sides, which dimensions() gives. For a bitrate of 1600000 the peak rate is 2400000 and the
    // buffer 3200000. -progress sends key=value lines to standard output, where _work reads them,
    // and -nostdin keeps ffmpeg from reading keys.
    return {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
            QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-i"), input,
            QStringLiteral("-map"), QStringLiteral("0:v:0"), QStringLiteral("-map"), QStringLiteral("0:a:0?"),
            QStringLiteral("-vf"),
            QStringLiteral("scale=%1:%2,setsar=1").arg(size.width()).arg(size.height()),
            QStringLiteral("-r"), QStringLiteral("30"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
            QStringLiteral("-preset"), QStringLiteral("veryfast"), QStringLiteral("-b:v"), number(bitrate),
            QStringLiteral("-maxrate"), number(bitrate * 3 / 2), QStringLiteral("-bufsize"), number(2 * bitrate),
            QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-c:a"), QStringLiteral("aac"),
            QStringLiteral("-b:a"), QStringLiteral("96k"), QStringLiteral("-ac"), QStringLiteral("2"),
            QStringLiteral("-map_metadata"), QStringLiteral("-1"), QStringLiteral("-movflags"),
            QStringLiteral("+faststart"), QStringLiteral("-progress"), QStringLiteral("pipe:1"), output};
}

} // namespace

QString qualityLabel(VideoQuality quality) {
    return QString::fromUtf8(rowOf(quality).label);
}

int shortSide(VideoQuality quality) {
    return rowOf(quality).shortSide;
}

int longSide(VideoQuality quality) {
    return rowOf(quality).longSide;
}

qint64 videoBitrate(VideoQuality quality) {
    return rowOf(quality).videoBitrate;
}

VideoInfo VideoInfo::fromMap(const QVariantMap &map) {
    VideoInfo info;
    info.width = sideOf(map.value(QStringLiteral("width")));
    info.height = sideOf(map.value(QStringLiteral("height")));
    const QVariant seconds = map.value(QStringLiteral("seconds"));
    info.seconds = isNumber(seconds) ? seconds.toDouble() : 0.0;
    // Sides of 0 or 1 are refused, and so is a length that is zero, negative, infinite or NaN;
    // later code can therefore divide by these values.
    if (info.width <= 1 || info.height <= 1 || !std::isfinite(info.seconds) || !(info.seconds > 0)) {
        throw FormatError(kUnreadableVideo);
    }
    const auto thumb = map.constFind(QStringLiteral("thumb"));
    // A thumb of another type is ignored rather than refused.
    if (thumb != map.cend() && thumb->typeId() == QMetaType::QByteArray) {
        info.thumb = thumb->toByteArray();
    }
    return info;
}

QSize dimensions(VideoQuality quality, const VideoInfo &info) {
    const qint64 width = info.width;
    const qint64 height = info.height;
    // The original's table bounds are 0 and would shrink the picture to 2x2, so it must leave
    // here.
    if (quality == VideoQuality::original) {
        return {info.width, info.height};
    }
    // The scale min(short bound / short side, long bound / long side, 1) as
    // a fraction, so that exact ratios stay exact.
    qint64 numerator = 1;
    qint64 denominator = 1;
    // Fractions are compared by cross-multiplying. For 1080x2400 at 720p the short side gives
    // 720/1080, then the long side's 1280/2400 is smaller and wins, so the result is 576x1280.
    // Starting from 1/1 means nothing is ever enlarged.
    const auto consider = [&](qint64 bound, qint64 side) {
        if (side > 0 && bound * denominator < numerator * side) {
            numerator = bound;
            denominator = side;
        }
    };
    consider(shortSide(quality), std::min(width, height));
    consider(longSide(quality), std::max(width, height));
    // Rounds down to an even number, at least 2: an unscaled 853 becomes 852.
    const auto even = [&](qint64 side) {
        return static_cast<int>(std::max<qint64>(2, 2 * (side * numerator / denominator / 2)));
    };
    return {even(width), even(height)};
}

void VideoCancellation::cancel() {
    // The flag goes first, so code woken by the kill already sees the cancel. kill is copied
    // because the hook may clear it while the copy still runs.
    _cancelled = true;
    if (auto killNow = kill) {
        killNow();
    }
}

void VideoCancellation::check() const {
    if (_cancelled) {
        throw VideoCancelled();
    }
}

struct VideoCompression::State {
    // Empty for a video opened by path.
    QByteArray source;
    qint64 sourceSize = 0;
    QString sourceMime;
    QString name;
    // The picked file, for a video opened by path.
    QString pickedPath;
    QString directory;
    QString sourcePath;
    VideoInfo info;
    // Set once and never reset; it refuses new work and tells a running compression to delete the
    // folder when it ends.
    bool closed = false;
    // Holds a value only while a compression runs; _close waits on it.
    std::optional<Completer<void>> running;
    Cancellation runningCancellation;

    [[nodiscard]] PreparedVideo asPicked() const {
        PreparedVideo out;
        out.bytes = source;
        out.size = sourceSize;
        out.mime = sourceMime;
        out.info = info;
        return out;
    }
};

VideoCompression::VideoCompression(std::shared_ptr<State> state) : _state(std::move(state)) {}

// A destructor cannot wait, so it cancels, deletes the folder now and leaves it to the running
// compression to delete whatever the dying program still writes. Once close() was called this does
// nothing.
VideoCompression::~VideoCompression() {
    if (_state->closed) {
        return;
    }
    _state->closed = true;
    if (_state->runningCancellation) {
        _state->runningCancellation->cancel();
    }
    removeOwnDirectory(_state->directory);
}

const QByteArray &VideoCompression::source() const {
    return _state->source;
}

const QString &VideoCompression::sourceMime() const {
    return _state->sourceMime;
}

const QString &VideoCompression::directory() const {
    return _state->directory;
}

const QString &VideoCompression::sourcePath() const {
    return _state->sourcePath;
}

const VideoInfo &VideoCompression::info() const {
    return _state->info;
}

QCoro::Task<std::unique_ptr<VideoCompression>> VideoCompression::open(QByteArray bytes, QString name, QString mime,
                                                                      Cancellation cancellation) {
    // The arguments move into the State before the coroutine begins, so nothing there refers to
    // the caller's data.
    auto state = std::make_shared<State>();
    state->sourceSize = bytes.size();
    state->source = std::move(bytes);
    state->sourceMime = std::move(mime);
    state->name = std::move(name);
    return _open(std::move(state), std::move(cancellation));
}

QCoro::Task<std::unique_ptr<VideoCompression>> VideoCompression::openPath(QString path, QString name, QString mime,
                                                                          Cancellation cancellation) {
    // sourceSize stays 0 until the file is copied in _open. An empty path would be taken for a
    // video given as bytes.
    auto state = std::make_shared<State>();
    state->pickedPath = std::move(path);
    state->sourceMime = std::move(mime);
    state->name = std::move(name);
    return _open(std::move(state), std::move(cancellation));
}

QCoro::Task<std::unique_ptr<VideoCompression>> VideoCompression::_open(std::shared_ptr<State> state,
                                                                       Cancellation cancellation) {
    cancellation->check();
    state->directory = makeDirectory();
    state->sourcePath = state->directory + QLatin1Char('/') + copyName(state->name);
    try {
        if (state->pickedPath.isEmpty()) {
            auto job = [path = state->sourcePath, bytes = state->source] {
                writeNow(path, bytes);
                return true;
            };
            auto writing = onWorker<bool>(std::move(job));
            co_await std::move(writing);
        } else {
            auto job = [from = state->pickedPath, to = state->sourcePath, cancellation] {
                return copyNow(from, to, *cancellation);
            };
            auto copying = onWorker<qint64>(std::move(job));
            state->sourceSize = co_await std::move(copying);
        }
        // Writing the bytes does not look at the cancellation, so a cancel during it is noticed
        // here.
        cancellation->check();
        state->info = co_await _probeLinux(state->sourcePath, cancellation);
        cancellation->check();
    } catch (...) {
        // Until the object exists nothing else would delete the folder.
        removeOwnDirectory(state->directory);
        throw;
    }
    co_return std::unique_ptr<VideoCompression>(new VideoCompression(std::move(state)));
}

QCoro::Task<PreparedVideo> VideoCompression::compress(VideoQuality quality, Cancellation cancellation,
                                                      Progress progress) {
    // Passes the State itself, so the task stays valid when this object is destroyed before it
    // ends.
    return _compress(_state, quality, std::move(cancellation), std::move(progress));
}

QCoro::Task<PreparedVideo> VideoCompression::_compress(std::shared_ptr<State> state, VideoQuality quality,
                                                       Cancellation cancellation, Progress progress) {
    // Also refused once closed, because the folder may already be gone.
    if (state->closed || state->running) {
        throw StateError(kAlreadyRunning);
    }
    Completer<void> done;
    state->running = done;
    state->runningCancellation = cancellation;
    const auto finish = [&state, &done] {
        // Reset before done completes, so whoever is resumed by it finds no compression running
        // and the folder no longer written to.
        state->running.reset();
        state->runningCancellation.reset();
        if (state->closed) {
            // Dropped meanwhile: the folder went while the program was dying,
            // which may have written one more file into it.
            removeOwnDirectory(state->directory);
        }
        done.complete();
    };
    try {
        PreparedVideo out = co_await _work(state, quality, cancellation, std::move(progress));
        finish();
        co_return out;
    } catch (...) {
        finish();
        throw;
    }
}

QCoro::Task<PreparedVideo> VideoCompression::_work(std::shared_ptr<State> state, VideoQuality quality,
                                                   Cancellation cancellation, Progress progress) {
    cancellation->check();
    if (quality == VideoQuality::original) {
        co_return state->asPicked();
    }
    const QString output = state->directory + QStringLiteral("/compressed.mp4");
    const QStringList arguments =
        ffmpegArguments(state->sourcePath, dimensions(quality, state->info), videoBitrate(quality), output);
    const double seconds = state->info.seconds;
    // Holds progress by reference, which works because _run is awaited inside this coroutine.
    std::function<void(const QString &)> onLine = [&progress, seconds](const QString &line) {
        if (!progress || !line.startsWith(kProgressKey)) {
            return;
        }
        bool parsed = false;
        const qint64 micros = QStringView(line).mid(kProgressKey.size()).toLongLong(&parsed);
        if (parsed) {
            // 30000000 microseconds of a 60 s video give 0.5. The cap of 0.99 keeps 1.0 for a
            // result that passed its checks. A value that is no number is skipped.
            progress(std::clamp(static_cast<double>(micros) / 1'000'000.0 / seconds, 0.0, 0.99));
        }
    };
    try {
        co_await _run(QStringLiteral("ffmpeg"), arguments, cancellation, onLine);
        cancellation->check();
        const qint64 size = QFileInfo(output).size();
        // A missing file also has size 0 here.
        if (size <= 0) {
            throw TazuError(kEmptyOutput);
        }
        // An equal size counts as no gain too, so the picked video is returned.
        if (size >= state->sourceSize) {
            QFile::remove(output);
            co_return state->asPicked();
        }
        PreparedVideo out;
        out.info = co_await _probeLinux(output, cancellation);
        // ffmpeg may exit normally and still leave a short file: 58.5 s from a 60 s source differs
        // by 1.5 and is refused.
        if (std::fabs(out.info.seconds - seconds) > kLengthSlack) {
            throw TazuError(kCutShort);
        }
        if (progress) {
            progress(1.0);
        }
        if (size <= kLargestLoadedVideo) {
            auto job = [output, size] { return readNow(output, size); };
            auto reading = onWorker<QByteArray>(std::move(job));
            out.bytes = co_await std::move(reading);
        }
        out.size = size;
        out.mime = kMp4Mime;
        out.compressed = true;
        QFile::remove(output);
        co_return out;
    } catch (...) {
        // Covers failure and cancel alike, so no partial output stays in the folder.
        QFile::remove(output);
        throw;
    }
}

QCoro::Task<void> VideoCompression::close() {
    return _close(_state);
}

QCoro::Task<void> VideoCompression::_close(std::shared_ptr<State> state) {
    // A second close returns at once, even while the first still waits.
    if (state->closed) {
        co_return;
    }
    // Set before the wait, so no new compression can begin in the meantime.
    state->closed = true;
    if (state->running) {
        if (state->runningCancellation) {
            state->runningCancellation->cancel();
        }
        // Completed however the compression ends; its failure is its caller's.
        const Completer<void> running = *state->running;
        // Awaits a copy, because _compress resets the optional before it completes.
        co_await running;
    }
    removeOwnDirectory(state->directory);
}

// Runs one program to its end. With onLine each line of output goes there and the returned text
// stays empty; without it the lines are collected and returned. A cancel, a failure to start and a
// bad exit each end in an exception.
QCoro::Task<QString> VideoCompression::_run(QString program, QStringList arguments, Cancellation cancellation,
                                            std::function<void(const QString &)> onLine) {
    cancellation->check();
    // Declared before the process, so they outlive its signals.
    QString output;
    QByteArray pending;
    QString errorTail;
    // Keeps its state between calls, so a character split across two reads of the error output
    // still decodes.
    QStringDecoder errorDecoder(QStringDecoder::Utf8);
    bool failedToStart = false;
    Completer<void> ended;

    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    const auto giveLine = [&](QByteArray line) {
        if (line.endsWith('\r')) {
            line.chop(1);
        }
        const QString text = QString::fromUtf8(line);
        if (onLine) {
            onLine(text);
        } else {
            output += text;
            output += QLatin1Char('\n');
        }
    };
    const auto takeLines = [&] {
        // Bytes are held back until their line feed comes, so a line or a UTF-8 character split
        // between reads is decoded whole.
        pending += process.readAllStandardOutput();
        qsizetype start = 0;
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n', start)) {
            giveLine(pending.mid(start, end - start));
            start = end + 1;
        }
        pending.remove(0, start);
    };
    // Only the tail is kept, so megabytes of errors never pile up.
    const auto takeErrors = [&] {
        errorTail += errorDecoder(process.readAllStandardError());
        if (errorTail.size() > kErrorTail) {
            errorTail = errorTail.right(kErrorTail);
            // The cut may fall inside a surrogate pair; the second half left alone is dropped.
            if (errorTail.front().isLowSurrogate()) {
                errorTail.remove(0, 1);
            }
        }
    };
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &process, takeLines);
    QObject::connect(&process, &QProcess::readyReadStandardError, &process, takeErrors);
    QObject::connect(&process, &QProcess::finished, &process, [ended]() mutable { ended.complete(); });
    // A program that cannot start emits no finished signal, so without this the wait below would
    // never end. Other errors are left to finished and the exit status.
    QObject::connect(&process, &QProcess::errorOccurred, &process,
                     [ended, &failedToStart](QProcess::ProcessError error) mutable {
                         if (error == QProcess::FailedToStart) {
                             failedToStart = true;
                             ended.complete();
                         }
                     });
    process.start(program, arguments, QIODevice::ReadOnly);
    KillHook hook(*cancellation, process);
    // A cancel that came before the hook was set had nothing to kill.
    if (cancellation->cancelled()) {
        process.kill();
    }
    co_await ended;
    if (failedToStart) {
        throw TazuError(QStringLiteral("Не удалось запустить %1: %2").arg(program, process.errorString()));
    }
    // Output may still be unread when the process ends, and a last line may lack its line feed.
    takeLines();
    takeErrors();
    if (!pending.isEmpty()) {
        giveLine(pending);
    }
    // Looked at before the exit status, because a program killed by the cancel also ends
    // abnormally and would be reported as a failure.
    cancellation->check();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        throw TazuError(kProgramFailed + errorTail);
    }
    co_return output;
}

QCoro::Task<VideoInfo> VideoCompression::_probeLinux(QString path, Cancellation cancellation) {
    // -show_streams and -show_format give the two places readProbe looks in; without onLine the
    // whole JSON comes back as text.
    const QStringList arguments{QStringLiteral("-v"),           QStringLiteral("error"), QStringLiteral("-show_streams"),
                                QStringLiteral("-show_format"), QStringLiteral("-of"),   QStringLiteral("json"),
                                path};
    const QString output = co_await _run(QStringLiteral("ffprobe"), arguments, std::move(cancellation));
    co_return readProbe(output.toUtf8());
}

} // namespace tazu
