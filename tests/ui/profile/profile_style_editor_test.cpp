// The profile style editor over a signed-in client against the stand-in
// server: one PATCH a moment after the last touch, the reset, a change sent
// after the page went, the own colours through the colour dialog (a fake of
// the test), the preview's width, a refused save, and one send at a time
// while the server is slow.

#include "profile_world.h"

#include "app/look/argb.h"
#include "app/net/api.h"
#include "app/ui/kit/app_bar.h"
#include "app/ui/kit/button.h"
#include "app/ui/profile/profile_style_view.h"
#include "app/ui/root/home_controller.h"
#include "app/ui/widgets/profile/mini_profile_card.h"
#include "app/ui/widgets/swatch.h"
#include "support/run_sync.h"

#include <QDateTime>
#include <QTest>

#include <deque>

namespace tazu::test {
namespace {

using namespace std::chrono_literals;

// The colour dialog of the test: answers in turn, and what it was opened with.
struct FakeDialog {
    std::deque<std::optional<QRgb>> answers;
    QList<QRgb> asked;
};

QCoro::Task<std::optional<QRgb>> answer(std::shared_ptr<FakeDialog> dialog, QRgb initial) {
    dialog->asked.append(initial);
    std::optional<QRgb> reply;
    if (!dialog->answers.empty()) {
        reply = dialog->answers.front();
        dialog->answers.pop_front();
    }
    co_return reply;
}

ColorPicker pickerOf(const std::shared_ptr<FakeDialog> &dialog) {
    return [dialog](QWidget *, QRgb initial) { return answer(dialog, initial); };
}

ProfileStyle coloured(QList<RgbColour> colors) {
    ProfileStyle style;
    style.colors = std::move(colors);
    return style;
}

class ProfileStyleEditor : public ProfileWorld {
protected:
    // The editor in a window of its own over the client's services.
    struct Page {
        Page(TazuClient &client, const std::shared_ptr<FakeDialog> &dialog, int width = 720,
             ProfileStyleTimings timings = ProfileStyleTimings())
            : services(client) {
            view = new ProfileStyleView(services.providers, controller, timings, pickerOf(dialog), &window);
            window.resize(width, 900);
            view->resize(window.size());
            window.show();
            QCoreApplication::processEvents();
        }
        ClientServices services;
        HomeController controller;
        QWidget window;
        ProfileStyleView *view;
    };

    static void click(QWidget &widget) {
        QTest::mouseClick(&widget, Qt::LeftButton, {}, widget.rect().center());
    }
    // The style the server keeps for the account.
    ProfileStyle storedStyle(TazuClient &client) {
        const Response me = http().call(QStringLiteral("GET"), QStringLiteral("/api/me"), std::nullopt,
                                        *client.api().token());
        EXPECT_EQ(me.status, 200);
        return ProfileStyle::tryParse(me.body["user"].value("style", Json())).value_or(ProfileStyle());
    }
    static qint64 arrivalOf(const Json &entry) {
        return entry.value("at", qint64(0)) - entry.value("ms", qint64(0));
    }
};

TEST_F(ProfileStyleEditor, FiveQuickChangesMakeOnePatchAfterTheLast) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    // A wait well above the clicks' spacing, so that a loaded machine cannot let it run out between two of them.
    constexpr int kWait = 1500;
    Page page(alice, std::make_shared<FakeDialog>(), 720, ProfileStyleTimings{std::chrono::milliseconds(kWait)});
    const QList<Swatch *> &swatches = page.view->backgrounds()->swatches();
    const qint64 since = mark();
    qint64 last = 0;
    for (int i = 1; i <= 5; ++i) {
        click(*swatches[i]);
        last = QDateTime::currentMSecsSinceEpoch();
        spinFor(100);
    }
    const auto &preset = BackgroundPicker::presets()[4];
    EXPECT_EQ(page.view->draft().colors, (QList<RgbColour>{preset.top, preset.bottom}));
    ASSERT_TRUE(spinUntil([&] { return !requests(since, QStringLiteral("PATCH"), QStringLiteral("/api/me")).isEmpty(); }));
    spinFor(700);
    const QList<Json> patches = requests(since, QStringLiteral("PATCH"), QStringLiteral("/api/me"));
    ASSERT_EQ(patches.size(), 1);
    // Not before the wait after the last click is over (the clocks of the test and the server tick apart by a
    // few ms).
    EXPECT_GE(arrivalOf(patches.first()), last + kWait - 20);
    EXPECT_EQ(storedStyle(alice), page.view->draft());
}

TEST_F(ProfileStyleEditor, ResetRemovesTheStyleAndHidesItself) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    runSync(alice.setProfileStyle(coloured({0x2B3A55, 0x0E1621})));
    Page page(alice, std::make_shared<FakeDialog>());
    Button &reset = page.view->resetButton();
    ASSERT_TRUE(reset.isVisible());
    EXPECT_TRUE(page.view->backgrounds()->swatches()[1]->isSelected());
    click(reset);
    EXPECT_FALSE(reset.isVisible());
    EXPECT_TRUE(page.view->draft().isEmpty());
    EXPECT_TRUE(page.view->backgrounds()->swatches().first()->isSelected());
    ASSERT_TRUE(spinUntil([&] { return !alice.me()->user.style.has_value(); }));
    EXPECT_TRUE(storedStyle(alice).isEmpty());
}

