/*
 * Builds one encrypted chat between two clients and gives tests the means to post into it and look
 * at the outcome: the messages on either side, the server's log, the wallpaper store and the snack
 * bar over a single window. SetUp opens the thread on both sides and puts services, theme and
 * window on top of the clients, so the helpers need it to have finished. Waiting is done by
 * spinning the event loop. A log mark is taken before an action and passed to the upload and
 * download counts after it.
 */
#include "sharing_world.h"

#include "support/run_sync.h"
#include "ui/support/screen_checks.h"

#include "app/data/message_content.h"
#include "app/look/media_store_files.h"
#include "app/state/e2e_model.h"
#include "app/ui/kit/snack_bar_host.h"
#include "e2e/e2e_engine.h"

#include <QBuffer>
#include <QImage>
#include <QUuid>

namespace tazu::test {

namespace {

// Answers the theme's probe with a fixed value, so that a test doesn't depend on the desktop it
// runs on.
QCoro::Task<std::optional<bool>> desktopIsLight() {
    co_return false;
}

} // namespace

void SharingWorld::SetUp() {
    ChatsWorld::SetUp();
    a = &ready(slot(), QStringLiteral("anna_k"));
    b = &ready(slot(), QStringLiteral("boris_k"));
    chat = direct(*a, *b);
    runSync(a->chats().openThread(chat));
    runSync(b->chats().openThread(chat));
    servicesA = std::make_unique<ClientServices>(*a);
    servicesB = std::make_unique<ClientServices>(*b);
    theme = std::make_unique<ThemeManager>(ThemeManager::DarkProbe(desktopIsLight));
    window = std::make_unique<QWidget>();
    theme->attach(*window);
    // Snack bars come and go quickly, so that each outcome can be seen in turn.
    new SnackBarHost(*window, {std::chrono::milliseconds(400)});
    theme->setMode(ThemeMode::light);
    window->resize(480, 640);
    window->show();
}

// The window goes first, as its widgets use the theme and the services; those in turn go before
// the base class takes down the clients they were built on.
void SharingWorld::TearDown() {
    window.reset();
    // Pages closed with deleteLater may still hold players of the services' loader.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    theme.reset();
    servicesA.reset();
    servicesB.reset();
    ChatsWorld::TearDown();
}

// Waits for the content as well as the id, since a message can be listed without content. On a
// timeout the expectation fails but the newest message, or an empty one, is still returned, so
// callers check its content before using it.
ChatMessage SharingWorld::receivedByB(qint64 after) {
    ChatThread &thread = b->chats().thread(chat);
    EXPECT_TRUE(spinUntil([&] {
        return !thread.messages.isEmpty() && thread.messages.last()->id > after && thread.messages.last()->content;
    }));
    return thread.messages.isEmpty() ? ChatMessage(chat, {}, 0, 0, 0) : *thread.messages.last();
}

ChatMessage SharingWorld::sentByA() {
    ChatThread &thread = a->chats().thread(chat);
    EXPECT_FALSE(thread.messages.isEmpty());
    return thread.messages.isEmpty() ? ChatMessage(chat, {}, 0, 0, 0) : *thread.messages.last();
}

ChatMessage SharingWorld::postFromA(const MessageContent &content) {
    // Read before sending, so that receivedByB can't hand back an older message; 0 stands for an
    // empty thread.
    const qint64 before = b->chats().thread(chat).messages.isEmpty() ? 0 : b->chats().thread(chat).messages.last()->id;
    const QString clientId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    (void)runSync(a->e2e().engine()->send(chat, clientId, {}, content.toBytes()));
    return receivedByB(before);
}

QDir SharingWorld::storeDir() {
    return QDir(media_store::directoryPath());
}

QStringList SharingWorld::storeFiles() {
    return storeDir().entryList(QDir::Files, QDir::Name);
}

int SharingWorld::uploads(qint64 since) {
    return count(log(since), QStringLiteral("POST"), QStringLiteral("/api/media"));
}

int SharingWorld::downloads(qint64 since) {
    int n = 0;
    for (const Json &entry : log(since)) {
        // The condition adds 1 or 0. The slash that ends the prefix keeps the upload path, plain
        // /api/media, out of the count.
        n += entry.value("method", std::string()) == "GET" &&
             entry.value("path", std::string()).starts_with("/api/media/");
    }
    return n;
}

qint64 SharingWorld::logMark() {
    const Json entries = log();
    // One past the last seq: after an entry with seq 41 the mark is 42, and an empty log gives 0.
    return entries.empty() ? 0 : entries.back().value("seq", qint64(0)) + 1;
}

QByteArray SharingWorld::pictureOfSize(qsizetype size) {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(0xFF3366AA);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // If the PNG takes 100 bytes and 1000 are asked for, 900 are added. The size must be no
    // smaller than the PNG itself, as nothing is cut off.
    bytes.append(QByteArray(size - bytes.size(), 'x'));
    return bytes;
}

ThemeSpec SharingWorld::gradientTheme(const QString &name, bool dark) {
    ThemeSpec theme;
    theme.id = QStringLiteral("my-grad");
    theme.name = name;
    theme.dark = dark;
    theme.accent = 0xFFE0457B;
    theme.wallpaper.colors = {0xFF223344, 0xFF556677, 0xFF8899AA};
    theme.wallpaper.animated = true;
    return theme;
}

QString SharingWorld::snack() {
    QWidget *bar = SnackBarHost::of(*window).current();
    if (!bar) {
        return {};
    }
    QStringList texts;
    for (const DrawnText &t : recordTexts(*bar)) {
        texts.append(t.text);
    }
    return texts.join(QLatin1Char(' '));
}

bool SharingWorld::saw(const QString &text) {
    // A long text wraps; its lines are compared without their blanks.
    const auto flat = [](QString s) { return s.remove(QLatin1Char(' ')); };
    QString last;
    const bool seen = spinUntil([&] {
        const QString now = snack();
        // Keeps the last text that was showing, so that a failure can name it even after the bar
        // has gone.
        last = now.isEmpty() ? last : now;
        return flat(now) == flat(text);
    }, 60000);
    EXPECT_TRUE(seen) << "last snack: " << last.toStdString();
    return seen;
}

} // namespace tazu::test
