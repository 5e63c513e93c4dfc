#pragma once

#include "protocol/user_public.h"

#include <QList>
#include <QWidget>

namespace tazu {

// The list of users to mention above the composer's row: one 36 px row per
// user with the name and "@" + username, a divider line below. A click on a
// row reports the user. Empty, it hides.
class MentionSuggestions final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kRowHeight = 36;

    explicit MentionSuggestions(QWidget *parent = nullptr);

    void setUsers(const QList<UserPublic> &users);
    [[nodiscard]] const QList<UserPublic> &users() const { return _users; }
    [[nodiscard]] QRect rowRect(int index) const;

signals:
    void picked(const UserPublic &user);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QList<UserPublic> _users;
};

} // namespace tazu
