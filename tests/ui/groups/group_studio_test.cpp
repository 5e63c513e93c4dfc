// The group studio in a real window over signed-in clients against the
// stand-in server: the link switch and its QR dialog, face writes, local
// colours and rules, the lock during an upload, and the errors.

#include "studio_world.h"

#include "app/media/media_service.h"
#include "app/state/chats_model.h"
#include "app/state/groups_model.h"
#include "app/state/tazu_client.h"
#include "app/support/test_files.h"
#include "app/ui/groups/group_banner.h"
#include "app/ui/kit/app_bar.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/dialog.h"
#include "app/ui/kit/icon_button.h"
#include "app/ui/kit/list_row.h"
#include "app/ui/kit/slider.h"
#include "app/ui/kit/snack_bar_host.h"
#include "app/ui/kit/switch_row.h"
#include "app/ui/kit/text_area.h"
#include "app/ui/kit/text_label.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/profile/links/link_opening.h"
#include "app/ui/root/home_controller.h"
#include "app/ui/root/home_shell.h"
#include "app/ui/widgets/links/group_link.h"
#include "app/ui/widgets/pictures/upload_overlays.h"
#include "app/ui/widgets/qr_code.h"
#include "app/ui/widgets/swatch.h"
#include "support/run_sync.h"
#include "support/test_media.h"
#include "ui/support/qr_decode.h"
#include "ui/support/screen_checks.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace tazu::test {
namespace {

using Studio = ::tazu::GroupStudio;

// Drives the studio with simulated clicks and compares what the widget holds with what the server
// gives back and which requests were logged after a mark. Where trio() supplies the clients, the
// admin edits, the owner reads the result back, and the third user tries links or fetches uploads;
// the last test instead feeds a chat into a client without a connection. Answers arrive through
// the event loop, so effects of requests are awaited with spinUntil, while the absence of an
// effect is checked after a fixed pause. The fixture shares its name with the tested class, so
// here the plain name means the fixture and Studio means the widget.
class GroupStudio : public StudioWorld {
protected:
    // Gives null while no such dialog exists, which is how the tests know that a closed dialog is
    // really gone and not just hidden.
    static Dialog *qrDialog(Root &root) { return root.app.findChild<Dialog *>(QStringLiteral("groupQrDialog")); }
    // Opens the QR dialog from its row; gives the link it shows, after checking that its code reads the same.
    static QString openQr(Root &root, Studio &studio) {
        QTest::mouseClick(&part<ListRow>(studio, "studioShowQr"), Qt::LeftButton);
        // The checks in this helper are EXPECTs because a fatal ASSERT returns without a value,
        // which a function giving a QString does not allow.
        EXPECT_TRUE(spinUntil([&] { return qrDialog(root) && qrDialog(root)->isVisible(); }));
        const QString link = part<TextLabel>(*qrDialog(root), "groupQrLink").text();
        const std::optional<QrReading> read = readQr(part<QrCode>(*qrDialog(root), "groupQrCode"));
        EXPECT_TRUE(read);
        // After a failed reading the function still goes on, so the optional is tested again and
        // an unread code compares as empty text.
        EXPECT_EQ(read ? read->text : QString(), link);
        return link;
    }
};

TEST_F(GroupStudio, TheLinkSwitchSavesAnUnsavedDescriptionInTheSamePatch) {
    const Group g = trio();
    Root root(*g.admin);
    root.app.resize(1000, 800);
    Studio &studio = openStudio(root, g.chatId);
    EXPECT_FALSE(studio.invite());
    EXPECT_FALSE(part<ListRow>(studio, "studioShowQr").isVisible());
    EXPECT_FALSE(part<ListRow>(studio, "studioRotate").isVisible());
    SwitchRow &byLink = part<SwitchRow>(studio, "studioByLink");
    EXPECT_EQ(byLink.subtitle(), QStringLiteral("Сейчас только по приглашению админа"));

    // The spaces at both ends are there to show later that the description is not trimmed on its
    // way to the server.
    part<TextArea>(studio, "studioAbout").input()->insertPlainText(QStringLiteral(" Клуб по средам "));
    // Taken after the page has opened and the text is typed, so the log from here on holds what
    // the switch causes.
    const qint64 mark = requestMark();
    QTest::mouseClick(&byLink, Qt::LeftButton);
    // The switch writes at once, without the save button. Waiting for the new id means the answer
    // has arrived before the requests are counted.
    ASSERT_TRUE(spinUntil([&] { return studio.invite().has_value(); }));
    const QString patch = QStringLiteral("/api/groups/%1").arg(g.chatId);
    EXPECT_EQ(count(log(mark), QStringLiteral("PATCH"), patch), 1) << "one request carries both";
    // Loaded through the owner's client, so the check rests on the server's record and not on the
    // admin's local state.
    const GroupDto record = runSync(g.owner->groups().load(g.chatId));
    EXPECT_EQ(record.about, QStringLiteral(" Клуб по средам ")) << "sent as typed";
    EXPECT_EQ(record.invite, studio.invite());
    EXPECT_TRUE(byLink.isChecked());
    EXPECT_EQ(byLink.subtitle(), QStringLiteral("Кто откроет ссылку или QR — попадёт в группу"));
    EXPECT_TRUE(part<ListRow>(studio, "studioShowQr").isVisible());
    EXPECT_TRUE(part<ListRow>(studio, "studioRotate").isVisible());
    EXPECT_TRUE(spinUntil([&] { return snackOver(studio) == QStringLiteral("Сохранено"); }));

    // The dialog's link lets the third user in.
    const QString first = groupLink(g.admin->server(), *studio.invite());
    EXPECT_EQ(openQr(root, studio), first);
    QWidget host;
    host.resize(400, 300);
    host.show();
    // The third user has no studio window here, so a bare widget carries the snack bar. The same
    // bar is used for both openings of the link and later shows the refusal of the old one.
    SnackBarHost snacks(host);
    HomeController thirdPages;
    EXPECT_TRUE(runSync(openGroupLink(first, g.third->groups(), snacks, thirdPages, g.third->server())));
    // A true result from opening the link is not enough; the group must also turn up in the third
    // user's own chat list.
    ASSERT_TRUE(waitListed(*g.third, g.chatId));
    // "Копировать ссылку" copies and closes.
    QTest::mouseClick(qrDialog(root)->action(0), Qt::LeftButton);
    // The dialog has to be gone before the next openQr, whose lookup by name could otherwise find
    // this one with the old link.
    ASSERT_TRUE(spinUntil([&] { return qrDialog(root) == nullptr; }));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), first);

    // "Обновить ссылку" gives a new link; the old one stops working.
    QTest::mouseClick(&part<ListRow>(studio, "studioRotate"), Qt::LeftButton);
    // This wait relies on the click having locked the studio before it returns. A lock set later
    // would let the wait pass at once, with the old link still in place.
    ASSERT_TRUE(spinUntil([&] { return !studio.locked(); }));
    const QString second = groupLink(g.admin->server(), studio.invite().value_or(QString()));
    EXPECT_NE(second, first);
    EXPECT_EQ(openQr(root, studio), second);
    QTest::mouseClick(qrDialog(root)->action(1), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return qrDialog(root) == nullptr; }));
    // The third user joined through this link earlier, so the refusal also shows that being in the
    // group does not keep a replaced link working.
    EXPECT_FALSE(runSync(openGroupLink(first, g.third->groups(), snacks, thirdPages, g.third->server())));
    EXPECT_TRUE(spinUntil([&] {
        return snacks.current() && textsOf(*snacks.current()) == QStringLiteral("Ссылка на группу не действует");
    }));

    // Turning it off drops the link and its rows.
    QTest::mouseClick(&byLink, Qt::LeftButton);
    // Both conditions are awaited because the lines below read the switch and the rows, which must
    // be looked at after the write has ended.
    ASSERT_TRUE(spinUntil([&] { return !studio.invite() && !studio.locked(); }));
    EXPECT_FALSE(byLink.isChecked());
    EXPECT_FALSE(part<ListRow>(studio, "studioShowQr").isVisible());
    EXPECT_FALSE(part<ListRow>(studio, "studioRotate").isVisible());
    EXPECT_FALSE(runSync(g.owner->groups().load(g.chatId)).invite);
}

