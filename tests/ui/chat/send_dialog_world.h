#pragma once

#include "app/data/media_format.h"
#include "app/support/client_world.h"
#include "app/ui/chat/composer/send_caption_dialog.h"
#include "app/ui/chat/composer/send_plan.h"
#include "app/ui/kit/button.h"
#include "support/run_sync.h"
#include "support/test_media.h"
#include "ui/kit/kit_fixture.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>

namespace tazu::test {

// A themed window to show send dialogs over, its own temporary folder for
// the videos' working copies, and items made from real pictures and clips.
class SendDialogWorld : public KitFixture {
protected:
    SendDialogWorld() {
        _oldTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(_tmp.path()));
        window.resize(800, 720);
    }
    ~SendDialogWorld() override {
        // Closing cancels the video work; its programs and coroutines end on the event loop.
        if (dialog) {
            dialog->dismiss();
        }
        EXPECT_TRUE(spinUntil([this] {
            return !dialog && leftovers().isEmpty() && childPids(QStringLiteral("sleep")).isEmpty() &&
                   childPids(QStringLiteral("ffmpeg")).isEmpty() && childPids(QStringLiteral("ffprobe")).isEmpty();
        }));
        spinFor(50);
        qputenv("TMPDIR", _oldTmp);
    }

    // The working copies the videos left behind.
    [[nodiscard]] QStringList leftovers() const {
        return QDir(_tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    [[nodiscard]] static Outgoing photo(const QString &name, quint32 seed = 1) {
        const QByteArray png = encodePicture(patternImage(400, 300, seed), "png");
        return runSync(classify({IncomingFile{name, png, std::nullopt, png.size()}}, true, false)).first();
    }
    [[nodiscard]] static Outgoing file(const QString &name, const QByteArray &bytes) {
        Outgoing item;
        item.kind = QStringLiteral("file");
        item.name = name;
        item.mime = mimeForName(name);
        item.bytes = bytes;
        item.size = bytes.size();
        return item;
    }
    // A clip made by ffmpeg, loaded as the dialog gets it.
    [[nodiscard]] Outgoing video(const QString &name, const ClipSpec &spec) {
        const QString path = _clips.filePath(name);
        makeClip(path, spec);
        QFile source(path);
        EXPECT_TRUE(source.open(QIODevice::ReadOnly));
        Outgoing item = file(name, source.readAll());
        item.kind = QStringLiteral("video");
        item.path = path;
        return item;
    }

    SendCaptionDialog &show(QList<Outgoing> items) {
        dialog = new SendCaptionDialog(&window, std::move(items), QString(), answer);
        dialog->present();
        QApplication::processEvents();
        return *dialog;
    }
    [[nodiscard]] bool settled() const { return dialog && !dialog->probing() && !dialog->preparing(); }

    std::shared_ptr<std::optional<SendAnswer>> answer = std::make_shared<std::optional<SendAnswer>>();
    QPointer<SendCaptionDialog> dialog;

private:
    QTemporaryDir _tmp;
    QTemporaryDir _clips;
    QByteArray _oldTmp;
};

} // namespace tazu::test
