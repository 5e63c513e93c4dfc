// A photo as the group's avatar through the crop page, in a program of its
// own without the leak check: LeakSanitizer's tracer now and then crashes at
// the exit of a program that ran the crop page (GCC 12's sanitizer); the
// studio's other picture changes run with the leak check.

#include "ui/groups/studio_world.h"

#include "app/state/chats_model.h"
#include "app/state/groups_model.h"
#include "app/state/tazu_client.h"
#include "app/support/test_files.h"
#include "app/ui/kit/list_row.h"
#include "app/ui/widgets/pictures/avatar_crop_page.h"
#include "app/ui/widgets/pictures/light_text.h"
#include "support/run_sync.h"
#include "support/test_media.h"

#include <QTemporaryDir>
#include <QTest>

namespace tazu::test {
namespace {

using Studio = ::tazu::GroupStudio;

class GroupStudio : public StudioWorld {};

TEST_F(GroupStudio, APhotoAvatarClearsAnEarlierAnimatedOne) {
    const Group g = trio();
    GroupFace face;
    face.avatar = publicPicture(*g.owner, 1);
    face.avatarAnim = publicPicture(*g.owner, 2);
    ASSERT_TRUE(setFace(g, face));
    QTemporaryDir dir;
    const QString photo = dir.filePath(QStringLiteral("photo.png"));
    ASSERT_TRUE(writeFile(photo, encodePicture(patternImage(300, 200, 7), "png")));
    QStringList picks{photo};
    QStringList titles;
    Root root(*g.admin);
    root.app.resize(1000, 800);
    Studio &studio = pushStudio(root, g.chatId, hooksOf(picks, titles));

    QTest::mouseClick(&part<ListRow>(studio, "studioAvatar"), Qt::LeftButton);
    ASSERT_TRUE(chooseRow(root, QStringLiteral("Выбрать фото, GIF или видео")));
    const auto crop = [&] { return root.app.findChild<AvatarCropPage *>(); };
    ASSERT_TRUE(spinUntil([&] { return crop() && crop()->decoded(); }));
    EXPECT_TRUE(studio.locked()) << "picking holds the page";
    QTest::mouseClick(&crop()->doneAction(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return studio.face().avatar != face.avatar && !studio.locked(); }));
    EXPECT_EQ(titles, QStringList{QStringLiteral("Фото, GIF или видео. GIF и видео — до 16 МБ")});
    const GroupFace written = serverFace(*g.owner, g.chatId);
    EXPECT_TRUE(written.avatar);
    EXPECT_EQ(written.avatar, studio.face().avatar);
    EXPECT_FALSE(written.avatarAnim) << "the animated avatar went with the photo";
    EXPECT_FALSE(studio.avatarProgress());
    EXPECT_FALSE(studio.message());
}

} // namespace
} // namespace tazu::test