TEST_F(GroupStudio, TheInfoPageOpensItAndBackReturns) {
    const Group g = trio();
    Root root(*g.admin);
    root.app.resize(1000, 800);
    auto *shell = qobject_cast<HomeShell *>(root.app.home());
    ASSERT_TRUE(shell);
    shell->controller().open(GroupInfoPage{g.chatId}, true);
    // The button is looked up afresh on each turn, since the page that owns it may not be built
    // yet when the waiting starts. The studio lookup below works the same way.
    const auto action = [&] { return root.app.findChild<IconButton *>(QStringLiteral("groupStudio")); };
    ASSERT_TRUE(spinUntil([&] { return action() && action()->isVisible(); }));
    QTest::mouseClick(action(), Qt::LeftButton);
    const auto studio = [&] { return root.app.findChild<Studio *>(); };
    ASSERT_TRUE(spinUntil([&] { return studio() && studio()->isVisible(); }));
    EXPECT_EQ(part<GroupBanner>(*studio(), "studioPreview").fields().title, QStringLiteral("Клуб"));
    EXPECT_EQ(part<GroupBanner>(*studio(), "studioPreview").fields().subtitle,
              QStringLiteral("Так группу видят участники"));
    // Raises the bar's back request directly instead of clicking its button. The page list is read
    // straight afterwards without a wait, so the studio has to leave it within this call, with the
    // info page alone remaining.
    studio()->findChild<AppBar *>()->backRequested();
    EXPECT_EQ(shell->controller().pages(), QList<HomePage>{GroupInfoPage{g.chatId}});
}

