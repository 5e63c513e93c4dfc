// Row motion at 1280 × 800:
// - vanish: one frame of a 600 × 400 row breaking up (4,056 particles in one
//   batch draw) at t = 0.3, when every particle is still alive, at pixel
//   ratios 1 and 2. Bar: within 8 ms at ratio 1;
// - entrance: one frame of the whole viewport over 60 messages while the
//   newest enters: the entering row laid out again, every row painted.

#include "bench_main.h"
#include "ui/chat/feed/feed_world.h"

#include "app/ui/chat/feed/dust.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

using namespace tazu;
using namespace tazu::test;

constexpr QSize kRow(600, 400);
constexpr QSize kWindow(1280, 800);
constexpr qint64 kChat = 78;
constexpr int kMessages = 60;

void BM_VanishFrame(benchmark::State &state) {
    const double ratio = double(state.range(0));
    // A captured row: something to break up, at the capture's pixel ratio.
    QPixmap capture(QSize(int(kRow.width() * ratio), int(kRow.height() * ratio)));
    {
        QPainter painter(&capture);
        QLinearGradient gradient(0, 0, capture.width(), capture.height());
        gradient.setColorAt(0, QColor(0xe1, 0xff, 0xc7));
        gradient.setColorAt(1, QColor(0x5b, 0x8c, 0xd6));
        painter.fillRect(capture.rect(), gradient);
    }
    const Dust dust{QSizeF(kRow)};
    QImage frame(QSize(int(kRow.width() * ratio), int(kRow.height() * ratio)), QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(ratio);
    for (auto _ : state) {
        frame.fill(Qt::transparent);
        QPainter painter(&frame);
        DustPainter(capture, ratio, dust, 0.3).paint(painter);
    }
    state.counters["particles"] = dust.count;
    state.counters["alive"] = DustPainter(capture, ratio, dust, 0.3).alive();
}
BENCHMARK(BM_VanishFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_EntranceFrame(benchmark::State &state) {
    OfflineClient offline;
    RecordingDelegate delegate;
    ChatDto chat;
    chat.id = kChat;
    chat.kind = QStringLiteral("group");
    const qint64 start = QDateTime(QDate(2026, 6, 1), QTime(9, 0)).toMSecsSinceEpoch();
    const auto message = [start](qint64 id) {
        return std::make_shared<ChatMessage>(
            kChat, QString(), start + id * 60'000, id, 2 + id % 2,
            MessageContent::text(QStringLiteral("сообщение %1: планы на выходные и встреча вечером").arg(id)));
    };
    QList<ChatThread::Message> messages;
    for (int i = 1; i <= kMessages; ++i) {
        messages.append(message(i));
    }
    const std::shared_ptr<ChatThread> thread = offline.chat(chat, messages);
    QWidget window;
    window.resize(kWindow);
    auto *feed = new MessageFeedView(offline.providers, delegate, kChat, &window);
    feed->setGeometry(window.rect());
    window.show();
    QApplication::processEvents();
    thread->messages.append(message(kMessages + 1));
    emit offline.client.chats().changed();
    feed->flush();
    const QString key = QStringLiteral("#%1").arg(kMessages + 1);
    RowMotion *motion = feed->rowMotion(key);
    if (!motion || !motion->appear) {
        state.SkipWithError("the new row does not enter");
        return;
    }
    auto *driver = motion->appear->animation().findChild<QVariantAnimation *>();
    QImage frame(kWindow, QImage::Format_ARGB32_Premultiplied);
    int at = 0;
    for (auto _ : state) {
        // Somewhere inside the entrance, never its end.
        at = (at + 7) % int(MessageAppear::kDuration.count() - 1);
        driver->setCurrentTime(at);
        frame.fill(QColor(0xc6, 0xdc, 0xb4));
        feed->viewport()->render(&frame);
    }
}
BENCHMARK(BM_EntranceFrame)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    return tazu::bench::runOffscreenBenchmarks<QApplication>(argc, argv);
}
