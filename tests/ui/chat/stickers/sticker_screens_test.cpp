// Checks the committed screenshots of the stickers
// (docs/screens/sticker-panel-*.png, sticker-sheet-*.png and
// sticker-editor-*.png, written by this test under Xvfb when
// TAZU_WRITE_SCREENS is set): the panel with a few stickers under the
// "new" cell, the sheet of a sticker not yet in the collection, and the
// editor with a caption.
//
// Exempt, because their colours are fixed: the checkerboard, the white
// outline and the outlined caption of the editor's frame (drawn as shapes,
// not as text), the white texts, the texts in the theme's primary colour
// (the editor's "Готово") and the caption field's label in the kit's fixed
// field colours.

#include "sticker_world.h"
#include "ui/home/home_screens.h"

#include <QBuffer>

#include "app/state/stickers_model.h"
#include "app/ui/chat/stickers/sticker_editor_page.h"
#include "app/ui/chat/stickers/sticker_image.h"
#include "app/ui/chat/stickers/sticker_panel.h"
#include "app/ui/chat/stickers/sticker_sheet.h"
#include "app/ui/kit/bottom_sheet.h"
#include "app/ui/kit/text_field.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/root/navigator.h"
#include "support/run_sync.h"
#include "util/detached.h"

#include <QPainter>
#include <QTest>

namespace tazu::test {
namespace {

constexpr QSize kNarrow{420, 700};

// A sticker picture: a coloured disc with a darker ring on transparency.
QByteArray discPng(QRgb colour) {
    QImage image(512, 512, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(colour).darker(150), 24));
    painter.setBrush(QColor(colour));
    painter.drawEllipse(QRectF(40, 40, 432, 432));
    painter.end();
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

// Where the panel stands in a chat: a strip at the bottom of the window.
class PanelHost final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter(this).fillRect(rect(), QColor::fromRgba(ThemeManager::of(this).scheme.surfaceContainerLow));
    }
};

class StickerScreens : public ChatsWorld, public ::testing::WithParamInterface<Mode> {
protected:
    void SetUp() override {
        ChatsWorld::SetUp();
        client = &ready(slot(), QStringLiteral("alice"));
        client->setThemeMode(GetParam() == Mode::light ? ThemeMode::light : ThemeMode::dark);
        root = std::make_unique<Root>(*client);
        root->app.resize(kNarrow);
        QTest::mouseMove(&root->app, QPoint(5, 5));
        ASSERT_TRUE(spinUntil([&] { return client->stickers().loaded(); }));
    }
    void TearDown() override {
        root.reset();
        ChatsWorld::TearDown();
    }

    void shoot(const char *name, QList<QRgb> fixed = {}) {
        spinFor(500);
        const QImage now = root->app.grab().toImage();
        checkScreen(now, screenPath(name, GetParam()));
        fixed.append(ThemeManager::of(&root->app).scheme.primary);
        expectReadable(root->app, now, fixed);
    }

    // Every sticker image inside `widget` shows its picture.
    static bool allShown(QWidget &widget) {
        const QList<StickerImage *> images = widget.findChildren<StickerImage *>();
        return !images.isEmpty() && std::all_of(images.begin(), images.end(), [](const StickerImage *i) {
            return i->state() == StickerImage::State::shown;
        });
    }

    TazuClient *client = nullptr;
    std::unique_ptr<Root> root;
};

TEST_P(StickerScreens, PanelSheetAndEditor) {
    for (const QRgb colour : {0xFFE53935u, 0xFFFDD835u, 0xFF43A047u, 0xFF1E88E5u, 0xFF8E24AAu}) {
        (void)runSync(client->stickers().create(discPng(colour)));
    }
    auto *host = new PanelHost(root->app.home());
    host->setGeometry(0, kNarrow.height() - 300, kNarrow.width(), 300);
    auto *panel = new StickerPanel(root->providers, [](const MediaRef &) {}, pickerOf(std::nullopt), host);
    panel->setGeometry(8, 8, kNarrow.width() - 16, 284);
    host->show();
    host->raise();
    ASSERT_TRUE(spinUntil([&] { return panel->cells().size() == 6 && allShown(*panel); }));
    shoot("sticker-panel", {ThemeManager::of(&root->app).colors.muted});
    delete host;

    const MediaRef media = runSync(client->stickers().create(discPng(0xFFFB8C00u))).media;
    runSync(client->stickers().remove(media.id));
    startDetached(showStickerSheet(*root->app.home(), root->providers, media), QStringLiteral("test"));
    const auto sheet = [&] { return root->app.findChild<BottomSheet *>(QStringLiteral("stickerSheet")); };
    ASSERT_TRUE(spinUntil([&] { return sheet() && allShown(*sheet()); }));
    shoot("sticker-sheet");
    sheet()->dismiss();
    ASSERT_TRUE(spinUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return sheet() == nullptr;
    }));

    QImage picture(640, 480, QImage::Format_RGB32);
    QPainter painter(&picture);
    QLinearGradient sky(0, 0, 0, 480);
    sky.setColorAt(0, QColor(0x4F, 0xC3, 0xF7));
    sky.setColorAt(1, QColor(0x01, 0x57, 0x9B));
    painter.fillRect(picture.rect(), sky);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xFF, 0xD5, 0x4F));
    painter.drawEllipse(QRectF(360, 80, 160, 160));
    painter.setBrush(QColor(0x33, 0x69, 0x1E));
    painter.drawRect(QRectF(0, 360, 640, 120));
    painter.end();
    auto *editor = new StickerEditorPage(picture);
    root->app.navigator().push(editor);
    editor->caption().setText(QStringLiteral("Привет!"));
    QTest::mouseMove(&root->app, QPoint(5, kNarrow.height() - 5));
    shoot("sticker-editor", {ThemeManager::of(&root->app).scheme.onSurfaceVariant});
}

INSTANTIATE_TEST_SUITE_P(Themes, StickerScreens, ::testing::Values(Mode::light, Mode::dark),
                         [](const auto &info) { return info.param == Mode::light ? "light" : "dark"; });

} // namespace
} // namespace tazu::test
