#pragma once

#include "app/ui/widgets/pictures/picture_prep.h"
#include "protocol/group_face.h"
#include "protocol/group_policy.h"
#include "protocol/j.h"

#include <QCoroTask>
#include <QList>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

class QTimer;

namespace tazu {

class AppBar;
class Button;
class GroupBanner;
class Navigation;
class ListRow;
class Providers;
class Swatch;
class SwitchRow;
class TextArea;

// What a save asks of the group's invite link.
enum class InviteChange { open, close, rotate };

// The page on which a group's manager edits the group's face (pictures,
// colours, description), its posting rules and its invite link. It reads the
// chat once on entry; colours, description and rules stay local until
// "Сохранить", while pictures are written at once. Leaving drops the local
// edits.
class GroupStudio final : public QWidget {
    Q_OBJECT

public:
    struct Timings final {
        // How long an error stays under the preview.
        std::chrono::milliseconds message;
    };
    static constexpr Timings kTimings{std::chrono::seconds(6)};
    static constexpr int kAboutMax = 256;

    // `hooks`: how pictures are picked; tests put their own in.
    GroupStudio(Providers &providers, Navigation &pages, qint64 chatId, Timings timings = kTimings,
                PictureHooks hooks = desktopPictureHooks(), QWidget *parent = nullptr);
    ~GroupStudio() override;

    // The settings a full save sends: the description as typed, the face
    // (null when empty), the rules as differences from the default, and the
    // invite only when given.
    [[nodiscard]] static Json saveMap(const QString &about, const GroupFace &face, const GroupPolicy &policy,
                                      std::optional<InviteChange> invite);

    // Whether an upload's report moves the shown progress from `current`:
    // the first known value, the end, and steps of at least 2 % do.
    [[nodiscard]] static bool takesProgress(std::optional<double> current, double next);

    // The face as edited now.
    [[nodiscard]] GroupFace face() const;
    [[nodiscard]] const GroupPolicy &policy() const { return _policy; }
    [[nodiscard]] const std::optional<QString> &invite() const { return _invite; }
    [[nodiscard]] const std::optional<QString> &message() const { return _message; }
    [[nodiscard]] std::optional<double> avatarProgress() const { return _avatarProgress; }
    [[nodiscard]] std::optional<double> coverProgress() const { return _coverProgress; }
    // While locked no server or picture action starts.
    [[nodiscard]] bool locked() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    enum class Picture { avatar, cover };

    void _build();
    // Brings every control and the preview in line with the state.
    void _sync();
    void _syncPreview();
    void _takeFace(const GroupFace &face);

    QCoro::Task<void> _save(std::optional<InviteChange> invite);
    QCoro::Task<void> _writeFace(GroupFace face);
    // The avatar or the cover: picked anew, or removed after asking when one is set.
    QCoro::Task<void> _changePicture(Picture which);
    // The face with the uploaded picture in place; none when cancelled.
    QCoro::Task<std::optional<GroupFace>> _uploadAvatar();
    QCoro::Task<std::optional<GroupFace>> _uploadCover();
    [[nodiscard]] std::optional<double> &_progressOf(Picture which);
    // The start and progress reports of an upload, into that picture's progress.
    [[nodiscard]] std::pair<std::function<void()>, std::function<void(double)>> _reports(Picture which);
    QCoro::Task<void> _pick(int index);
    void _progress(Picture which, double fraction);
    void _showError(const QString &text);
    void _snack(const QString &text);
    void _showQr();

    Providers &_providers;
    Navigation &_pages;
    qint64 _chatId;
    Timings _timings;
    PictureHooks _hooks;

    QString _title;
    QList<RgbColour> _colors;
    std::optional<QString> _avatarId;
    std::optional<QString> _avatarAnimId;
    std::optional<QString> _coverId;
    GroupPolicy _policy;
    std::optional<QString> _invite;
    bool _saving = false;
    bool _picking = false;
    std::optional<double> _avatarProgress;
    std::optional<double> _coverProgress;
    std::optional<QString> _message;
    QTimer *_messageTimer;

    AppBar *_bar = nullptr;
    GroupBanner *_banner = nullptr;
    Button *_saveAction = nullptr;
    TextArea *_about = nullptr;
    ListRow *_avatarRow = nullptr;
    ListRow *_removeAvatar = nullptr;
    QList<Swatch *> _swatches;
    Button *_noColour = nullptr;
    ListRow *_coverRow = nullptr;
    ListRow *_removeCover = nullptr;
    SwitchRow *_adminsOnly = nullptr;
    QList<SwitchRow *> _flags;
    SwitchRow *_byLink = nullptr;
    ListRow *_showQrRow = nullptr;
    ListRow *_rotate = nullptr;
};

} // namespace tazu
