/*
 * Turns a chat's messages into feed rows and answers questions about them without touching
 * widgets. deriveRows() groups albums, settles days, runs, names and replies once for the whole
 * list, and gives back rows that hold shared pointers to the messages. rowSignature() then tells
 * whether a row still shows the same, and bubbleFieldsOf() hands a message row to its bubble. An
 * album is judged by its first message, the head, for sender, day and kind, while read state and
 * highlight look at the whole group.
 */
#include "app/ui/chat/feed/feed_rows.h"

#include "app/data/fmt.h"
#include "app/data/message_albums.h"
#include "app/data/text_markup.h"
#include "app/ui/widgets/bubble/message_bubble.h"
#include "app/ui/widgets/bubble/message_text.h"
#include "protocol/rules.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace tazu {

namespace {

const QString kYou = QStringLiteral("Вы");
const QString kUnknown = QStringLiteral("…");
const QString kSomeone = QStringLiteral("Собеседник");
const QString kWallpaperFailed = QStringLiteral("Фон собеседнику не ушёл — нажмите, чтобы повторить");
const QString kWallpaperSending = QStringLiteral("Отправляю фон собеседнику…");
const QString kWallpaperMine = QStringLiteral("Вы поставили новый фон чата");
const QString kWallpaperTheirs = QStringLiteral(" поставил(а) новый фон чата");

constexpr qint64 kLinesRunGap = 420000; // 7 minutes
constexpr double kBubbleShare = 0.78;
constexpr double kBubbleMin = 200;
constexpr double kBubbleMax = 560;
constexpr double kLinesInset = 68;
constexpr double kLinesMin = 160;
constexpr double kLinesMax = 900;

// Without content the kind is empty, so a kind that matches one of the names used below also
// proves that the content is there.
QString kindOf(const ChatMessage &message) {
    return message.content ? message.content->kind() : QString();
}

// Local days of message times, converted once per day: a thread runs in
// time order, so the next message mostly falls on the day before it.
class Days final {
public:
    // Converts only when the time falls outside the span kept from the last call; `end` itself is
    // already outside.
    qint64 of(qint64 ms) {
        if (ms < _span.start || ms >= _span.end) {
            _span = Fmt::daySpan(ms);
            if (ms < _span.start || ms >= _span.end) {
                // Beyond what a date holds: the nearest day, not kept.
                return std::exchange(_span, Fmt::DaySpan{}).day;
            }
        }
        return _span.day;
    }

private:
    Fmt::DaySpan _span;
};

bool isService(const ChatMessage &message) {
    const QString kind = kindOf(message);
    return kind == QLatin1String("system") || kind == QLatin1String("wallpaper");
}

std::optional<QString> nameOf(const FeedInput &input, qint64 userId) {
    if (input.cached) {
        if (const std::optional<UserPublic> user = input.cached(userId)) {
            return user->displayName;
        }
    }
    return std::nullopt;
}

std::optional<QString> peerName(const FeedInput &input) {
    if (input.chat && input.chat->peer) {
        return input.chat->peer->displayName;
    }
    return std::nullopt;
}

// The status decides first: a failed wallpaper offers a retry, one being sent offers no tap, and
// only a sent one can be opened. For another's wallpaper the name comes from the cache, then from
// the chat's peer, then from the general word.
void wallpaperChip(FeedRow &row, const FeedInput &input) {
    const ChatMessage &head = *row.head;
    switch (head.status) {
    case MsgStatus::failed:
        row.serviceText = kWallpaperFailed;
        row.tap = FeedRow::Tap::retry;
        return;
    case MsgStatus::sending:
        row.serviceText = kWallpaperSending;
        return;
    case MsgStatus::sent:
        break;
    }
    row.tap = FeedRow::Tap::openWallpaper;
    if (row.mine) {
        row.serviceText = kWallpaperMine;
        return;
    }
    const QString who = nameOf(input, head.senderId).value_or(peerName(input).value_or(kSomeone));
    row.serviceText = who + kWallpaperTheirs;
}

// A service or wallpaper message joins nothing, so it splits the run around it even between
// messages of one sender. The time gap counts in the lines layout only and includes its limit:
// heads 420000 ms apart still join, 420001 ms apart do not.
bool joins(const ChatMessage &a, qint64 dayA, const ChatMessage &b, qint64 dayB, bool lines) {
    if (a.senderId != b.senderId || dayA != dayB || isService(a) || isService(b)) {
        return false;
    }
    return !lines || std::abs(a.createdAt - b.createdAt) <= kLinesRunGap;
}

} // namespace