TEST_F(GroupStudio, TheRemovalRowsWriteTheFaceWithoutThosePictures) {
    const Group g = trio();
    GroupFace face;
    face.bg = {0x336699, 0x993366};
    face.avatar = publicPicture(*g.owner, 1);
    face.avatarAnim = publicPicture(*g.owner, 2);
    face.cover = publicPicture(*g.owner, 3);
    ASSERT_TRUE(setFace(g, face));
    Root root(*g.admin);
    root.app.resize(1000, 800);
    Studio &studio = openStudio(root, g.chatId);
    EXPECT_EQ(studio.face(), face);

    // A colour edited but not saved goes along with the face.
    QTest::mouseClick(&part<Button>(studio, "studioNoColour"), Qt::LeftButton);
    ListRow &removeAvatar = part<ListRow>(studio, "studioRemoveAvatar");
    ASSERT_TRUE(removeAvatar.isVisible());
    QTest::mouseClick(&removeAvatar, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !studio.locked(); }));
    // A nullopt keeps a field and the two trues clear the still and the moving avatar together.
    // With the colours emptied on the next line, the cover is all that is left of the face.
    GroupFace expected = face.copyWith(std::nullopt, std::nullopt, std::nullopt, true, true);
    expected.bg = {};
    EXPECT_EQ(serverFace(*g.owner, g.chatId), expected);
    EXPECT_EQ(studio.face(), expected);
    EXPECT_FALSE(removeAvatar.isVisible());

    ListRow &removeCover = part<ListRow>(studio, "studioRemoveCover");
    ASSERT_TRUE(removeCover.isVisible());
    QTest::mouseClick(&removeCover, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !studio.locked(); }));
    // The colours and both avatars went with the first removal, so the cover was the last part and
    // the face ends empty on both sides.
    EXPECT_TRUE(serverFace(*g.owner, g.chatId).isEmpty());
    EXPECT_TRUE(studio.face().isEmpty());
    EXPECT_FALSE(removeCover.isVisible());
}

TEST_F(GroupStudio, ACoverVideosIdReachesTheFace) {
    const Group g = trio();
    QTemporaryDir dir;
    const QString clip = dir.filePath(QStringLiteral("cover.mp4"));
    makeClip(clip, ClipSpec{});
    // picks supplies the file that the picker would give, and titles is filled through the hooks
    // with the heading of each request. Both are declared before the window so that they outlive
    // the page using them.
    QStringList picks{clip};
    QStringList titles;
    Root root(*g.admin);
    root.app.resize(1000, 800);
    Studio &studio = pushStudio(root, g.chatId, hooksOf(picks, titles));
    // A tap on the preview's cover; nothing to remove yet, so the picker opens at once.
    QTest::mouseClick(&part<GroupBanner>(studio, "studioPreview").coverArea(), Qt::LeftButton);
    // Being unlocked alone would not do, as the studio is also unlocked before the upload begins;
    // the cover shows that the write went through.
    ASSERT_TRUE(spinUntil([&] { return studio.face().cover.has_value() && !studio.locked(); }));
    EXPECT_EQ(titles, QStringList{QStringLiteral("Фон группы. GIF и видео — до 16 МБ")});
    const GroupFace written = serverFace(*g.owner, g.chatId);
    ASSERT_EQ(written.cover, studio.face().cover);
    // Fetched by a client other than the one that uploaded, so the bytes come by way of the
    // server. Equality with the file rules out any re-encoding.
    EXPECT_EQ(runSync(g.third->media().fetchPublic(*written.cover)), readFile(clip)) << "uploaded unchanged";
    EXPECT_FALSE(studio.coverProgress());
}

