#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QSet>
#include <QWidget>

class QVBoxLayout;

namespace tazu {

class AppBar;
class Button;
class GroupBanner;
class GroupMemberList;
class Navigation;
class IconButton;
class LinearProgress;
class Providers;
class SectionHeader;
class Spinner;
class SwitchRow;
class TextLabel;
struct GroupFace;

// The page of one group chat: its header, the notification switch, the
// members with their moderation, the ban list, renaming, adding members and
// leaving. It keeps no data of its own: every change goes through the models,
// and it shows whatever they hold.
class GroupInfoView final : public QWidget {
    Q_OBJECT

public:
    GroupInfoView(Providers &providers, Navigation &pages, qint64 chatId, QWidget *parent = nullptr);

    [[nodiscard]] qint64 chatId() const { return _chatId; }
    [[nodiscard]] bool busy() const { return _busy; }
    [[nodiscard]] GroupMemberList &members() const { return *_members; }
    // The header's line under the title: the member count and who is online.
    [[nodiscard]] const QString &subtitle() const { return _subtitle; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Rebuilds what shows from the models.
    void _refresh();
    // One person's presence: their row and the online count only.
    void _onPresence(qint64 userId);
    // The member count and how many others are online.
    [[nodiscard]] QString _countText() const;
    void _refreshBans(bool shown);
    void _showBanner(const QString &title, const QString &about, const GroupFace &face, const QString &subtitle);
    void _setBusy(bool on);
    // The chat's title, else the group record's, else "Группа".
    [[nodiscard]] QString _title() const;
    [[nodiscard]] qint64 _me() const;

    // Runs one server action behind the busy flag; a failure shows in a snack
    // bar. True when it went through.
    QCoro::Task<bool> _run(QCoro::Task<void> action);
    // An alert with "Отмена" and `action` in the error colour: true only for `action`.
    QCoro::Task<bool> _confirm(QString title, QString text, QString action);
    QCoro::Task<void> _memberMenu(qint64 userId, QPointer<QWidget> anchor);
    QCoro::Task<void> _rename();
    QCoro::Task<void> _addMembers();
    QCoro::Task<void> _leave();
    QCoro::Task<void> _mute(bool on);
    QCoro::Task<void> _unban(qint64 userId);

    Providers &_providers;
    Navigation &_pages;
    qint64 _chatId;
    bool _busy = false;
    bool _loadStarted = false;

    AppBar *_bar;
    IconButton *_studio;
    IconButton *_renameAction;
    LinearProgress *_progress;
    TextLabel *_gone;
    QWidget *_content;
    QVBoxLayout *_bannerSlot;
    GroupBanner *_banner = nullptr;
    SwitchRow *_notify;
    SectionHeader *_membersHeader;
    Button *_add;
    Spinner *_loading;
    GroupMemberList *_members;
    SectionHeader *_bansHeader;
    QWidget *_bans;
    QVBoxLayout *_banColumn;
    QList<qint64> _banIds;
    QString _subtitle;
    qsizetype _memberCount = 0;
    // The chat's members but me, and those of them online.
    QSet<qint64> _others;
    QSet<qint64> _online;
    // The users' change notice that follows a presence already shown.
    bool _presenceShown = false;
    Button *_leaveButton;
};

} // namespace tazu