// The client id goes first because messages without a server id carry 0 and would share the key
// "#0".
QString rowKey(const ChatMessage &message) {
    return message.clientId.isEmpty() ? QLatin1Char('#') + QString::number(message.id) : message.clientId;
}

// Works out both days itself, for callers that hold just two messages; deriveRows() has the days
// at hand and calls joins() directly.
bool inOneRun(const ChatMessage &a, const ChatMessage &b, bool lines) {
    return joins(a, Fmt::localDay(a.createdAt), b, Fmt::localDay(b.createdAt), lines);
}

QList<FeedRow> deriveRows(const FeedInput &input) {
    const QList<QList<FeedInput::Message>> groups = groupMessageAlbums(input.messages);
    const bool lines = input.style.layout == ChatLayout::lines;
    const bool group = input.chat && input.chat->isGroup();
    // Finds the messages that replies point to. Those with id 0 have no server id to be found by,
    // and of two with the same id the first stays.
    QHash<qint64, FeedInput::Message> byId;
    byId.reserve(input.messages.size());
    for (const FeedInput::Message &m : input.messages) {
        if (m->id != 0 && !byId.contains(m->id)) {
            byId.insert(m->id, m);
        }
    }
    const qint64 peerRead = input.chat ? input.chat->peerLastReadId : 0;
    // Heads' local days, and each sender looked up once.
    Days days;
    std::vector<qint64> dayOf(size_t(groups.size()));
    for (qsizetype a = 0; a < groups.size(); ++a) {
        dayOf[size_t(a)] = days.of(groups[a].first()->createdAt);
    }
    QHash<qint64, std::optional<UserPublic>> senders;
    // A user who is not found is remembered as well, so the lookup is not repeated. The reference
    // points into the hash, and a later insert may move its entries: use or copy it before the
    // next call.
    const auto senderOf = [&](qint64 id) -> const std::optional<UserPublic> & {
        auto it = senders.find(id);
        if (it == senders.end()) {
            it = senders.insert(id, input.cached ? input.cached(id) : std::nullopt);
        }
        return *it;
    };

    QList<FeedRow> rows;
    rows.reserve(groups.size());
    for (qsizetype a = 0; a < groups.size(); ++a) {
        FeedRow row;
        row.group = groups[a];
        row.head = row.group.first();
        const ChatMessage &head = *row.head;
        const ChatMessage *older = a > 0 ? groups[a - 1].first().get() : nullptr;
        const ChatMessage *newer = a + 1 < groups.size() ? groups[a + 1].first().get() : nullptr;
        row.key = rowKey(head);
        row.mine = head.senderId == input.myId;
        row.senderId = head.senderId;
        const qint64 day = dayOf[size_t(a)];
        // Rows run oldest first, so `tail` looks at the next group and `runStart` at the one
        // before. With heads A, A, B on one day and within the gap, the first A starts a run, the
        // second is its tail, and B is both.
        row.tail = !newer || !joins(head, day, *newer, dayOf[size_t(a + 1)], lines);
        row.firstOfDay = !older || dayOf[size_t(a - 1)] != day;
        row.runStart = !older || !joins(*older, dayOf[size_t(a - 1)], head, day, lines);
        if (row.firstOfDay) {
            row.dayHeader = Fmt::dayHeader(head.createdAt);
        }
        const QString kind = kindOf(head);
        // Service and wallpaper rows leave the loop early: read state, reply, names and `canReply`
        // keep their defaults.
        if (kind == QLatin1String("system")) {
            row.kind = FeedRow::Kind::service;
            row.serviceText = head.content->text();
            rows.append(std::move(row));
            continue;
        }
        if (kind == QLatin1String("wallpaper")) {
            row.kind = FeedRow::Kind::wallpaper;
            wallpaperChip(row, input);
            rows.append(std::move(row));
            continue;
        }
        if (group && !row.mine) {
            row.sender = senderOf(head.senderId);
        }
        // An album is read only when its last unread picture is: with ids 41 and 42 and the peer's
        // mark at 41 it stays unread. A message still without an id keeps the whole row unread.
        row.read = peerRead > 0 && std::all_of(row.group.cbegin(), row.group.cend(), [&](const auto &m) {
                       return m->id != 0 && peerRead >= m->id;
                   });
        // A reply to a message that is not in the list leaves `replyTo` null, and then no author
        // is looked for.
        if (const std::optional<qint64> reply = head.content ? head.content->reply() : std::nullopt) {
            row.replyTo = byId.value(*reply);
        }
        if (row.replyTo) {
            if (row.replyTo->senderId == input.myId) {
                row.replyAuthor = kYou;
            } else if (const std::optional<QString> peer = peerName(input)) {
                row.replyAuthor = peer;
            } else if (const std::optional<UserPublic> &author = senderOf(row.replyTo->senderId)) {
                row.replyAuthor = author->displayName;
            }
        }
        // Only the first row of a run names its author; a sender not in the cache shows as "…"
        // until a later derive finds one.
        if (group && !row.mine && row.runStart) {
            row.authorName = row.sender ? row.sender->displayName : kUnknown;
        }
        if (row.sender && row.sender->style) {
            for (const RgbColour colour : row.sender->style->name) {
                row.authorColors.append(colour);
            }
        }
        // Unlike `authorName`, this is set for own runs and outside groups too, since the lines
        // layout puts a name over each run.
        if (lines && row.runStart) {
            if (row.mine) {
                row.linesName = input.myName.isEmpty() ? kYou : input.myName;
            } else {
                const std::optional<UserPublic> &sender = senderOf(head.senderId);
                row.linesName = sender ? sender->displayName : peerName(input).value_or(kUnknown);
            }
        }
        row.highlighted = input.highlightId && std::any_of(row.group.cbegin(), row.group.cend(), [&](const auto &m) {
                              return m->id == *input.highlightId;
                          });
        // A reply needs a server id to point to, so a message still being sent cannot be answered
        // yet.
        row.canReply = input.canSend && input.canPost && head.id != 0 && !head.deleted;
        rows.append(std::move(row));
    }
    return rows;
}

