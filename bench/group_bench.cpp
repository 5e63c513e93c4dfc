// The group pages with models filled in memory, no server, under the
// offscreen platform:
// - info_view: the group info page of a group of 1,000 members, from its
//   construction to its first paint;
// - add_members: the add-members dialog over 1,000 candidates, to its first paint.

#include "fixtures/offline_services.h"

#include "app/state/chats_model.h"
#include "app/state/groups_model.h"
#include "app/state/tazu_client.h"
#include "app/state/users_model.h"
#include "app/ui/groups/add_members_dialog.h"
#include "app/ui/groups/group_contacts.h"
#include "app/ui/groups/group_info_view.h"
#include "app/ui/kit/dialog.h"
#include "app/ui/root/home_controller.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPointer>

#include <benchmark/benchmark.h>

#include <memory>
#include "bench_main.h"

namespace {

using namespace tazu;
using namespace tazu::test;

const int kPeople = tazu::bench::sized(1000, 30);
constexpr qint64 kGroupId = 5000;
constexpr QSize kView{480, 900};

UserPublic person(int i) {
    UserPublic user;
    user.id = 10'000 + i;
    user.username = QStringLiteral("user%1").arg(i);
    user.displayName = QStringLiteral("Участник %1").arg(i);
    user.identity = QStringLiteral("BAAA");
    user.online = i % 4 == 0;
    return user;
}

// A client that never signs in, with one group of 1,000 members in its
// models and a direct chat with each of 1,000 other people.
struct World : OfflineServices {
    HomeController pages;
    QImage frame{kView, QImage::Format_ARGB32_Premultiplied};

    World() {
        ChatDto chat;
        chat.id = kGroupId;
        chat.kind = QStringLiteral("group");
        chat.title = QStringLiteral("Большая группа");
        chat.myRole = QStringLiteral("owner");
        GroupDto group;
        group.id = kGroupId;
        group.title = *chat.title;
        for (int i = 0; i < kPeople; ++i) {
            const UserPublic user = person(i);
            client.users().onUser(user);
            chat.memberIds.append(user.id);
            GroupMemberDto member;
            member.user = user;
            member.role = i == 0 ? QStringLiteral("owner") : QStringLiteral("member");
            group.members.append(member);
        }
        client.chats().onChat(chat);
        for (int i = 0; i < kPeople; ++i) {
            ChatDto direct;
            direct.id = kGroupId + 1 + i;
            direct.kind = QStringLiteral("direct");
            direct.peer = person(kPeople + i);
            direct.memberIds = {direct.peer->id};
            client.chats().onChat(direct);
        }
        client.groups().remember(group);
    }
    void paint(QWidget &widget) {
        QPainter painter(&frame);
        widget.render(&painter);
    }
};

void BM_InfoView(benchmark::State &state) {
    World world;
    for (auto _ : state) {
        auto view = std::make_unique<GroupInfoView>(world.providers, world.pages, kGroupId);
        view->resize(kView);
        view->show();
        // The rows on screen get their avatars on the next turn of the loop.
        QCoreApplication::processEvents();
        world.paint(*view);
        state.PauseTiming();
        view.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_InfoView)->Name("info_view")->Unit(benchmark::kMillisecond);

void BM_AddMembers(benchmark::State &state) {
    World world;
    QWidget host;
    host.resize(kView);
    host.show();
    QSet<qint64> members;
    // Kept while the loop reads it: info() gives a copy.
    const auto info = world.client.groups().info(kGroupId);
    for (const GroupMemberDto &member : info->members) {
        members.insert(member.user.id);
    }
    const QList<UserPublic> candidates = groupContacts(world.client.chats(), members);
    if (candidates.size() != kPeople) {
        state.SkipWithError("the candidates are not all there");
        return;
    }
    for (auto _ : state) {
        QPointer<Dialog> dialog = addMembersDialog(host, world.providers, candidates, {});
        dialog->present();
        QCoreApplication::processEvents();
        world.paint(host);
        state.PauseTiming();
        dialog->dismiss();
        while (dialog) {
            QCoreApplication::processEvents();
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AddMembers)->Name("add_members")->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    return tazu::bench::runOffscreenBenchmarks<QApplication>(argc, argv);
}