TEST_F(GroupStudio, WhileAnAvatarUploadIsHeldOnlyTheDescriptionAndTheQrRowWork) {
    const Group g = trio();
    runSync(g.owner->groups().configure(g.chatId, Json{{"invite", true}}));
    // The owner's change must reach the admin's client before the studio opens, so that the page
    // starts with the rows for the QR code and the new link.
    ASSERT_TRUE(spinUntil([&] { return g.admin->chats().byId(g.chatId)->invite.has_value(); }));
    QTemporaryDir dir;
    const QString gif = dir.filePath(QStringLiteral("moving.gif"));
    // Bytes after the GIF's end are ignored by readers; they make the upload long enough to report often.
    ASSERT_TRUE(writeFile(gif, makeGif(QSize(64, 64)) + QByteArray(4'000'000, '\0')));
    QStringList picks{gif};
    QStringList titles;
    Root root(*g.admin);
    root.app.resize(1000, 900);
    Studio &studio = pushStudio(root, g.chatId, hooksOf(picks, titles));
    GroupBanner &banner = part<GroupBanner>(studio, "studioPreview");
    // Holds one upload request for 1.5 seconds, which keeps the studio locked while the checks
    // below run. The GIF ends up as two pictures, a still and a moving one, and the count of 1
    // limits the delay to a single request.
    control(QStringLiteral("/control/delay"), Json{{"method", "POST"}, {"path", "/api/media"}, {"ms", 1500}, {"count", 1}});

    // Every change of the overlay's percentage, as drawn.
    QStringList seen;
    QTimer recorder;
    // An interval of zero fires on each pass of the event loop, so the overlay is sampled between
    // progress reports and short-lived percentages are less likely to be missed.
    recorder.setInterval(0);
    QObject::connect(&recorder, &QTimer::timeout, [&] {
        if (AvatarUploadScrim *scrim = banner.avatarProgress()) {
            for (const DrawnText &t : recordTexts(*scrim)) {
                // Texts without a percent sign are passed over and a repeat of the last value is
                // dropped, which leaves the list with changes only.
                if (t.text.endsWith(u'%') && (seen.isEmpty() || seen.last() != t.text)) {
                    seen.append(t.text);
                }
            }
        }
    });
    recorder.start();
    QTest::mouseClick(&part<ListRow>(studio, "studioAvatar"), Qt::LeftButton);
    // Progress can be present yet negative, so a value of 0 or more is awaited before the lock is
    // examined.
    ASSERT_TRUE(spinUntil([&] { return studio.avatarProgress() && *studio.avatarProgress() >= 0; }));

    EXPECT_TRUE(studio.locked());
    for (const char *name : {"studioSave", "studioAvatar", "studioCover", "studioAdminsOnly", "studioPhotos",
                             "studioStickers", "studioCircles", "studioVoice", "studioByLink", "studioRotate"}) {
        // isEnabled() is also false when a parent is disabled, so these controls may be locked
        // singly or as a group. The description and the QR row checked next must therefore sit
        // outside any disabled parent.
        EXPECT_FALSE(part<QWidget>(studio, name).isEnabled()) << name;
    }
    EXPECT_TRUE(part<TextArea>(studio, "studioAbout").isEnabled());
    EXPECT_TRUE(part<ListRow>(studio, "studioShowQr").isEnabled());
    // The cover area and the swatch are not in the list above; they are judged by what a tap does.
    // The pause after the clicks gives a picker or a dialog time to appear if one were coming.
    QTest::mouseClick(&banner.coverArea(), Qt::LeftButton);
    QTest::mouseClick(&part<Swatch>(studio, "studioSwatch0"), Qt::LeftButton);
    spinFor(100);
    // The single title comes from the avatar's own picker.
    EXPECT_EQ(titles.size(), 1) << "the cover's tap asked for nothing";
    EXPECT_FALSE(studio.coverProgress());
    EXPECT_EQ(root.app.findChild<Dialog *>(), nullptr) << "a swatch's tap does nothing";

    // The longer limit leaves room for the held request and for the padded file of about 4 MB.
    ASSERT_TRUE(spinUntil([&] { return !studio.locked(); }, 30000));
    recorder.stop();
    const GroupFace written = serverFace(*g.owner, g.chatId);
    EXPECT_TRUE(written.avatar);
    EXPECT_TRUE(written.avatarAnim);
    EXPECT_EQ(written, studio.face());
    // At least three values are needed for the loop below to compare anything: with three, it runs
    // once, for i = 1.
    ASSERT_GE(seen.size(), 3) << seen.join(u' ').toStdString();
    EXPECT_EQ(seen.last(), QStringLiteral("100%"));
    // Neighbouring percentages must differ by 2 or more, except for the last pair, because the end
    // is taken after a step of any size. For 0%, 3%, 99%, 100% it checks 3 - 0 and 99 - 3 and
    // leaves out 100 - 99. chopped(1) removes the percent sign before the conversion.
    for (qsizetype i = 1; i + 1 < seen.size(); ++i) {
        EXPECT_GE(seen[i].chopped(1).toInt() - seen[i - 1].chopped(1).toInt(), 2) << seen.join(u' ').toStdString();
    }
}

