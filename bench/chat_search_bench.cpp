// The search of a chat with 20,000 loaded messages, under the offscreen
// platform: one keystroke of a two-word query, i.e. every message matched
// again, the result list taken over and the dialog painted once, under the
// chip "Все" and under "Ссылки" (which looks for links in every text).
// Bar: within 30 ms per keystroke.

#include "bench_main.h"
#include "fixtures/offline_services.h"

#include "app/data/chat_message.h"
#include "app/data/message_search.h"
#include "app/state/chats_model.h"
#include "app/ui/chat/search/chat_search.h"
#include "app/ui/kit/search_field.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

using namespace tazu;
using namespace tazu::test;

const int kMessages = tazu::bench::sized(20'000, 200);
constexpr qint64 kChat = 7;
constexpr QSize kWindow{1280, 800};

// A history of short talk; every tenth message carries a link, every
// seventh names the train.
void seed(ChatsModel &chats) {
    ChatDto chat;
    chat.id = kChat;
    chat.kind = QStringLiteral("direct");
    chats.onChat(chat);
    ChatThread &thread = chats.thread(kChat);
    for (int i = 0; i < kMessages; ++i) {
        QString text = QStringLiteral("Сообщение %1: встречаемся завтра у вокзала, возьми зонт").arg(i);
        if (i % 7 == 0) {
            text += QStringLiteral(", поезд в 9:40, вагон %1").arg(i % 12);
        }
        if (i % 10 == 0) {
            text += QStringLiteral(" https://example.org/plan/%1").arg(i);
        }
        const qint64 id = i + 1;
        thread.messages.append(std::make_shared<ChatMessage>(kChat, QString(), 1'700'000'000'000 + id * 1000, id,
                                                             id % 2 ? 1 : 2, MessageContent::text(text)));
    }
    thread.loaded = true;
    thread.hasMore = false;
}

struct World : OfflineServices {
    QWidget window;
    ChatSearchDialog *dialog = nullptr;
    QImage frame{kWindow, QImage::Format_ARGB32_Premultiplied};

    explicit World(MessageFilter filter) {
        seed(client.chats());
        window.resize(kWindow);
        dialog = new ChatSearchDialog(&window, client.chats(), client.users(), kChat, {});
        dialog->setFilter(filter);
        dialog->present();
        window.show();
        QApplication::processEvents();
    }

    // One letter more, or one less: the query changes on every keystroke.
    void keystroke(bool longer) {
        dialog->field().input()->setText(longer ? QStringLiteral("поезд вагон") : QStringLiteral("поезд ваго"));
        QPainter painter(&frame);
        dialog->panel()->render(&painter);
    }
};

void keystrokes(benchmark::State &state, MessageFilter filter) {
    World world(filter);
    bool longer = false;
    for (auto _ : state) {
        world.keystroke(longer = !longer);
    }
    state.counters["results"] = static_cast<double>(searchThread(world.client.chats().thread(kChat),
                                                                 MessageSearch(QStringLiteral("поезд вагон"), filter))
                                                        .results.size());
}

void BM_KeystrokeAll(benchmark::State &state) {
    keystrokes(state, MessageFilter::all);
}
BENCHMARK(BM_KeystrokeAll)->Unit(benchmark::kMillisecond);

void BM_KeystrokeLinks(benchmark::State &state) {
    keystrokes(state, MessageFilter::links);
}
BENCHMARK(BM_KeystrokeLinks)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    return tazu::bench::runOffscreenBenchmarks<QApplication>(argc, argv);
}
