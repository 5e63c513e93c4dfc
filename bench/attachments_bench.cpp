// One paint of a 400 × 800 stretch of a chat holding a photo, a GIF, a file
// card and two inline videos playing, with their thumbnails, under the
// offscreen platform (bar: at most 8 ms). The media are a sending
// message's local bytes, so nothing waits on a server.

#include "fixtures/offline_services.h"
#include "support/test_media.h"

#include "app/data/chat_message.h"
#include "app/data/message_content.h"
#include "app/ui/chat/attachments/media_views.h"
#include "app/ui/chat/attachments/video_attachment.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QScrollArea>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <clocale>
#include "bench_main.h"

namespace {

using namespace tazu;

ChatMessage local(const QString &kind, const QByteArray &bytes, const QString &mime, QSize size,
                  const QString &name = {}) {
    ChatMessage m(1, QStringLiteral("bench-%1-%2").arg(kind).arg(qHash(bytes)), 0, 0, 1, std::nullopt, false,
                  std::nullopt, MsgStatus::sending);
    MediaRef ref;
    ref.mime = mime;
    ref.name = name;
    ref.size = bytes.size();
    ref.w = size.width();
    ref.h = size.height();
    ref.thumb = test::encodePicture(test::patternImage(40, 30, 7), "JPEG", 60);
    Json extra = Json::object();
    extra["media"] = ref.toJson();
    m.content = MessageContent(kind, {}, std::nullopt, extra);
    m.bytes = bytes;
    return m;
}

QByteArray clip(quint32 seed) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("clip.mp4"));
    test::makeClip(path, test::ClipSpec{QSize(640, 360), 3.0});
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    // Distinct bytes for each view: a trailing box players skip.
    return file.readAll() + QByteArray("\0\0\0\x0C" "free", 8) + QByteArray(4, char(seed));
}

void AttachmentsViewportPaint(benchmark::State &state) {
    test::OfflineServices services;
    QScrollArea area;
    area.resize(400, 800);
    area.show();
    std::vector<std::unique_ptr<QWidget>> views;
    const auto place = [&](const ChatMessage &m, QPoint at) {
        const double width = m.content->kind() == u"video" ? 160 : 320;
        views.push_back(buildAttachment(services.providers, m, *m.media(), false, width, {}, area.viewport()));
        views.back()->move(at);
        views.back()->show();
    };
    place(local(QStringLiteral("photo"), test::encodePicture(test::patternImage(1280, 960, 3), "JPEG", 85),
                QStringLiteral("image/jpeg"), {1280, 960}),
          {40, 0});
    place(local(QStringLiteral("photo"), test::makeGif(QSize(320, 240)), QStringLiteral("image/gif"), {320, 240}),
          {40, 250});
    place(local(QStringLiteral("file"), QByteArray(345'678, 'p'), QStringLiteral("application/pdf"), {0, 0},
                QStringLiteral("Отчёт за квартал.pdf")),
          {40, 500});
    // Two 160 px videos side by side, both wholly on screen.
    place(local(QStringLiteral("video"), clip(1), QStringLiteral("video/mp4"), {640, 360}), {40, 560});
    place(local(QStringLiteral("video"), clip(2), QStringLiteral("video/mp4"), {640, 360}), {210, 560});
    QElapsedTimer waited;
    waited.start();
    while (VideoAttachment::playingNow() < 2 && waited.elapsed() < 15000) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    if (VideoAttachment::playingNow() < 2) {
        state.SkipWithError("the inline videos did not start");
        return;
    }
    QImage screen(area.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // New frames and GIF steps arrive between paints, as on screen.
        state.PauseTiming();
        QApplication::processEvents();
        state.ResumeTiming();
        area.render(&screen);
        benchmark::DoNotOptimize(screen.constBits());
    }
    views.clear();
}
BENCHMARK(AttachmentsViewportPaint)->Unit(benchmark::kMillisecond)->MinTime(tazu::bench::sized(2.0, 0.001));

} // namespace

int main(int argc, char **argv) {
    std::setlocale(LC_NUMERIC, "C");
    return tazu::bench::runOffscreenBenchmarks<QApplication>(argc, argv);
}
