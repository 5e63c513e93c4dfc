#include "support/test_media.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QProcess>

#include <stdexcept>

#include <unistd.h>

namespace tazu::test {

namespace {

[[noreturn]] void fail(const QString &what) {
    throw std::runtime_error(what.toStdString());
}

QString scratchPath(const QTemporaryDir &dir, const char *name) {
    return dir.filePath(QString::fromLatin1(name));
}

QByteArray readWhole(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(QStringLiteral("cannot read ") + path);
    }
    return file.readAll();
}

} // namespace

QImage patternImage(int width, int height, quint32 seed) {
    QImage image(width, height, QImage::Format_RGB32);
    quint32 noise = seed * 2654435761u + 1;
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            const int grain = static_cast<int>(noise & 31) - 16;
            const int r = (x * 255 / width + grain) & 255;
            const int g = (y * 255 / height + grain) & 255;
            const int b = ((x + y) * 255 / (width + height) + grain) & 255;
            line[x] = qRgb(r, g, b);
        }
    }
    return image;
}

QByteArray encodePicture(const QImage &image, const char *format, int quality) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    if (!writer.write(image)) {
        fail(QStringLiteral("cannot encode: ") + writer.errorString());
    }
    return out;
}

QByteArray makeGif(QSize size) {
    QTemporaryDir dir;
    const QString path = scratchPath(dir, "anim.gif");
    runProgram(QStringLiteral("ffmpeg"),
               {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                QStringLiteral("testsrc=s=%1x%2:d=1").arg(size.width()).arg(size.height()), QStringLiteral("-r"),
                QStringLiteral("5"), path});
    return readWhole(path);
}

QByteArray withExifOrientation(const QByteArray &jpeg, int orientation) {
    if (!jpeg.startsWith("\xFF\xD8")) {
        fail(QStringLiteral("not a JPEG"));
    }
    // "Exif", a little-endian TIFF header and one IFD with the single
    // orientation entry (type SHORT, count 1), then no next IFD.
    QByteArray tiff = QByteArray("II\x2A\x00\x08\x00\x00\x00", 8);
    tiff += QByteArray("\x01\x00", 2);
    tiff += QByteArray("\x12\x01\x03\x00\x01\x00\x00\x00", 8);
    tiff += static_cast<char>(orientation);
    tiff += QByteArray("\x00\x00\x00", 3);
    tiff += QByteArray("\x00\x00\x00\x00", 4);
    const QByteArray payload = QByteArray("Exif\x00\x00", 6) + tiff;
    const int length = static_cast<int>(payload.size()) + 2;
    QByteArray segment("\xFF\xE1", 2);
    segment += static_cast<char>(length >> 8);
    segment += static_cast<char>(length & 0xFF);
    segment += payload;
    return jpeg.left(2) + segment + jpeg.mid(2);
}

void makeClip(const QString &path, const ClipSpec &spec) {
    QTemporaryDir dir;
    const QString encoded = spec.rotation != 0 ? scratchPath(dir, "plain.mp4") : path;
    QStringList arguments{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                          QStringLiteral("-y"),           QStringLiteral("-f"),       QStringLiteral("lavfi"),
                          QStringLiteral("-i"),
                          QStringLiteral("%1=size=%2x%3:rate=30")
                              .arg(spec.still ? QStringLiteral("smptebars") : QStringLiteral("testsrc2"))
                              .arg(spec.size.width())
                              .arg(spec.size.height())};
    if (spec.audio) {
        arguments << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
                  << QStringLiteral("sine=frequency=440:sample_rate=48000");
    }
    // One encoder thread: x264's output depends on its thread count, which
    // follows the machine's cores, and screenshots show frames past the first.
    arguments << QStringLiteral("-t") << QString::number(spec.seconds) << QStringLiteral("-c:v")
              << QStringLiteral("libx264") << QStringLiteral("-threads") << QStringLiteral("1")
              << QStringLiteral("-preset") << QStringLiteral("ultrafast") << QStringLiteral("-pix_fmt")
              << QStringLiteral("yuv420p");
    if (spec.videoKbps > 0) {
        arguments << QStringLiteral("-b:v") << QStringLiteral("%1k").arg(spec.videoKbps);
    }
    if (spec.audio) {
        arguments << QStringLiteral("-c:a") << QStringLiteral("aac");
    }
    arguments << encoded;
    runProgram(QStringLiteral("ffmpeg"), arguments);
    if (spec.rotation != 0) {
        // The rotation tag is kept only by a remux, not at encode time.
        runProgram(QStringLiteral("ffmpeg"),
                   {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                    QStringLiteral("-y"), QStringLiteral("-i"), encoded, QStringLiteral("-c"), QStringLiteral("copy"),
                    QStringLiteral("-metadata:s:v:0"), QStringLiteral("rotate=%1").arg(spec.rotation), path});
    }
}

nlohmann::ordered_json probeFile(const QString &path) {
    const QByteArray json = runProgram(QStringLiteral("ffprobe"),
                                       {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_streams"),
                                        QStringLiteral("-show_format"), QStringLiteral("-of"), QStringLiteral("json"),
                                        path});
    return nlohmann::ordered_json::parse(json.toStdString());
}

nlohmann::ordered_json streamOf(const nlohmann::ordered_json &probe, const char *codecType) {
    for (const auto &stream : probe.value("streams", nlohmann::ordered_json::array())) {
        if (stream.value("codec_type", std::string()) == codecType) {
            return stream;
        }
    }
    return nullptr;
}

QByteArray runProgram(const QString &program, const QStringList &arguments) {
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted()) {
        fail(program + QStringLiteral(" does not start: ") + process.errorString());
    }
    process.waitForFinished(120'000);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        fail(program + QStringLiteral(" failed: ") + QString::fromUtf8(process.readAllStandardError()));
    }
    return process.readAllStandardOutput();
}

StubPrograms::StubPrograms() : _oldPath(qgetenv("PATH")) {
    qputenv("PATH", QFile::encodeName(_dir.path()) + ':' + _oldPath);
}

StubPrograms::~StubPrograms() {
    qputenv("PATH", _oldPath);
}

void StubPrograms::add(const QString &name, const QString &body) {
    QFile file(_dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        fail(QStringLiteral("cannot write stub ") + name);
    }
    file.write("#!/bin/sh\n" + body.toUtf8() + '\n');
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QList<qint64> childPids(const QString &name) {
    QList<qint64> out;
    const QString self = QString::number(::getpid());
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric) {
            continue;
        }
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        // "pid (comm) state ppid ...": the name may hold spaces, so read
        // around its closing parenthesis.
        const QString line = QString::fromUtf8(stat.readAll());
        const qsizetype open = line.indexOf(QLatin1Char('('));
        const qsizetype close = line.lastIndexOf(QLatin1Char(')'));
        if (open < 0 || close < open) {
            continue;
        }
        const QStringList rest = line.mid(close + 2).split(QLatin1Char(' '));
        if (line.mid(open + 1, close - open - 1) == name && rest.size() > 1 && rest[1] == self) {
            out.append(pid);
        }
    }
    return out;
}

bool processAlive(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && line.mid(close + 2, 1) != "Z";
}

} // namespace tazu::test
