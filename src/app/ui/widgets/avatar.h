#pragma once

#include "protocol/profile_style.h"

#include <QColor>
#include <QPainterPath>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <optional>
#include <utility>

class QAbstractScrollArea;
class QPainter;

namespace tazu {

class PictureSources;
class PublicPicture;

// Marks the part of the window where animated avatars may move: the home
// shell's own content. Dialogs and pages over the shell lie outside it.
class AvatarMotion final : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;

    // Whether an AvatarMotion holds `widget`.
    [[nodiscard]] static bool active(const QWidget *widget);
};

// The picture of a person or a group: a coloured tile with initials, which
// a profile picture replaces when there is one. An animated picture moves
// only inside AvatarMotion, at most three in the window at once.
class Avatar final : public QWidget {
    Q_OBJECT

public:
    // Ids from here on are groups (their chat id + this); no user has one.
    static constexpr qint64 kGroupBase = 1'000'000;

    struct Fields {
        // None: the cached user's.
        std::optional<ProfileStyle> style;
        qint64 userId = 0;
        QString name;
        double size = 40;
        bool online = false;
        // Plays regardless of AvatarMotion, the play limit and the autoplay setting.
        bool alwaysPlay = false;
        // Media ids; none or empty: the cached user's.
        std::optional<QString> avatar;
        std::optional<QString> avatarAnim;
    };

    Avatar(PictureSources &sources, Fields fields, QWidget *parent = nullptr);

    // Up to two letters or digits, one from each word; "?" when none.
    [[nodiscard]] static QString initials(const QString &name);
    // The avatar's outline in `box`: a rounded square (corners of 0.3 × its side) or a circle.
    [[nodiscard]] static QPainterPath shapeOf(const QRectF &box, bool rounded);
    // The colour pair of an id: |id| mod 7.
    [[nodiscard]] static int pairOf(qint64 userId);
    // Top and bottom of the tile's gradient.
    [[nodiscard]] static std::pair<QRgb, QRgb> gradientOf(qint64 userId);
    // The tile alone in `box`: the id's gradient in the avatar's shape, the initials in white.
    static void paintTile(QPainter &painter, const QRectF &box, qint64 userId, const QString &initials, bool rounded);

    [[nodiscard]] const Fields &fields() const { return _fields; }
    [[nodiscard]] QSize sizeHint() const override;
    // The picture on show, or none while only the tile shows.
    [[nodiscard]] QWidget *content() const { return _content; }

protected:
    bool event(QEvent *event) override;

private:
    void _rebuild();

    PictureSources &_sources;
    Fields _fields;
    QPointer<QWidget> _content;
    QWidget *_dot = nullptr;
    // What the content was built from.
    struct Look {
        QString animId;
        QString stillId;
        bool inMotion = false;
        QString frameId;
        std::optional<QColor> frameColour;

        friend bool operator==(const Look &, const Look &) = default;
    };
    Look _look;
    bool _built = false;
};

// An animated picture that moves only while it holds one of the window's
// three play slots, is at least half visible in its scroll view and the
// autoplay setting allows it; otherwise its still view shows.
class MovingAvatar final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSlots = 3;

    MovingAvatar(PictureSources &sources, QWidget *still, PublicPicture *moving, QWidget *parent = nullptr);
    ~MovingAvatar() override;

    [[nodiscard]] bool showsMoving() const { return _showsMoving; }
    // How many hold a play slot now.
    [[nodiscard]] static qsizetype playing() { return _slots.size(); }

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void _follow();
    void _sync();
    void _apply();
    void _drop();
    [[nodiscard]] bool _visible();
    void _show(bool moving);

    PictureSources &_sources;
    QWidget *_still;
    PublicPicture *_moving;
    QPointer<QAbstractScrollArea> _scroll;
    bool _showsMoving = false;
    bool _holdsSlot = false;
    bool _syncScheduled = false;
    bool _recheckScheduled = false;
    int _rechecks = 0;

    static QSet<MovingAvatar *> _slots;
    // Every one alive: a released slot makes each of them look again.
    static QSet<MovingAvatar *> _all;
};

// The fixed avatar of the saved-messages chat: a bookmark on the theme's primary colour.
class SavedMessagesAvatar final : public QWidget {
    Q_OBJECT

public:
    explicit SavedMessagesAvatar(double size, QWidget *parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double _size;
};

} // namespace tazu
