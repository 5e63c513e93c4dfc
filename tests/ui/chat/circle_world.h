#pragma once

#include "ui/chat/attachments_world.h"

#include "app/media/media_player.h"
#include "app/ui/chat/attachments/circle_attachment.h"
#include "app/ui/chat/attachments/media_views.h"
#include "app/ui/kit/animation.h"
#include "app/ui/kit/frame_clock.h"
#include "app/ui/nav/providers.h"
#include "fixtures/client_services.h"

#include <QApplication>
#include <QFile>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QVariantAnimation>

#include <cmath>
#include <numbers>

namespace tazu::test {

// Round videos of 3 s, 384 × 384, sent by alice; bob's views play them on
// the real libmpv with sound to its null output and a frame clock held still.
class CircleWorld : public AttachmentsWorld {
protected:
    static constexpr double kSeconds = 3;

    void SetUp() override {
        AttachmentsWorld::SetUp();
        services = std::make_unique<ClientServices>(*bob);
        quiet(services->providers);
    }
    void TearDown() override {
        services.reset();
        AttachmentsWorld::TearDown();
    }

    static void quiet(Providers &providers) {
        providers.setSoundOutput(QStringLiteral("null"));
        providers.frameClock().holdStill();
    }

    // Made once by ffmpeg; `tag` makes the bytes of each message distinct.
    static QByteArray squareClip(quint32 tag) {
        static QByteArray made;
        if (made.isEmpty()) {
            QTemporaryDir dir;
            const QString path = dir.filePath(QStringLiteral("circle.mp4"));
            makeClip(path, ClipSpec{QSize(384, 384), kSeconds});
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::ReadOnly));
            made = file.readAll();
        }
        return tagged(made, tag);
    }

    // A round video alice sent, as bob's feed holds it.
    ChatMessage circle(quint32 tag, std::optional<double> dur = kSeconds) {
        ChatsModel::MediaSend options;
        options.width = 384;
        options.height = 384;
        options.duration = dur;
        return received(send(squareClip(tag), QStringLiteral("video/mp4"), QStringLiteral("circle"), options));
    }

    // The view `buildAttachment` makes, at (0, y) in `list`, which owns it.
    CircleAttachment &place(const ChatMessage &m, ScrollList &list, int y = 0, double maxWidth = 380) {
        QWidget *made =
            buildAttachment(services->providers, m, *m.media(), false, maxWidth, {}, list.viewport()).release();
        auto *view = qobject_cast<CircleAttachment *>(made);
        EXPECT_TRUE(view) << "a circle gets the round-video view";
        view->move(0, y);
        view->show();
        return *view;
    }

    // A tap in the middle, away from the ring.
    static void tap(CircleAttachment &view) {
        QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(qRound(view.side() / 2), qRound(view.side() / 2)));
    }

    // The point at `turn` (0 at the top, clockwise) `fromCentre` px from the centre.
    static QPointF pointAt(const CircleAttachment &view, double turn, double fromCentre) {
        const double c = view.side() / 2;
        const double a = 2 * std::numbers::pi * turn;
        return {c + fromCentre * std::sin(a), c - fromCentre * std::cos(a)};
    }

    static void mouse(QWidget &widget, QEvent::Type type, QPointF at) {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, widget.mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(&widget, &event);
    }

    // Runs the view's resize to its end.
    static void finishResize(CircleAttachment &view) {
        if (auto *move = view.resizing().findChild<QVariantAnimation *>();
            move && move->state() == QAbstractAnimation::Running) {
            move->setCurrentTime(move->duration());
        }
    }

    // Plays with sound, at its full size, its player's duration known.
    void withSound(CircleAttachment &view) {
        tap(view);
        ASSERT_TRUE(spinUntil([&] {
            const std::optional<double> reported = view.withSound() ? view.player()->duration() : std::nullopt;
            return reported && view.player()->playing() && std::abs(view.length() - *reported * 1000) < 1e-6;
        }));
        finishResize(view);
    }

    // Plays with sound, paused: a slow machine cannot reach the clip's end meanwhile.
    void withSoundHeld(CircleAttachment &view) {
        withSound(view);
        view.player()->pause();
        ASSERT_TRUE(spinUntil([&] { return !view.player()->playing(); }));
    }

    // Plays on from just before the end.
    static void nearItsEnd(CircleAttachment &view) {
        view.player()->seek(kSeconds - 0.3);
        view.player()->play();
    }

    std::unique_ptr<ClientServices> services;
};

} // namespace tazu::test
