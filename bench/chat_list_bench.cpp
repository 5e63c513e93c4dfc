// The chat list's costs with 1,000 chats seeded without a server, in a
// 420 × 800 view under the offscreen platform:
// - one scroll step of the list: the rows in view placed again and the
//   view painted;
// - rebuilding the rows after a change of the chats: the pinned-first order
//   taken again and the rows in view updated, with the newest chat moved to
//   the top.

#include "fixtures/offline_services.h"

#include "app/state/chat_folders_model.h"
#include "app/state/tazu_client.h"
#include "app/ui/home/chat_list.h"
#include "app/ui/root/home_controller.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include "bench_main.h"

namespace {

using namespace tazu;
using namespace tazu::test;

const int kChats = tazu::bench::sized(1000, 30);
constexpr QSize kView{420, 800};

QList<ChatDto> seed() {
    QList<ChatDto> chats;
    for (int i = 0; i < kChats; ++i) {
        ChatDto chat;
        chat.id = i + 1;
        chat.kind = QStringLiteral("direct");
        UserPublic peer;
        peer.id = 10'000 + i;
        peer.username = QStringLiteral("user%1").arg(i);
        peer.displayName = QStringLiteral("Собеседник %1").arg(i);
        chat.peer = peer;
        MessageDto last;
        last.id = kChats - i;
        last.chatId = chat.id;
        last.senderId = peer.id;
        last.createdAt = 1'700'000'000'000 - i * 60'000LL;
        chat.lastMessage = last;
        chat.unread = i % 3;
        chats.append(chat);
    }
    return chats;
}

// One signed-out client and the services a screen reads, with the list over them.
struct World : OfflineServices {
    HomeController pages;
    ChatList list{providers, pages};
    QList<ChatDto> chats = seed();
    QImage frame{kView, QImage::Format_ARGB32_Premultiplied};

    World() {
        list.resize(kView);
        list.setChats(client.folders().ordered(chats));
        list.show();
    }
    void paint() {
        QPainter painter(&frame);
        list.render(&painter);
    }
};

void BM_ScrollStep(benchmark::State &state) {
    World world;
    QScrollBar *bar = world.list.verticalScrollBar();
    const int step = bar->singleStep();
    for (auto _ : state) {
        const int next = bar->value() + step;
        bar->setValue(next > bar->maximum() ? 0 : next);
        world.paint();
    }
}
BENCHMARK(BM_ScrollStep)->Unit(benchmark::kMillisecond);

void BM_RebuildAfterChange(benchmark::State &state) {
    World world;
    for (auto _ : state) {
        // The last chat gets a message and moves to the top.
        world.chats.move(world.chats.size() - 1, 0);
        world.list.setChats(world.client.folders().ordered(world.chats));
    }
}
BENCHMARK(BM_RebuildAfterChange)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    return tazu::bench::runOffscreenBenchmarks<QApplication>(argc, argv);
}
