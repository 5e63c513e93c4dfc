#pragma once

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Pictures and clips made at test time (with QImage and the real ffmpeg), stub
// programs put first on PATH, and a look at the test's own child processes.
// Nothing here is committed as a file.
namespace tazu::test {

// A picture with smooth gradients and some noise, so that encoders work on it
// as on a photo. The same arguments always give the same pixels.
[[nodiscard]] QImage patternImage(int width, int height, quint32 seed = 1);
// The picture encoded by Qt: "png", "jpeg", "bmp" or "webp"; quality -1 is
// the encoder's default.
[[nodiscard]] QByteArray encodePicture(const QImage &image, const char *format, int quality = -1);
// An animated GIF made by ffmpeg.
[[nodiscard]] QByteArray makeGif(QSize size);
// The JPEG with an EXIF segment right after its start marker, carrying only
// the orientation tag (6: the picture must be turned 90° clockwise).
[[nodiscard]] QByteArray withExifOrientation(const QByteArray &jpeg, int orientation);

struct ClipSpec {
    QSize size{320, 240};
    double seconds = 1.0;
    bool audio = false;
    // 0: x264's default rate; else a fixed video bit rate in kbit/s.
    int videoKbps = 0;
    // Written as the stream's rotation (a remux, as phones store it).
    int rotation = 0;
    // Colour bars that never change, for pictures that must not depend on
    // which frame a loaded machine shows.
    bool still = false;
};
// Writes an H.264 clip in MP4 (with AAC audio when asked) to `path`.
void makeClip(const QString &path, const ClipSpec &spec);

// ffprobe's JSON about a file (streams and format).
[[nodiscard]] nlohmann::ordered_json probeFile(const QString &path);
// The first stream of `codecType` ("video", "audio") in a probe; null when none.
[[nodiscard]] nlohmann::ordered_json streamOf(const nlohmann::ordered_json &probe, const char *codecType);

// Runs a program to its end and gives its standard output; throws
// std::runtime_error when it cannot start or exits with a failure.
QByteArray runProgram(const QString &program, const QStringList &arguments);

// Shell scripts put first on PATH for as long as the object lives.
class StubPrograms final {
public:
    StubPrograms();
    ~StubPrograms();
    StubPrograms(const StubPrograms &) = delete;
    StubPrograms &operator=(const StubPrograms &) = delete;

    // Writes an executable `name` running `body` under /bin/sh.
    void add(const QString &name, const QString &body);
    [[nodiscard]] QString path() const { return _dir.path(); }

private:
    QTemporaryDir _dir;
    QByteArray _oldPath;
};

// Process ids of this process's children whose command name is `name`.
[[nodiscard]] QList<qint64> childPids(const QString &name);
// The process exists (a zombie counts as gone).
[[nodiscard]] bool processAlive(qint64 pid);

} // namespace tazu::test
