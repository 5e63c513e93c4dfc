#pragma once

#include "app/state/chat_thread.h"
#include "app/ui/chat/composer/composer_controller.h"
#include "app/ui/chat/feed/feed_delegate.h"
#include "app/ui/widgets/glass.h"
#include "protocol/user_public.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>

class QLabel;
class QTimer;

namespace tazu {

class ChatHeader;
class ChatsModel;
class Composer;
class IconButton;
class IdentityChangedBanner;
class MessageFeedView;
class NativeFileDrop;
class Navigation;
class Providers;
class TextLabel;
struct ChatDto;

// The page of one conversation: its header, the identity banner, the
// wallpaper with the feed over it, and at the bottom a status bar, the
// note that I may not post, or the composer. It keeps only what is on
// screen and derives the rest from the models, at most once per turn of
// the event loop after one of them changed.
class ChatView final : public QWidget, private FeedDelegate {
    Q_OBJECT

public:
    ChatView(Providers &providers, Navigation &controller, qint64 chatId, bool narrow, QWidget *parent = nullptr);
    ~ChatView() override;

    [[nodiscard]] qint64 chatId() const { return _chatId; }
    [[nodiscard]] bool narrow() const { return _narrow; }

    // What tests look at.
    [[nodiscard]] ChatHeader &header() const { return *_header; }
    [[nodiscard]] MessageFeedView &feed() const { return *_feed; }
    // The composer once made; shown only while I may write here.
    [[nodiscard]] Composer *composer() const { return _composing->composer(); }
    [[nodiscard]] ComposerController &composing() const { return *_composing; }
    [[nodiscard]] bool composerShown() const;
    // The bar's or the closed note's text; empty while the composer shows.
    [[nodiscard]] QString bottomText() const;
    [[nodiscard]] bool gone() const;
    [[nodiscard]] IdentityChangedBanner &identityBanner() const { return *_banner; }
    [[nodiscard]] bool identityBannerShown() const;
    [[nodiscard]] NativeFileDrop &drop() const { return *_drop; }
    [[nodiscard]] IconButton &jumpButton() const { return *_jump; }
    // Whether the page is to be derived again on the next turn.
    [[nodiscard]] bool derivePending() const;
    // The glass layout: whether it is on, and the measured heights it lays the feed out by.
    [[nodiscard]] bool glass() const { return _glass; }
    [[nodiscard]] int panelHeight() const { return _panelHeight; }
    [[nodiscard]] int bannerHeight() const { return _bannerHeight; }
    // Times the search hook ran.
    [[nodiscard]] int searches() const { return _searches; }
    // Whether a timer waits for the end of a silence.
    [[nodiscard]] bool silenceTimerArmed() const;

    // Derives now rather than at the end of this turn.
    void flush();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    friend class ChatViewProbe;

    // Typing goes to the composer once the page is in front, unless the user is in another field of the
    // page or a dialog or menu is open.
    void _focusComposerLater();

    // FeedDelegate.
    void feedMenu(const ChatThread::Message &message, QPoint global, bool mine) override;
    void feedReply(const ChatThread::Message &message) override;
    void feedReact(const ChatThread::Message &message, const QString &emoji) override;
    void feedCall(const UserPublic &peer, bool video) override;
    void feedKey(QKeyEvent &event) override;
    void feedOpenWallpaper(qint64 chatId) override;
    void feedJumpChanged(bool shown) override;

    void _schedule();
    void _derive();
    void _deriveHeader(const ChatDto &chat, bool saved, const std::optional<UserPublic> &peer, bool callsPossible);
    void _deriveBanner(const ChatDto &chat, qint64 myId, const std::optional<UserPublic> &peer);
    void _deriveBottom(const ChatDto &chat, bool peerNotReady, const std::optional<UserPublic> &peer, qint64 now);
    void _armSilence(const ChatDto &chat, qint64 now);
    void _watchSharedWallpaper();
    void _showBar(const QString &text);
    void _layoutOverlays();
    // The glass layout: the body behind a transparent header, the bottom area pinned over it.
    void _applyGlass(bool on);
    void _layoutGlass();
    void _storeMeasured(int &slot, int height);
    [[nodiscard]] QWidget *_bottomArea() const;
    void _openInfo();

    // The page's operations.
    void _snack(const QString &text);
    void _call(const UserPublic &peer, bool video);
    void _search();
    void _menu(const ChatThread::Message &message, QPoint global, bool mine);
    void _react(const ChatThread::Message &message, const QString &emoji);
    void _acknowledge();

    static QCoro::Task<void> _open(QPointer<ChatView> page, ChatsModel &model, qint64 chatId);
    static QCoro::Task<void> _callTask(QPointer<ChatView> page, Providers &providers, qint64 chatId, UserPublic peer,
                                       bool video);
    static QCoro::Task<void> _searchTask(QPointer<ChatView> page, Providers &providers, qint64 chatId);
    static QCoro::Task<void> _chatMenu(QPointer<ChatView> page, Providers &providers, qint64 chatId);
    static QCoro::Task<void> _mute(QPointer<ChatView> page, ChatsModel &model, qint64 chatId,
                                   std::optional<std::chrono::milliseconds> duration);
    static QCoro::Task<void> _acknowledgeTask(QPointer<ChatView> page, Providers &providers, QList<qint64> ids);
    // The message menu and what it does (chat_view_menu.cpp).
    static QCoro::Task<void> _menuTask(QPointer<ChatView> page, ChatThread::Message message, QPoint global);
    static QCoro::Task<void> _carryOut(QPointer<ChatView> page, ChatThread::Message message, QString value,
                                       std::optional<QString> mediaKey, std::optional<QString> selected);
    static QCoro::Task<void> _reveal(QPointer<ChatView> page, QString mediaKey);
    static QCoro::Task<void> _delete(QPointer<ChatView> page, ChatThread::Message message);
    static QCoro::Task<void> _reactTask(QPointer<ChatView> page, ChatThread::Message message, QString emoji);

    Providers &_providers;
    Navigation &_controller;
    qint64 _chatId;
    bool _narrow;
    ChatsModel *_model;

    // State of the page.
    bool _searching = false;
    bool _dropHover = false;
    std::optional<std::pair<int, qint64>> _threadMark;
    qint64 _sharedWallpaperId = 0;
    QList<qint64> _changedIds;
    std::optional<UserPublic> _peer;
    QString _avatarKey;
    int _searches = 0;

    ChatHeader *_header;
    IdentityChangedBanner *_banner;
    QWidget *_feedArea;
    QWidget *_wallpaper;
    MessageFeedView *_feed;
    IconButton *_jump;
    QWidget *_bar;
    TextLabel *_barText;
    TextLabel *_closed;
    TextLabel *_goneText;
    QWidget *_dropHint;
    NativeFileDrop *_drop;
    QTimer *_deriveTimer;
    QTimer *_silenceTimer;
    bool _glass = false;
    int _panelHeight = 60;
    int _bannerHeight = 0;
    Measured _bannerMeasured;
    Measured _panelMeasured;
    // Last, so that it goes first: its composer's record controls refer to
    // the recording session it keeps.
    std::unique_ptr<ComposerController> _composing;
};

} // namespace tazu
