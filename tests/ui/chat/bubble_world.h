/*
 * Puts a message bubble into a test window and records the callbacks it makes, so that a test can
 * send mouse events and then compare names, ids and points. show() connects the parts: it gives a
 * new view the fixture's services and recorder, sizes it and runs pending events before returning
 * it. The recorder also answers the bubble's questions about what is allowed, from plain flags
 * that the tests set before showing the view.
 */
#pragma once

#include "ui/kit/kit_fixture.h"

#include "app/ui/chat/feed/bubble_view.h"
#include "app/ui/chat/gallery/chat_samples.h"
#include "app/ui/chat/gallery/gallery_services.h"
#include "app/ui/widgets/bubble/bubble_actions.h"
#include "app/ui/widgets/bubble/message_bubble.h"

#include <QApplication>

#include <memory>

namespace tazu::test {

// Every action a bubble hands back, written down.
class RecordingActions final : public BubbleActions {
public:
    // Actions that lack a value leave its default: a sticker tap has message 0 and a null point,
    // and video is set by callBack alone.
    struct Call {
        QString what;
        qint64 message = 0;
        QPoint global;
        bool video = false;
    };

    void onItemMenu(const ChatMessage &item, QPoint global) override { calls.append({"itemMenu", item.id, global}); }
    void onLongPress(const ChatMessage &m, QPoint global) override { calls.append({"longPress", m.id, global}); }
    void onContextTap(const ChatMessage &m, QPoint global, QPoint) override {
        calls.append({"contextTap", m.id, global});
    }
    // Selections have a list of their own, so names() does not show them. A nullopt entry is kept
    // too, as the sign that a selection was dropped.
    void onTextSelected(const ChatMessage &, const std::optional<QString> &text) override { selections.append(text); }
    void onRetry(const ChatMessage &m) override { calls.append({"retry", m.id, {}}); }
    bool canQuoteTap(const ChatMessage &) const override { return quoteTap; }
    void onQuoteTap(const ChatMessage &m) override { calls.append({"quoteTap", m.id, {}}); }
    bool canCallBack(const ChatMessage &) const override { return callBack; }
    void onCallBack(const ChatMessage &m, bool video) override { calls.append({"callBack", m.id, {}, video}); }
    bool canAuthorTap(const ChatMessage &) const override { return authorTap; }
    void onAuthorTap(const ChatMessage &m, QPoint) override { calls.append({"authorTap", m.id, {}}); }
    bool canReact(const ChatMessage &) const override { return react; }
    void onReact(const ChatMessage &m, const QString &) override { calls.append({"react", m.id, {}}); }
    QString nameOf(qint64) const override { return {}; }
    void onSticker(const MediaRef &) override { calls.append({"sticker", 0, {}}); }
    void onMentionTap(const QString &, QPoint) override { calls.append({"mention", 0, {}}); }
    bool isKnownMention(const QString &) const override { return false; }

    // In the order the calls came, so comparing the whole list checks order and extra calls at
    // once.
    [[nodiscard]] QStringList names() const {
        QStringList out;
        for (const Call &c : calls) {
            out.append(c.what);
        }
        return out;
    }

    QList<Call> calls;
    QList<std::optional<QString>> selections;
    bool quoteTap = true;
    bool callBack = true;
    bool authorTap = true;
    bool react = true;
};

// A shown window with offline services, for bubbles as widgets.
class BubbleWorld : public KitFixture {
protected:
    // Wider than kMaxWidth by 97 pixels, which leaves free row beside a bubble that keeps to its
    // maximum.
    static constexpr int kRowWidth = 440;
    static constexpr double kMaxWidth = 343;

    // The views go before the services they read.
    ~BubbleWorld() override { qDeleteAll(window.findChildren<QWidget *>(Qt::FindDirectChildrenOnly)); }

    // A lone message of its sender, mine when sent by user 1.
    static BubbleFields fieldsOf(const ChatMessage &message) {
        BubbleFields fields(message);
        fields.mine = message.senderId == 1;
        fields.tail = true;
        fields.senderId = message.senderId;
        fields.myId = 1;
        fields.maxWidth = kMaxWidth;
        return fields;
    }

    // The window owns the view. A test that shows a second one deletes the first, since both are
    // placed at the window's top left corner; whatever remains goes in the destructor.
    BubbleView &show(const BubbleFields &fields) {
        auto *view = new BubbleView(services.providers(), fields, actions, &window);
        view->setGeometry(0, 0, kRowWidth, view->heightForWidth(kRowWidth));
        view->show();
        QApplication::processEvents();
        return *view;
    }

    GalleryServices services;
    RecordingActions actions;
};

} // namespace tazu::test