// Messages are shared and can change in place, so the pointer alone would miss an edit; the values
// shown are hashed with it. A new field that changes how a row looks has to be added here, or the
// row keeps its old drawing.
size_t rowSignature(const FeedRow &row) {
    size_t seed = qHashMulti(0, row.tail, row.read, row.runStart, row.firstOfDay, row.highlighted, row.canReply,
                             row.authorName.value_or(QString()), row.replyTo.get(), row.serviceText,
                             row.replyAuthor.value_or(QString()), row.linesName);
    for (const FeedInput::Message &m : row.group) {
        seed = qHashMulti(seed, m.get(), m->id, int(m->status), m->editedAt.value_or(0), m->deleted, m->vanishing,
                          m->reactions.size(), m->progress.value_or(-1), m->error.value_or(QString()));
        // The band under an upload shows its phase and share, which may change
        // while the overall progress stands still (preparing done, sending at 0).
        if (m->upload) {
            seed = qHashMulti(seed, int(m->upload->phase), m->upload->done, m->upload->total);
        }
        for (const auto &[user, reaction] : m->reactions.asKeyValueRange()) {
            seed = qHashMulti(seed, user, reaction.emoji);
        }
        if (m->content) {
            seed = qHashMulti(seed, m->content->text());
        }
    }
    return seed;
}

// Looks at each message of a group, not just the head, so the key of an album's third picture
// finds the album's row.
std::optional<qsizetype> positionOf(const QList<FeedRow> &rows, const QString &key) {
    for (qsizetype a = 0; a < rows.size(); ++a) {
        for (const FeedInput::Message &m : rows[a].group) {
            if (rowKey(*m) == key) {
                return a;
            }
        }
    }
    return std::nullopt;
}