TEST_F(GroupStudio, NoColourEmptiesTheColoursOnlyLocallyUntilSaved) {
    const Group g = trio();
    GroupFace face;
    face.bg = {0x336699};
    ASSERT_TRUE(setFace(g, face));
    Root root(*g.admin);
    root.app.resize(1000, 800);
    Studio &studio = openStudio(root, g.chatId);
    Button &noColour = part<Button>(studio, "studioNoColour");
    ASSERT_TRUE(noColour.isVisible());
    const qint64 mark = requestMark();
    QTest::mouseClick(&noColour, Qt::LeftButton);
    // Read without a wait, since a local edit has taken effect by the time the click returns.
    EXPECT_TRUE(studio.face().bg.isEmpty());
    EXPECT_FALSE(noColour.isVisible()) << "nothing left to empty";
    // Time for a request to go out if the edit caused one; without the pause a count of zero would
    // prove little.
    spinFor(100);
    EXPECT_EQ(count(log(mark), QStringLiteral("PATCH"), QStringLiteral("/api/groups/%1").arg(g.chatId)), 0);
    EXPECT_EQ(serverFace(*g.owner, g.chatId), face);

    QTest::mouseClick(&part<Button>(studio, "studioSave"), Qt::LeftButton);
    // The face had a colour and no pictures, so saving it without colours leaves the server with
    // an empty face.
    ASSERT_TRUE(spinUntil([&] { return serverFace(*g.owner, g.chatId).isEmpty(); }));
}

