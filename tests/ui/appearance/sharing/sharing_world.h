#pragma once

#include "app/state/chats/chats_world.h"
#include "fixtures/client_services.h"

#include "app/data/chat_message.h"
#include "app/data/media_ref.h"
#include "app/look/theme_spec.h"
#include "app/ui/kit/theme_manager.h"

#include <QDir>
#include <QWidget>

#include <memory>

namespace tazu::test {

// Two signed-in clients A and B with real encryption, a direct chat between
// them, the services of each and a themed window for A's and B's screens.
class SharingWorld : public ChatsWorld {
protected:
    TazuClient *a = nullptr;
    TazuClient *b = nullptr;
    qint64 chat = 0;
    std::unique_ptr<ClientServices> servicesA;
    std::unique_ptr<ClientServices> servicesB;
    std::unique_ptr<ThemeManager> theme;
    std::unique_ptr<QWidget> window;

    void SetUp() override;
    void TearDown() override;

    Providers &pa() { return servicesA->providers; }
    Providers &pb() { return servicesB->providers; }

    // The newest message of B's copy of the chat once one newer than `after` came.
    ChatMessage receivedByB(qint64 after = 0);
    // A's copy of its newest sent message.
    ChatMessage sentByA();
    // Content crafted here, sealed and posted through A's engine; B's copy of it.
    ChatMessage postFromA(const MessageContent &content);
    // The theme's picture and other files of the (shared) wallpaper store.
    [[nodiscard]] static QStringList storeFiles();
    [[nodiscard]] static QDir storeDir();
    // Media uploads and downloads in the server's log since `since`.
    int uploads(qint64 since);
    int downloads(qint64 since);
    // The newest entry of the server's log now.
    qint64 logMark();
    // A picture of exactly `size` bytes: a PNG padded at its end, which readers ignore.
    [[nodiscard]] static QByteArray pictureOfSize(qsizetype size);
    // A gradient theme of A's.
    [[nodiscard]] static ThemeSpec gradientTheme(const QString &name, bool dark);
    // The text of the snack bar over the window, or "" when none shows.
    QString snack();
    // Waits until the snack bar over the window says `text`.
    bool saw(const QString &text);
};

} // namespace tazu::test