BubbleFields bubbleFieldsOf(const FeedRow &row, const FeedInput &input, double maxWidth) {
    BubbleFields fields(*row.head);
    // Emptied first so that the group holds exactly the row's messages in their order, whatever
    // the constructor put there; live slots pick their message from it by index.
    fields.group.clear();
    for (const FeedInput::Message &m : row.group) {
        fields.group.append(*m);
    }
    fields.mine = row.mine;
    fields.read = row.read;
    fields.tail = row.tail;
    fields.maxWidth = maxWidth;
    if (row.replyTo) {
        fields.replyTo = *row.replyTo;
    }
    fields.replyAuthor = row.replyAuthor;
    fields.authorName = row.authorName;
    fields.senderId = row.senderId;
    fields.authorColors = row.authorColors;
    fields.myId = input.myId;
    fields.showTicks = !input.saved;
    fields.style = input.style;
    return fields;
}

double maxBubbleWidth(double width, ChatLayout layout) {
    if (layout == ChatLayout::lines) {
        return std::clamp(width - kLinesInset, kLinesMin, kLinesMax);
    }
    return std::clamp(kBubbleShare * width, kBubbleMin, kBubbleMax);
}

QString nameOfUser(qint64 userId, const FeedInput &input) {
    if (userId == input.myId) {
        return kYou;
    }
    return nameOf(input, userId).value_or(kUnknown);
}

// Chips give their own text. A message without content gives its error, or nothing if it has none.
QString rowText(const FeedRow &row) {
    if (row.kind != FeedRow::Kind::message) {
        return row.serviceText;
    }
    const QString text = row.head->content ? row.head->content->text() : row.head->error.value_or(QString());
    QString out;
    for (const SpoilerPart &part : splitSpoilers(text)) {
        out += part.hidden ? MessageText::hiddenHint() : part.text;
    }
    return out;
}

// A later insert replaces an earlier one under the same username, so the order of the calls is a
// ranking: cached records come after the copies carried by chats and member lists and win over
// them.
QHash<QString, UserPublic> knownUsers(const KnownUsersInput &input) {
    QHash<QString, UserPublic> out;
    const auto add = [&out](const std::optional<UserPublic> &user) {
        // Users with id 0 or a username that breaks the rules are left out, so such a name never
        // becomes a key.
        if (user && user->id != 0 && !Rules::usernameError(user->username)) {
            out.insert(user->username.toLower(), *user);
        }
    };
    const auto cached = [&input](qint64 id) { return input.cached ? input.cached(id) : std::nullopt; };
    add(input.me);
    for (const ChatDto &chat : input.chats) {
        add(chat.peer);
        if (chat.peer) {
            add(cached(chat.peer->id));
        }
        if (!chat.isGroup() || !input.members) {
            continue;
        }
        const std::optional<QList<GroupMemberDto>> members = input.members(chat.id);
        // Without a loaded member list the group is passed over whole, its bans included.
        if (!members) {
            continue;
        }
        for (const GroupMemberDto &member : *members) {
            add(member.user);
        }
        if (input.bans) {
            for (const UserPublic &banned : input.bans(chat.id)) {
                add(banned);
            }
        }
        for (const GroupMemberDto &member : *members) {
            add(cached(member.user.id));
        }
    }
    for (const FeedInput::Message &m : input.messages) {
        add(cached(m->senderId));
    }
    return out;
}

// Asking changes the answer: the first true marks the key, and the same key gets false from then
// on. With a baseline of 100, id 100 is old and id 101 is new once; a message with id 0, not yet
// numbered, counts as new. Before a baseline is set nothing is new and no key is marked.
bool EntranceRule::isNew(const ChatMessage &message, const QString &key) {
    if (!_baselineId || (message.id != 0 && message.id <= *_baselineId)) {
        return false;
    }
    if (_animatedRows.contains(key)) {
        return false;
    }
    _animatedRows.insert(key);
    return true;
}

} // namespace tazu