TEST_F(GroupStudio, TheSecondSwatchWithoutColoursGivesTheFirstColour) {
    const Group g = trio();
    Root root(*g.admin);
    root.app.resize(1000, 800);
    Studio &studio = openStudio(root, g.chatId);
    const auto dialog = [&] { return root.app.findChild<Dialog *>(); };
    const qint64 mark = requestMark();
    QTest::mouseClick(&part<Swatch>(studio, "studioSwatch1"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return dialog() && dialog()->isVisible(); }));
    // Accepted with nothing moved, so the colour received is the one the dialog started from, here
    // the theme's primary.
    QTest::mouseClick(dialog()->action(1), Qt::LeftButton);
    // The theme's colour also carries alpha in its top byte; the mask leaves the 24 bits that a
    // face stores.
    const RgbColour primary = ThemeManager::of(&studio).scheme.primary & 0xFFFFFF;
    ASSERT_TRUE(spinUntil([&] { return studio.face().bg == QList<RgbColour>{primary}; }));
    EXPECT_EQ(part<Swatch>(studio, "studioSwatch0").colors(), QList<QColor>{QColor::fromRgb(primary)});
    // The tap was on the second swatch, but a lone colour belongs to the first place, so the
    // second still shows the rainbow of an unset colour.
    EXPECT_EQ(part<Swatch>(studio, "studioSwatch1").colors(), Swatch::rainbow());
    EXPECT_TRUE(part<Button>(studio, "studioNoColour").isVisible());

    // The first swatch starts from its colour and takes the new one in its place.
    ASSERT_TRUE(spinUntil([&] { return dialog() == nullptr; }));
    QTest::mouseClick(&part<Swatch>(studio, "studioSwatch0"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return dialog() && dialog()->isVisible(); }));
    Slider *hue = dialog()->findChildren<Slider *>().at(0);
    // hsvHueF() runs from 0 to 1 and the slider in degrees, so a hue of 0.5 would stand at 180.
    EXPECT_NEAR(hue->value(), QColor::fromRgb(primary).hsvHueF() * 360, 0.5);
    QTest::keyClick(hue, Qt::Key_PageUp);
    QTest::mouseClick(dialog()->action(1), Qt::LeftButton);
    // The size is checked with the value: a colour added instead of replaced would make two.
    ASSERT_TRUE(spinUntil([&] { return studio.face().bg.size() == 1 && studio.face().bg[0] != primary; }));
    EXPECT_EQ(studio.face().bg[0] & ~0xFFFFFFu, 0u) << "24 bits are kept";
    spinFor(100);
    EXPECT_EQ(count(log(mark), QStringLiteral("PATCH"), QStringLiteral("/api/groups/%1").arg(g.chatId)), 0)
        << "local until saved";
}

TEST_F(GroupStudio, APolicySwitchChangesOnlyTheLocalRulesUntilSaved) {
    const Group g = trio();
    Root root(*g.admin);
    root.app.resize(1000, 800);
    Studio &studio = openStudio(root, g.chatId);
    const qint64 mark = requestMark();
    QTest::mouseClick(&part<SwitchRow>(studio, "studioStickers"), Qt::LeftButton);
    QTest::mouseClick(&part<SwitchRow>(studio, "studioAdminsOnly"), Qt::LeftButton);
    // The rules are compared as a whole, so a click that also changed another rule would fail
    // here.
    const GroupPolicy edited = GroupPolicy::defaults().copyWith(QStringLiteral("admins"), std::nullopt, false);
    EXPECT_EQ(studio.policy(), edited);
    spinFor(100);
    EXPECT_EQ(count(log(mark), QStringLiteral("PATCH"), QStringLiteral("/api/groups/%1").arg(g.chatId)), 0);
    EXPECT_TRUE(runSync(g.owner->groups().load(g.chatId)).policy.isDefault());

    // A change of the chat meanwhile reaches only the preview's title.
    runSync(g.owner->groups().configure(g.chatId, Json{{"title", "Клуб по средам"}, {"about", "Другое"}}));
    GroupBanner &banner = part<GroupBanner>(studio, "studioPreview");
    // The new title and description were sent in one request, so once the title has arrived the
    // description has had its chance to leak into the page. The checks below then show that the
    // edited fields were left alone.
    ASSERT_TRUE(spinUntil([&] { return banner.fields().title == QStringLiteral("Клуб по средам"); }));
    EXPECT_EQ(banner.fields().about, QString());
    EXPECT_EQ(part<TextArea>(studio, "studioAbout").text(), QString());
    EXPECT_EQ(studio.policy(), edited);

    QTest::mouseClick(&part<Button>(studio, "studioSave"), Qt::LeftButton);
    // Asks the server again on each turn, as the saved rules are the proof and not the studio's
    // own copy of them.
    ASSERT_TRUE(spinUntil([&] { return !runSync(g.owner->groups().load(g.chatId)).policy.isDefault(); }));
    EXPECT_EQ(runSync(g.owner->groups().load(g.chatId)).policy, studio.policy());
    ASSERT_TRUE(spinUntil([&] { return snackOver(studio) == QStringLiteral("Сохранено"); }));
}

