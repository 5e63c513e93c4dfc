#pragma once

#include "ui/home/home_world.h"

#include "app/ui/chat/composer/composer.h"
#include "app/ui/chat/page/chat_view.h"
#include "app/ui/kit/icon_button.h"
#include "app/ui/root/home_controller.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>

#include <memory>

namespace tazu {

// Reaches the page's private operations, as the keys and the banner do.
class ChatViewProbe final {
public:
    static void search(ChatView &page) { page._search(); }
    static bool searching(const ChatView &page) { return page._searching; }
    static void setSearching(ChatView &page, bool on) { page._searching = on; }
    static void acknowledge(ChatView &page) { page._acknowledge(); }
};

namespace test {

// Signed-in clients, each with its whole window and home shell, and the
// conversation page of a chat open in them.
class ChatPageWorld : public HomeWorld {
protected:
    void TearDown() override {
        roots.clear();
        HomeWorld::TearDown();
    }

    Root &rootOf(TazuClient &client) {
        roots.push_back(std::make_unique<Root>(client));
        resize(*roots.back(), 1000, 700);
        return *roots.back();
    }

    // Opens the chat alone in the shell and waits for its page.
    ChatView &openChat(Root &root, qint64 chatId) {
        shellOf(root).controller().open(ChatPage{chatId}, true);
        QApplication::processEvents();
        auto *page = qobject_cast<ChatView *>(shellOf(root).detail());
        EXPECT_TRUE(page) << "the conversation page shows";
        page->flush();
        return *page;
    }

    static ComposerField &fieldOf(ChatView &page) { return page.composer()->field(); }

    // Types as a keyboard does, one key event per character (Cyrillic included).
    static void typeText(QWidget &widget, const QString &text) {
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(&widget, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(&widget, &release);
        }
    }

    // Types into the page's field as the user does, and clicks send.
    static void typeAndSend(ChatView &page, const QString &text) {
        ComposerField &field = page.composer()->field();
        field.setFocus();
        typeText(field, text);
        page.flush();
        QTest::mouseClick(&page.composer()->sendButton(), Qt::LeftButton);
    }

    // The sequence number the server's next logged request gets.
    [[nodiscard]] qint64 nextSeq() {
        qint64 next = 0;
        for (const Json &entry : log()) {
            next = std::max(next, entry.value("seq", qint64(0)) + 1);
        }
        return next;
    }

    // The server answers the next GET of `path` ("*" for one segment) with a 500.
    void failNextGet(const QString &path) {
        Json fail = Json::object();
        fail["method"] = "GET";
        fail["path"] = path.toStdString();
        fail["count"] = 1;
        fail["status"] = 500;
        fail["code"] = "server_error";
        fail["message"] = "Сбой";
        control(QStringLiteral("/control/fail"), fail);
    }

    // The server holds GETs of `path` for `ms`: the next `count` of them, or all.
    void delayGets(const QString &path, int ms, std::optional<int> count = std::nullopt) {
        Json hold = Json::object();
        hold["method"] = "GET";
        hold["path"] = path.toStdString();
        hold["ms"] = ms;
        if (count) {
            hold["count"] = *count;
        }
        control(QStringLiteral("/control/delay"), hold);
    }

    std::vector<std::unique_ptr<Root>> roots;
};

} // namespace test
} // namespace tazu
