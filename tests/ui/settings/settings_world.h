#pragma once

#include "app/state/chats/chats_world.h"
#include "fixtures/client_services.h"
#include "fixtures/queued_picker.h"
#include "fixtures/recording_tones.h"
#include "support/run_sync.h"
#include "ui/support/screen_checks.h"

#include "app/look/media_store_files.h"
#include "app/ui/kit/animation.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/dialog.h"
#include "app/ui/kit/snack_bar_host.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/settings/own_sound.h"

#include <QDir>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>
#include <vector>

namespace tazu::test {

// Clients on the stand-in, the services start-up makes around them, and a
// themed window that hosts the sections under test.
class SettingsWorld : public ChatsWorld {
protected:
    void SetUp() override {
        ChatsWorld::SetUp();
        Animation::setReducedMotion(true);
        theme = std::make_unique<ThemeManager>([]() -> QCoro::Task<std::optional<bool>> { co_return std::nullopt; });
        window = std::make_unique<QWidget>();
        column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        column->setAlignment(Qt::AlignTop);
        theme->attach(*window);
        window->resize(480, 900);
        window->show();
    }
    void TearDown() override {
        window.reset();
        services.clear();
        theme.reset();
        Animation::setReducedMotion(false);
        ChatsWorld::TearDown();
    }

    // The services around `client`, made once per client; the notifier's
    // sounds go to `notifierPlays`.
    Providers &providersOf(TazuClient &client) {
        services.push_back(std::make_unique<ClientServices>(client, RtcEngineOptions(), TransferOptions(),
                                                            std::make_unique<QuietEffects>(),
                                                            RecordingTones::maker(notifierPlays)));
        return services.back()->providers;
    }
    // Recording players and the queued picks.
    SoundHooks hooks() { return {RecordingTones::maker(plays), queuedTitledPicker(picks, titles)}; }

    // The dialog over the window once it shows; null when none came.
    [[nodiscard]] Dialog *shownDialog() const {
        Dialog *dialog = nullptr;
        (void)spinUntil([&] {
            dialog = window->findChild<Dialog *>();
            return dialog && dialog->isVisible() && !dialog->isFinished();
        }, 5000);
        return dialog && !dialog->isFinished() ? dialog : nullptr;
    }
    // Presses a button of the dialog and waits until it has gone.
    static bool answer(Dialog *dialog, int action) {
        QPointer<Dialog> alive(dialog);
        dialog->action(action)->click();
        return spinUntil([&] { return !alive; });
    }
    // The text of the snack bar over the window, or "" when none shows.
    [[nodiscard]] QString snackText() const { return test::snackText(*window); }
    // The files of the user's media store.
    [[nodiscard]] static QStringList storedFiles() {
        return QDir(media_store::directoryPath()).entryList(QDir::Files, QDir::Name);
    }
    // A file of `size` bytes in the test's folder.
    [[nodiscard]] QString soundFile(const QString &name, qint64 size) {
        const QString path = _dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, 'a'));
        return path;
    }

    std::unique_ptr<ThemeManager> theme;
    std::unique_ptr<QWidget> window;
    QVBoxLayout *column = nullptr;
    std::vector<std::unique_ptr<ClientServices>> services;
    QList<TonePlay> plays;
    QList<TonePlay> notifierPlays;
    QStringList picks;
    QStringList titles;
};

} // namespace tazu::test
