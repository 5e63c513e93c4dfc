#pragma once

#include "protocol/user_public.h"

#include <QCoroTask>
#include <QSet>
#include <QWidget>

#include <optional>

class QStackedWidget;
class QVBoxLayout;

namespace tazu {

class AppBar;
class ContactPicker;
class Fab;
class Navigation;
class Providers;
class TextField;
class TextLabel;

// Creating a group: first the members among the people the user already
// writes to, then the group's title. On success the new chat opens alone.
class NewGroupView final : public QWidget {
    Q_OBJECT

public:
    NewGroupView(Providers &providers, Navigation &pages, QWidget *parent = nullptr);

    [[nodiscard]] bool naming() const { return _naming; }
    [[nodiscard]] const QSet<qint64> &selected() const { return _selected; }
    [[nodiscard]] const std::optional<QString> &busyText() const { return _busy; }
    [[nodiscard]] TextField &titleField() const { return *_title; }
    // The floating button on show, if any.
    [[nodiscard]] Fab *fab() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Shows the state: the step, the button and what the steps list.
    void _refresh();
    void _refreshChosen(const QList<UserPublic> &contacts);
    void _toggle(const UserPublic &user);
    void _setNaming(bool on);
    void _back();
    void _submit();
    [[nodiscard]] bool _titleFits() const;
    [[nodiscard]] bool _showsFab() const;
    [[nodiscard]] QList<UserPublic> _contacts() const;
    QCoro::Task<void> _create();

    Providers &_providers;
    Navigation &_pages;
    QSet<qint64> _selected;
    bool _naming = false;
    std::optional<QString> _busy;

    AppBar *_bar;
    Fab *_next;
    Fab *_done;
    QStackedWidget *_steps;
    QWidget *_membersStep;
    ContactPicker *_picker = nullptr;
    QWidget *_titleStep;
    QWidget *_preview;
    TextField *_title;
    TextLabel *_count;
    QWidget *_chosen;
    QVBoxLayout *_chosenColumn;
    QList<qint64> _chosenIds;
    QWidget *_busyStep;
    TextLabel *_busyLabel;
};

} // namespace tazu