TEST_F(ProfileStyleEditor, LeavingSoonAfterAChangeStillSendsIt) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    auto page = std::make_unique<Page>(alice, std::make_shared<FakeDialog>());
    click(*page->view->effects()->tiles()[2]);
    const ProfileStyle draft = page->view->draft();
    ASSERT_TRUE(draft.effect.has_value());
    spinFor(100);
    page.reset();
    ASSERT_TRUE(spinUntil([&] { return alice.me()->user.style == std::optional<ProfileStyle>(draft); }));
    EXPECT_EQ(storedStyle(alice), draft);
}

TEST_F(ProfileStyleEditor, OwnColoursMatchingAPresetSelectIt) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    auto dialog = std::make_shared<FakeDialog>();
    dialog->answers = {0xFF3E8E41, 0xFF12391B};
    Page page(alice, dialog);
    const QList<Swatch *> &swatches = page.view->backgrounds()->swatches();
    click(*swatches.last());
    ASSERT_TRUE(spinUntil([&] { return !page.view->draft().colors.isEmpty(); }));
    EXPECT_EQ(page.view->draft().colors, (QList<RgbColour>{0x3E8E41, 0x12391B}));
    // The first dialog starts at the default, the second at the first darkened by 40 %.
    ASSERT_EQ(dialog->asked.size(), 2);
    EXPECT_EQ(dialog->asked[0] & 0xFFFFFF, 0x5CA3DEu);
    EXPECT_EQ(dialog->asked[1], argb::lerp(0xFF3E8E41, argb::kBlack, 0.4));
    // "Лес" is the fourth preset.
    EXPECT_TRUE(swatches[4]->isSelected());
    EXPECT_FALSE(swatches.last()->isSelected());
    EXPECT_EQ(swatches.last()->colors(), Swatch::rainbow());
}

TEST_F(ProfileStyleEditor, CancellingEitherDialogKeepsTheDraft) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    runSync(alice.setProfileStyle(coloured({0x2B3A55, 0x0E1621})));
    auto dialog = std::make_shared<FakeDialog>();
    Page page(alice, dialog);
    const ProfileStyle before = page.view->draft();
    const qint64 since = mark();
    for (const std::deque<std::optional<QRgb>> &answers :
         {std::deque<std::optional<QRgb>>{std::nullopt},
          std::deque<std::optional<QRgb>>{0xFF112233, std::nullopt}}) {
        dialog->answers = answers;
        click(*page.view->backgrounds()->swatches().last());
        spinFor(50);
        EXPECT_EQ(page.view->draft(), before);
    }
    // The own name colour's dialog, cancelled.
    dialog->answers = {std::nullopt};
    click(*page.view->names()->swatches().last());
    spinFor(700);
    EXPECT_EQ(page.view->draft(), before);
    EXPECT_TRUE(requests(since, QStringLiteral("PATCH"), QStringLiteral("/api/me")).isEmpty());
    // The dialogs start at the draft's colours, the name's at the default.
    EXPECT_EQ(dialog->asked, (QList<QRgb>{0xFF2B3A55, 0xFF2B3A55, 0xFF0E1621, 0xFF5CA3DE}));
}

TEST_F(ProfileStyleEditor, ASingleStoredColourShowsOnTheOwnSwatch) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    runSync(alice.setProfileStyle(coloured({0x123456})));
    Page page(alice, std::make_shared<FakeDialog>());
    const QList<Swatch *> &swatches = page.view->backgrounds()->swatches();
    for (qsizetype i = 0; i + 1 < swatches.size(); ++i) {
        EXPECT_FALSE(swatches[i]->isSelected()) << i;
    }
    EXPECT_TRUE(swatches.last()->isSelected());
    EXPECT_EQ(swatches.last()->colors(), QList<QColor>{QColor(0x123456)});
}

TEST_F(ProfileStyleEditor, ThePreviewIsTheOwnCardWithoutButtonsAndFitsNarrowWindows) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    Page page(alice, std::make_shared<FakeDialog>(), 360);
    MiniProfileCard *card = page.view->preview();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->width(), 328);
    EXPECT_TRUE(card->fields().isMe);
    EXPECT_EQ(card->writeButton(), nullptr);
    EXPECT_EQ(card->profileButton(), nullptr);
    page.window.resize(800, 900);
    QCoreApplication::processEvents();
    EXPECT_EQ(page.view->preview()->width(), MiniProfileCard::kPopupWidth);
    // The preview follows the draft at once.
    QTest::mouseClick(page.view->backgrounds()->swatches()[2], Qt::LeftButton, {}, QPoint(21, 21));
    EXPECT_EQ(page.view->preview()->effectiveStyle(), page.view->draft());
}

