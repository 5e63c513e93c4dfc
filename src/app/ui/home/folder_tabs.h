#pragma once

#include <QWidget>

#include <optional>

namespace tazu {

class IconButton;
class Providers;

// The strip of folder tabs over the chat list: "Все" and one tab per
// folder, each with its count of unread chats that are not muted, then the
// button that leads to the folders. Nothing shows without folders.
class FolderTabs final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 40;

    explicit FolderTabs(Providers &providers, QWidget *parent = nullptr);

    // The chosen folder: none is "Все"; a folder that no longer exists counts as none.
    void setSelected(std::optional<QString> id);
    [[nodiscard]] std::optional<QString> selected() const;
    // The names and counts of the tabs, in order.
    struct Tab final {
        std::optional<QString> id;
        QString name;
        qint64 count = 0;
        QRect box;
    };
    [[nodiscard]] QList<Tab> tabs() const;

signals:
    void chosen(std::optional<QString> id);
    void tuneClicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void _sync();

    Providers &_providers;
    IconButton *_tune;
    std::optional<QString> _selected;
};

} // namespace tazu
