/*
 * Declares a modal dialog that shows a fixed list of outgoing items and collects one caption plus
 * the prepared videos. The result leaves through a shared slot, so the caller can still read it
 * after the dialog object is gone. Video work runs in static coroutines that hold only a guarded
 * pointer to the dialog, and the answer ties each prepared video to its item by list position.
 */
#pragma once

#include "app/media/video_compression.h"
#include "app/ui/chat/composer/send_plan.h"
#include "app/ui/kit/modal_layer.h"

#include <QHash>
#include <QList>

#include <map>
#include <memory>
#include <optional>

class QPlainTextEdit;
class QScrollArea;
class QVBoxLayout;

namespace tazu {

class Button;
class DropDown;
class LinearProgress;
class TextLabel;

// What will be sent, one caption for the batch, a quality per video with its
// preparation, and the items too large to send. Confirming writes the answer
// into the shared slot before the layer closes; closing any way cancels the
// video work and removes its files.
class SendCaptionDialog final : public ModalLayer {
    Q_OBJECT

public:
    using Answer = std::shared_ptr<std::optional<SendAnswer>>;

    SendCaptionDialog(QWidget *host, QList<Outgoing> items, QString initialCaption, Answer answer);
    // Defined out of line because Row is only declared here, and destroying the row map needs the
    // complete type.
    ~SendCaptionDialog() override;

    // What tests look at.
    [[nodiscard]] QString title() const;
    // These accessors dereference pointers that start out null, so they are valid only once the
    // widgets exist.
    [[nodiscard]] Button &mainButton() const { return *_main; }
    [[nodiscard]] Button &cancelButton() const { return *_cancel; }
    [[nodiscard]] QPlainTextEdit &caption() const { return *_caption; }
    [[nodiscard]] int stripPhotos() const;
    [[nodiscard]] int rows() const { return static_cast<int>(_rows.size()); }
    [[nodiscard]] DropDown *qualityBox(int index) const;
    [[nodiscard]] QString sizeLine(int index) const;
    [[nodiscard]] QString errorLine(int index) const;
    [[nodiscard]] QStringList notices() const;
    [[nodiscard]] bool albumHintShown() const;
    [[nodiscard]] bool probing() const { return _probing; }
    [[nodiscard]] bool preparing() const { return _preparing; }
    [[nodiscard]] LinearProgress &progressBar() const { return *_progressBar; }
    [[nodiscard]] QString progressText() const;

    // The size the item goes out with, and which items are too large.
    [[nodiscard]] qint64 _sendSize(int index) const;
    [[nodiscard]] bool _needsVideo() const;
    [[nodiscard]] QList<int> _oversized() const;

protected:
    [[nodiscard]] QRect _panelRect(double t) const override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    struct Row;
    class Lines;

    void _build(const QString &initialCaption);
    void _refresh();
    [[nodiscard]] VideoQuality _quality(int index) const;
    [[nodiscard]] QString _videoLine(int index) const;
    void _choose(int index, VideoQuality quality);
    [[nodiscard]] bool _enterSends(const QKeyEvent &event) const;
    void _send();
    void _dispose();
    [[nodiscard]] bool _closed() const { return isFinished(); }

    // Static with a QPointer instead of a member: the dialog may be deleted while the coroutine is
    // suspended, and the pointer then reads null where a captured this would dangle. Test it again
    // after every wait before touching members.
    static QCoro::Task<void> _probeVideos(QPointer<SendCaptionDialog> self);
    static QCoro::Task<void> _prepareVideos(QPointer<SendCaptionDialog> self);
    // Parameters are taken by value so that the coroutine frame owns them across suspension.
    static QCoro::Task<std::unique_ptr<VideoCompression>> _openVideo(Outgoing item, VideoCompression::Cancellation c);

    // Const, so an index used as a key stays valid for the dialog's whole life.
    const QList<Outgoing> _items;
    Answer _answer;
    // A std::map because the values are move-only, while a shared QHash has to copy its values
    // when it detaches.
    std::map<int, std::unique_ptr<VideoCompression>> _compressions;
    QHash<int, VideoQuality> _qualities;
    // Has the type of SendAnswer::videos, which sendCalls looks up by position in the item list.
    QHash<int, PreparedVideo> _prepared;
    QHash<int, QString> _errors;
    VideoCompression::Cancellation _cancellation;
    bool _probing = false;
    bool _preparing = false;
    bool _sent = false;
    double _progress = 0;
    std::optional<QString> _currentName;

    TextLabel *_title = nullptr;
    QWidget *_strip = nullptr;
    std::map<int, std::unique_ptr<Row>> _rows;
    QWidget *_progressBox = nullptr;
    LinearProgress *_progressBar = nullptr;
    Lines *_progressLabel = nullptr;
    QVBoxLayout *_noticeBox = nullptr;
    QList<TextLabel *> _notices;
    TextLabel *_albumHint = nullptr;
    QPlainTextEdit *_caption = nullptr;
    QScrollArea *_scroll = nullptr;
    Button *_cancel = nullptr;
    Button *_main = nullptr;
};

} // namespace tazu
