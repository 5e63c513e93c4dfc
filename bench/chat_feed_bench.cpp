// The message feed over 10,000 messages made in memory (a group of 20
// senders; texts of 20 to 400 characters, one in ten with spoilers, links or
// mentions; one in ten a photo with a 48 × 36 preview), 1280 × 800 at pixel
// ratio 1 on a plain background:
// - scroll: newest to oldest, 60 px a frame, each frame derived where
//   needed, laid out and painted; the worst frame as a counter. Bar: mean
//   within 8 ms;
// - derive: the rows of the whole history. Bar: within 5 ms;
// - prepend: a page of 50 older messages arriving;
// - memory after the scroll: rss_mb and hwm_mb. Bar: within 120 MB.

#include "ui/feed/feed_world.h"

#include "app/state/users_model.h"
#include "app/ui/chat/feed_rows.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace tazu;
using namespace tazu::test;

constexpr qint64 kChat = 77;
constexpr int kMessages = 10000;
constexpr int kSenders = 20;
constexpr int kStep = 60;
constexpr int kPage = 50;
constexpr QSize kWindow(1280, 800);

QByteArray preview() {
    QImage image(48, 36, QImage::Format_RGB32);
    image.fill(QColor(0x6a, 0x8c, 0xaf));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 70);
    return bytes;
}

QString textOf(QRandomGenerator &random, int i) {
    static const QString words = QStringLiteral(
        "мы обсуждали планы на выходные и решили что поедем за город если погода позволит а вечером соберёмся ");
    const int length = 20 + int(random.bounded(381));
    QString text = words.repeated(1 + length / int(words.size())).left(length);
    if (i % 10 == 3) {
        switch (i % 3) {
        case 0:
            text += QStringLiteral(" ||секрет %1||").arg(i);
            break;
        case 1:
            text += QStringLiteral(" https://example.org/p/%1").arg(i);
            break;
        default:
            text += QStringLiteral(" @sender_%1").arg(100 + i % kSenders);
            break;
        }
    }
    return text;
}

ChatThread::Message messageOf(QRandomGenerator &random, qint64 id, qint64 time, int i, const QByteArray &thumb) {
    const qint64 sender = 2 + i % kSenders;
    if (i % 10 == 7) {
        MediaRef ref;
        ref.id = QStringLiteral("%1").arg(id, 32, 16, QLatin1Char('0'));
        ref.key = QByteArray(32, 'k');
        ref.size = 120000;
        ref.mime = QStringLiteral("image/jpeg");
        ref.w = 1600;
        ref.h = 1200;
        ref.thumb = thumb;
        Json extra{{"media", ref.toJson()}};
        return std::make_shared<ChatMessage>(kChat, QString(), time, id, sender,
                                             MessageContent(QStringLiteral("photo"), QString(), std::nullopt, extra));
    }
    return std::make_shared<ChatMessage>(kChat, QString(), time, id, sender, MessageContent::text(textOf(random, i)));
}

// The history, the feed in its window, and a frame painted into an image.
struct World {
    World() : random(29), thumb(preview()), image(kWindow, QImage::Format_ARGB32_Premultiplied) {
        image.setDevicePixelRatio(1);
        QList<UserPublic> users;
        for (int s = 0; s < kSenders; ++s) {
            UserPublic user;
            user.id = 2 + s;
            user.username = QStringLiteral("sender_%1").arg(100 + s);
            user.displayName = QStringLiteral("Участник %1").arg(s + 1);
            users.append(user);
        }
        offline.client.users().putAll(users);
        ChatDto chat;
        chat.id = kChat;
        chat.kind = QStringLiteral("group");
        chat.myRole = QStringLiteral("member");
        QList<ChatThread::Message> messages;
        const qint64 start = QDateTime(QDate(2026, 6, 1), QTime(9, 0)).toMSecsSinceEpoch();
        for (int i = 0; i < kMessages; ++i) {
            messages.append(messageOf(random, kFirstId + i, start + qint64(i) * 150'000, i, thumb));
        }
        thread = offline.chat(chat, messages);
        window.resize(kWindow);
        feed = new MessageFeedView(offline.providers, delegate, kChat, &window);
        feed->setGeometry(window.rect());
        window.show();
        QApplication::processEvents();
    }

    void paint() {
        image.fill(QColor(0xc6, 0xdc, 0xb4));
        feed->viewport()->render(&image);
    }

    static constexpr qint64 kFirstId = 1'000'000;
    QRandomGenerator random;
    QByteArray thumb;
    OfflineClient offline;
    RecordingDelegate delegate;
    QWidget window;
    MessageFeedView *feed = nullptr;
    std::shared_ptr<ChatThread> thread;
    QImage image;
};

double statusMb(const char *key) {
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(key)) {
            return line.mid(qstrlen(key)).trimmed().split(' ').first().toDouble() / 1024.0;
        }
    }
    return 0;
}

void BM_Scroll(benchmark::State &state) {
    World world;
    QScrollBar *bar = world.feed->verticalScrollBar();
    double worst = 0;
    qint64 frames = 0;
    int passes = 0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        if (bar->value() == 0) {
            state.PauseTiming();
            bar->setValue(bar->maximum());
            ++passes;
            state.ResumeTiming();
        }
        bar->setValue(bar->value() - kStep);
        world.paint();
        worst = std::max(worst, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
        ++frames;
    }
    state.counters["worst_ms"] = worst;
    state.counters["frames"] = double(frames);
    state.counters["rows_kept"] = double(world.feed->rowStates());
    state.counters["rss_mb"] = statusMb("VmRSS:");
    state.counters["hwm_mb"] = statusMb("VmHWM:");
    state.counters["passes"] = passes;
    state.counters["extent_px"] = world.feed->anchored().maxExtent();
}
// One pass from the newest message to the oldest (about 1.46 million px) and a little more.
BENCHMARK(BM_Scroll)->Unit(benchmark::kMillisecond)->Iterations(25000);

void BM_Derive(benchmark::State &state) {
    World world;
    FeedInput input;
    input.messages = world.thread->messages;
    input.chat = world.offline.client.chats().byId(kChat);
    UsersModel &users = world.offline.client.users();
    input.cached = [&users](qint64 id) { return users.cached(id); };
    for (auto _ : state) {
        benchmark::DoNotOptimize(deriveRows(input));
    }
}
BENCHMARK(BM_Derive)->Unit(benchmark::kMillisecond);

void BM_PrependPage(benchmark::State &state) {
    World world;
    qint64 nextId = World::kFirstId - 1;
    qint64 time = world.thread->messages.first()->createdAt;
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QList<ChatThread::Message> page;
        for (int k = 0; k < kPage; ++k) {
            time -= 150'000;
            page.prepend(messageOf(world.random, nextId--, time, i++, world.thumb));
        }
        world.thread->messages = page + world.thread->messages;
        state.ResumeTiming();
        emit world.offline.client.chats().changed();
        world.feed->flush();
        world.paint();
    }
}
BENCHMARK(BM_PrependPage)->Unit(benchmark::kMillisecond)->Iterations(40);

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    qputenv("QT_SCALE_FACTOR", "1");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
