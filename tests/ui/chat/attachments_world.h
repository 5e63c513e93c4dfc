#pragma once

#include "ui/chat/page/chat_page_world.h"

#include "app/data/chat_message.h"
#include "app/data/message_content.h"
#include "app/state/chats_model.h"
#include "support/run_sync.h"
#include "support/test_media.h"
#include "ui/support/screen_checks.h"

#include "app/media/media_player.h"
#include "app/ui/kit/snack_bar_host.h"

#include <QScrollArea>
#include <QSignalSpy>

#include <cmath>

namespace tazu::test {

// `clip` with a trailing "free" box of `tag`, which players skip: distinct
// bytes per view, the same picture.
inline QByteArray tagged(QByteArray clip, quint32 tag) {
    clip.append(QByteArray("\0\0\0\x0C" "free", 8) + QByteArray(4, char(tag)));
    return clip;
}

// Two signed-in clients with a direct chat: alice sends media through the
// stand-in, bob's views show it.
class AttachmentsWorld : public ChatPageWorld {
protected:
    void SetUp() override {
        ChatPageWorld::SetUp();
        alice = &ready(slot(), QStringLiteral("alice_att"));
        bob = &ready(slot(), QStringLiteral("bob_att"));
        chatId = direct(*alice, *bob);
    }

    // Sent by alice and accepted by the server.
    ChatsModel::Message send(const QByteArray &bytes, const QString &mime, const QString &kind,
                             ChatsModel::MediaSend options = {}) {
        ChatsModel::Message sent = runSync(alice->chats().sendMedia(chatId, bytes, mime, kind, options));
        EXPECT_TRUE(sent && sent->media() && !sent->media()->id.isEmpty()) << "the upload is accepted";
        return sent;
    }

    // A JPEG of exactly `size` bytes: decoders stop at its end marker.
    static QByteArray jpegOf(qint64 size, quint32 seed = 1) {
        QByteArray bytes = encodePicture(patternImage(64, 48, seed), "JPEG", 80);
        bytes.append(QByteArray(size - bytes.size(), '\0'));
        return bytes;
    }

    // GETs of the media file so far.
    int getsOf(const QString &id) { return count(log(), QStringLiteral("GET"), QStringLiteral("/api/media/") + id); }

    // Bob's copy of a message alice sent, as his feed holds it.
    [[nodiscard]] ChatMessage received(const ChatsModel::Message &sent) const {
        ChatMessage copy = *sent;
        copy.bytes.reset();
        copy.progress.reset();
        copy.upload.reset();
        copy.status = MsgStatus::sent;
        return copy;
    }

    // Pauses the player at `seconds` and waits until that frame is drawn.
    static void holdFrameAt(MediaPlayer &player, double seconds) {
        // Until the item is open and its picture's size known, a seek waits
        // for the opening and a frame is drawn at a size guessed without it,
        // then again at the right one: a loaded machine can take longer than
        // the quiet spell below between the two.
        ASSERT_TRUE(spinUntil([&] { return !player.videoSize().isEmpty(); }));
        player.pause();
        ASSERT_TRUE(spinUntil([&] { return !player.playing(); }));
        QSignalSpy drawn(&player, &MediaPlayer::frameChanged);
        player.seek(seconds);
        ASSERT_TRUE(spinUntil([&] { return std::abs(player.position() - seconds) < 0.01 && drawn.count() > 0; }));
        // A loaded machine can still be drawing the frames before the seek's
        // own: the frame is held once none came for 300 ms.
        for (int i = 0; i < 20; ++i) {
            drawn.clear();
            spinFor(300);
            if (drawn.isEmpty()) {
                break;
            }
        }
    }

    // The words of the snack bar over `place`'s window, if one shows.
    static QString snackOver(QWidget &place) {
        QWidget *bar = SnackBarHost::of(place).current();
        QStringList texts;
        for (const DrawnText &t : bar ? recordTexts(*bar) : QList<DrawnText>()) {
            texts.append(t.text);
        }
        return texts.join(QLatin1Char(' '));
    }

    TazuClient *alice = nullptr;
    TazuClient *bob = nullptr;
    qint64 chatId = 0;
};

// A scrolling list to lay views in, as the feed lays its live bodies: the
// views are children of its viewport and move as it scrolls.
struct ScrollList {
    explicit ScrollList(int height = 400) {
        area.resize(400, height);
        area.show();
    }
    QWidget *viewport() { return area.viewport(); }
    QScrollArea area;
};

} // namespace tazu::test