TEST_F(ProfileStyleEditor, ChangesFromAnotherDeviceShowWhileNoOwnChangeWaits) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    // This page's own change waits long: it stays unsent while the other device acts.
    Page page(alice, std::make_shared<FakeDialog>(), 720, ProfileStyleTimings{std::chrono::minutes(1)});
    const auto elsewhere = [&](Json changes) {
        const Response patched = http().call(QStringLiteral("PATCH"), QStringLiteral("/api/me"), std::move(changes),
                                              *alice.api().token());
        ASSERT_EQ(patched.status, 200);
    };
    const ProfileStyle theirs = coloured({0x2B3A55, 0x0E1621});
    elsewhere(Json{{"displayName", "Алиса Вторая"}, {"style", theirs.toJson()}});
    ASSERT_TRUE(spinUntil([&] { return page.view->draft() == theirs; }));
    EXPECT_TRUE(page.view->backgrounds()->swatches()[1]->isSelected());
    EXPECT_TRUE(page.view->resetButton().isVisible());
    ASSERT_NE(page.view->preview(), nullptr);
    EXPECT_EQ(page.view->preview()->fields().user.displayName, QStringLiteral("Алиса Вторая"));
    EXPECT_EQ(page.view->preview()->effectiveStyle(), theirs);

    click(*page.view->effects()->tiles()[2]);
    const ProfileStyle own = page.view->draft();
    ASSERT_NE(own, theirs);
    const ProfileStyle later = coloured({0x112233});
    elsewhere(Json{{"style", later.toJson()}});
    ASSERT_TRUE(spinUntil([&] { return alice.me()->user.style == later; }));
    EXPECT_EQ(page.view->draft(), own) << "the change not sent yet stays";
}

TEST_F(ProfileStyleEditor, ARefusedSaveTellsWhy) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    Page page(alice, std::make_shared<FakeDialog>(), 720, ProfileStyleTimings{20ms});
    control(QStringLiteral("/control/fail"), Json{{"method", "PATCH"},
                                                  {"path", "/api/me"},
                                                  {"count", 1},
                                                  {"status", 400},
                                                  {"code", "bad_request"},
                                                  {"message", "Оформление отклонено"}});
    click(*page.view->backgrounds()->swatches()[3]);
    ASSERT_TRUE(spinUntil([&] { return !snackOver(*page.view).isEmpty(); }));
    EXPECT_EQ(snackOver(*page.view), QStringLiteral("Оформление не сохранилось: Оформление отклонено"));
    // The draft stays on the page; the server keeps the old style.
    EXPECT_FALSE(page.view->draft().isEmpty());
    EXPECT_TRUE(storedStyle(alice).isEmpty());
}

TEST(ProfileStyleTimingsTest, TheSaveWaitsSixHundredMilliseconds) {
    EXPECT_EQ(ProfileStyleTimings().save, 600ms);
}

// A slow server must not end up with an older draft than the page shows.
TEST_F(ProfileStyleEditor, OneSendAtATimeAndTheNewestDraftLast) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    // Each change goes out at once, and the server holds every save a while:
    // the changes come faster than the saves end.
    Page page(alice, std::make_shared<FakeDialog>(), 720, ProfileStyleTimings{20ms});
    constexpr int kHeld = 400;
    control(QStringLiteral("/control/delay"), Json{{"method", "PATCH"}, {"path", "/api/me"}, {"ms", kHeld}});
    const qint64 since = mark();
    const QList<Swatch *> &swatches = page.view->backgrounds()->swatches();
    for (int i = 1; i <= 5; ++i) {
        click(*swatches[i]);
        spinFor(kHeld * 3 / 4);
    }
    const ProfileStyle last = page.view->draft();
    ASSERT_TRUE(spinUntil([&] { return alice.me()->user.style == std::optional<ProfileStyle>(last); }));
    // A save still on its way would arrive within the hold.
    spinFor(kHeld * 2);
    const QList<Json> patches = requests(since, QStringLiteral("PATCH"), QStringLiteral("/api/me"));
    ASSERT_GE(patches.size(), 3);
    QList<qint64> arrivals;
    for (const Json &entry : patches) {
        arrivals.append(arrivalOf(entry));
    }
    std::sort(arrivals.begin(), arrivals.end());
    for (qsizetype i = 1; i < arrivals.size(); ++i) {
        EXPECT_GE(arrivals[i] - arrivals[i - 1], kHeld) << i;
    }
    EXPECT_EQ(storedStyle(alice), last);
}

} // namespace
} // namespace tazu::test
