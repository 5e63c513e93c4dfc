/*
 * Sets up groups through real clients and checks them against the test server's logs of frames and
 * REST requests. Other clients learn of a change some time after the call that made it, so the
 * wait helpers poll until the state is there. A test takes a mark before a step and later counts
 * the log entries from that mark on, which keeps earlier traffic out. An expected error is turned
 * into a value, so the state after a refused call can still be examined.
 */
#include "app/state/groups/groups_world.h"

#include "support/run_sync.h"

#include <limits>

namespace tazu::test {

// The members must be signed in, as their user records come from me(). A wait that runs out marks
// the test as failed but does not stop it, and the chat id is still returned.
qint64 GroupsWorld::group(TazuClient &owner, const QString &title, const QList<TazuClient *> &members) {
    QList<UserPublic> users;
    for (TazuClient *member : members) {
        users.append(member->me()->user);
    }
    const qint64 chatId = runSync(owner.groups().create(title, users));
    for (TazuClient *member : members) {
        EXPECT_TRUE(waitListed(*member, chatId));
    }
    // The owner is not in `members`, hence the one added: two members make a record of three.
    EXPECT_TRUE(spinUntil([&] {
        const std::optional<GroupDto> info = owner.groups().info(chatId);
        return info && info->members.size() == members.size() + 1;
    }));
    return chatId;
}

bool GroupsWorld::waitListed(TazuClient &client, qint64 chatId, bool listed) {
    return spinUntil([&] { return client.chats().byId(chatId).has_value() == listed; });
}

// The thread is opened once and then polled, so a text that was already there and one that arrives
// later are both found.
bool GroupsWorld::waitText(TazuClient &client, qint64 chatId, const QString &text) {
    runSync(client.chats().openThread(chatId));
    return spinUntil([&] { return textsOf(client.chats().thread(chatId)).contains(text); });
}

// An empty result means either that no record is cached or that the user is not in it. Tests that
// expect absence should know that the record is there.
std::optional<GroupMemberDto> GroupsWorld::memberOf(const TazuClient &client, qint64 chatId, qint64 userId) {
    const std::optional<GroupDto> info = client.groups().info(chatId);
    if (info) {
        for (const GroupMemberDto &member : info->members) {
            if (member.user.id == userId) {
                return member;
            }
        }
    }
    return std::nullopt;
}

// Frames the server received are skipped by their direction. An entry without a type or user falls
// back to an empty text or 0 and so does not match a real user.
int GroupsWorld::framesTo(const QString &t, qint64 userId, qint64 since) {
    const Response reply =
        http().control(QStringLiteral("GET"), QStringLiteral("/control/frames/log?since=%1").arg(since));
    EXPECT_EQ(reply.status, 200) << reply.raw.toStdString();
    int n = 0;
    for (const Json &entry : reply.body.value("entries", Json::array())) {
        if (entry.value("dir", std::string()) == "out" && entry.value("t", std::string()) == t.toStdString() &&
            entry.value("userId", qint64(0)) == userId) {
            ++n;
        }
    }
    return n;
}

namespace {
// A start beyond any entry, so the reply brings no old entries and is asked just for its `next`
// position.
constexpr qint64 kNothingYet = std::numeric_limits<qint64>::max();
} // namespace

qint64 GroupsWorld::frameMark() {
    const Response reply =
        http().control(QStringLiteral("GET"), QStringLiteral("/control/frames/log?since=%1").arg(kNothingYet));
    return reply.body.value("next", qint64(0));
}

qint64 GroupsWorld::requestMark() {
    const Response reply =
        http().control(QStringLiteral("GET"), QStringLiteral("/control/log?since=%1").arg(kNothingYet));
    return reply.body.value("next", qint64(0));
}

// The path is compared as a whole, without wildcards, so it must hold the real ids.
int GroupsWorld::answered(const Json &log, const QString &method, const QString &path, int status) {
    int n = 0;
    for (const Json &entry : log) {
        if (entry.value("method", std::string()) == method.toStdString() &&
            entry.value("path", std::string()) == path.toStdString() && entry.value("status", 0) == status) {
            ++n;
        }
    }
    return n;
}

// Another kind of TazuError, or no error at all, records a failure and gives status 0, so a
// caller's check of the status fails too.
ApiError GroupsWorld::refusal(const std::function<void()> &call) {
    try {
        call();
    } catch (const ApiError &e) {
        return e;
    } catch (const TazuError &e) {
        ADD_FAILURE() << "not an ApiError: " << e.message().toStdString();
        return ApiError(0, QString(), e.message());
    }
    ADD_FAILURE() << "the call succeeded";
    return ApiError(0, QString(), QString());
}

} // namespace tazu::test
