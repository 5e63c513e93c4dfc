#pragma once

#include <QCoroTask>
#include <QObject>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

namespace tazu {

class BottomSheet;
class ChatsModel;
class Providers;

// Asks the user for files to send: the desktop's open dialog over `parent`,
// titled and filtered for media or any file. Empty when nothing was picked.
using FilePicker = std::function<QCoro::Task<QStringList>(QWidget &parent, bool media)>;
[[nodiscard]] QCoro::Task<QStringList> pickWithDialog(QWidget &parent, bool media);

// The attach menu's sheet over `host`: "Фото или видео" only when photos
// are allowed, then "Файл" and "Файл напрямую" with its note.
[[nodiscard]] BottomSheet *attachSheet(QWidget &host, bool photosAllowed);

// The composer's attach menu over the page: photos and videos (when
// allowed), files, or a file shared directly from this device.
QCoro::Task<void> showAttachMenu(QWidget &page, Providers &providers, qint64 chatId, bool photosAllowed,
                                 std::optional<qint64> replyTo, FilePicker picker = pickWithDialog);
// Picks files and sends them, as media or as plain files.
QCoro::Task<void> sendPickedFiles(QWidget &page, Providers &providers, qint64 chatId, bool media,
                                  std::optional<qint64> replyTo, FilePicker picker);

// A composer's voice and circle recording. The recorder fills these in;
// until then the session stays idle and the record button shows disabled.
class RecordSession final : public QObject {
    Q_OBJECT

public:
    enum class Phase { idle, starting, recording, locked };
    using Snack = std::function<void(const QString &)>;

    RecordSession(qint64 chatId, ChatsModel &chats, Snack snack, QObject *parent = nullptr)
        : QObject(parent), _chatId(chatId), _chats(chats), _snack(std::move(snack)) {}

    [[nodiscard]] Phase phase() const { return Phase::idle; }
    // A hint the composer's field shows while the session holds one.
    [[nodiscard]] std::optional<QString> hint() const { return std::nullopt; }
    void applyAllows(bool circles, bool voice) {
        _circles = circles;
        _voice = voice;
    }
    [[nodiscard]] bool allowsAny() const { return _circles || _voice; }

signals:
    void changed();

private:
    [[maybe_unused]] qint64 _chatId;
    [[maybe_unused]] ChatsModel &_chats;
    [[maybe_unused]] Snack _snack;
    bool _circles = true;
    bool _voice = true;
};

// The button that starts a recording; shown disabled while recording is idle.
class RecordButton final : public QWidget {
    Q_OBJECT

public:
    explicit RecordButton(RecordSession &session, QWidget *parent = nullptr);
};

// The bar that stands in for the input row while a recording runs.
class RecordingBar final : public QWidget {
    Q_OBJECT

public:
    explicit RecordingBar(RecordSession &session, QWidget *parent = nullptr);
};

} // namespace tazu
