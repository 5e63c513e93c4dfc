#pragma once

#include "app/ui/chat/page/chat_page_values.h"

#include <QWidget>

class QHBoxLayout;

namespace tazu {

class IconButton;
class TextLabel;

// The bar over a conversation: the back arrow (narrow layout), the avatar
// with the title and status line (a tap opens the chat's info), search,
// the call buttons and the chat menu.
class ChatHeader final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 56;
    static constexpr int kAvatar = 40;

    ChatHeader(bool narrow, QWidget *parent = nullptr);

    // Takes the avatar, replacing the one shown.
    void setAvatar(QWidget *avatar);
    void setTexts(const QString &title, const StatusLine &status);
    void setTappable(bool on);
    // The call buttons: the video call only in the wide layout.
    void setCalls(bool possible);
    // Only the back arrow (narrow) is left: the chat is gone.
    void setGone();

    [[nodiscard]] QString title() const;
    [[nodiscard]] QString status() const;
    [[nodiscard]] bool statusPrimary() const;
    [[nodiscard]] bool tappable() const { return _tappable; }
    [[nodiscard]] IconButton *backButton() const { return _back; }
    [[nodiscard]] IconButton &searchButton() const { return *_search; }
    [[nodiscard]] IconButton &videoButton() const { return *_video; }
    [[nodiscard]] IconButton &voiceButton() const { return *_voice; }
    [[nodiscard]] IconButton &menuButton() const { return *_menu; }
    [[nodiscard]] QWidget &infoArea() const { return *_info; }

signals:
    void backClicked();
    void infoClicked();
    void searchClicked();
    void callClicked(bool video);
    void menuClicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool _narrow;
    bool _tappable = false;
    IconButton *_back = nullptr;
    QWidget *_info;
    QHBoxLayout *_infoRow;
    QWidget *_avatar = nullptr;
    TextLabel *_title;
    TextLabel *_status;
    IconButton *_search;
    IconButton *_video;
    IconButton *_voice;
    IconButton *_menu;
};

} // namespace tazu
