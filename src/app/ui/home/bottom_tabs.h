#pragma once

#include <QWidget>

namespace tazu {

// The bar of the narrow layout's three destinations: chats (with the unread
// badge), my profile and settings.
class BottomTabs final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 64;
    enum Tab { chats, profile, settings };

    explicit BottomTabs(QWidget *parent = nullptr);

    void setSelected(int tab);
    [[nodiscard]] int selected() const { return _selected; }
    void setUnread(qint64 unread);
    [[nodiscard]] qint64 unread() const { return _unread; }
    // The destination's area, for pointing at it.
    [[nodiscard]] QRect tabRect(int tab) const;

signals:
    void chosen(int tab);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int _selected = chats;
    qint64 _unread = 0;
};

} // namespace tazu