TEST_F(GroupStudio, ARefusedSaveShowsTheServersMessage) {
    const Group g = trio();
    Root root(*g.admin);
    root.app.resize(1000, 800);
    Studio &studio = openStudio(root, g.chatId);
    // Refuses one matching PATCH; the star stands in for the chat's id. The text given here has to
    // appear in the snack bar word for word.
    control(QStringLiteral("/control/fail"),
            Json{{"method", "PATCH"}, {"path", "/api/groups/*"}, {"count", 1}, {"status", 400}, {"code", "bad_request"},
                 {"message", "Описание — не длиннее 256 знаков"}});
    QTest::mouseClick(&part<Button>(studio, "studioSave"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return snackOver(studio) == QStringLiteral("Описание — не длиннее 256 знаков"); }));
    EXPECT_FALSE(studio.locked()) << "usable again at once";
    EXPECT_FALSE(studio.message()) << "a full save reports in the snack bar only";
}

TEST_F(GroupStudio, AnErrorLineClearsAfterItsTimeAndASecondErrorRestartsIt) {
    const Group g = trio();
    GroupFace face;
    face.cover = publicPicture(*g.owner);
    ASSERT_TRUE(setFace(g, face));
    // The studio is built directly because its timings are a constructor argument. The services
    // and the page controller are declared first, so they are destroyed after the studio that uses
    // them.
    ClientServices services(*g.admin);
    HomeController pages;
    constexpr int kShown = 600;
    Studio studio(services.providers, pages, g.chatId, Studio::Timings{std::chrono::milliseconds(kShown)});
    studio.resize(800, 900);
    studio.show();
    // The count of 2 covers both clicks below. A refused removal leaves the cover in place, so the
    // same row can be clicked again.
    control(QStringLiteral("/control/fail"),
            Json{{"method", "PATCH"}, {"path", "/api/groups/*"}, {"count", 2}, {"status", 403}, {"code", "forbidden"},
                 {"message", "Недостаточно прав в группе"}});
    ListRow &removeCover = part<ListRow>(studio, "studioRemoveCover");
    QTest::mouseClick(&removeCover, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return studio.message().has_value(); }));
    EXPECT_EQ(*studio.message(), QStringLiteral("Недостаточно прав в группе"));
    EXPECT_FALSE(studio.locked());
    // Half of the time, 300 ms, is used up before the second error. A timer that was not restarted
    // would clear the line about 300 ms after the clock starts, well short of the 540 ms (600 * 9
    // / 10) asked for below.
    spinFor(kShown / 2);
    // The second error within the time starts it again.
    QElapsedTimer clock;
    clock.start();
    // The clock is already running at the click, so the time measured includes the request and
    // cannot come out shorter than the life of the second error.
    QTest::mouseClick(&removeCover, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !studio.locked(); }));
    ASSERT_TRUE(studio.message().has_value());
    ASSERT_TRUE(spinUntil([&] { return !studio.message().has_value(); }, 5000));
    // A coarse timer may fire up to 5 % early.
    EXPECT_GE(clock.elapsed(), kShown * 9 / 10) << "counted from the second error";
    EXPECT_EQ(serverFace(*g.owner, g.chatId), face);
}

TEST_F(GroupStudio, WithoutAConnectionASaveAndAFaceWriteSayWhatFailed) {
    TazuClient &offline = open(slot());
    ChatDto chat;
    chat.id = 77;
    chat.kind = QStringLiteral("group");
    chat.title = QStringLiteral("Клуб");
    chat.myRole = QStringLiteral("owner");
    // Gives the page a cover to remove, which the second half of the test needs.
    chat.face.cover = QStringLiteral("00112233445566778899aabbccddeeff");
    // With no server to list the group, the chat is put straight into the client's model, where
    // the studio finds it by its id.
    offline.chats().onChat(chat);
    ClientServices services(offline);
    HomeController pages;
    Studio studio(services.providers, pages, chat.id);
    studio.resize(800, 900);
    studio.show();
    QTest::mouseClick(&part<Button>(studio, "studioSave"), Qt::LeftButton);
    // A full save reports in the snack bar and adds the reason, while the removal below puts a
    // short line on the page itself. The two paths are checked one after the other on the same
    // studio.
    ASSERT_TRUE(spinUntil([&] { return snackOver(studio) == QStringLiteral("Не получилось: Нет соединения с сервером"); }));
    QTest::mouseClick(&part<ListRow>(studio, "studioRemoveCover"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return studio.message() == QStringLiteral("Не сохранилось"); }));
    EXPECT_EQ(studio.face(), chat.face) << "the local face stays until a write succeeds";
}

} // namespace
} // namespace tazu::test
