#pragma once

#include "util/completer.h"

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QWidget>

#include <optional>

namespace tazu {

class AppBar;
class Button;
class SegmentedButton;
class Spinner;
class StickerFrame;
class SwitchRow;
class TextField;

// A full-window page that turns a picture into a 512 × 512 PNG sticker: the
// picture moved and zoomed inside a rounded square or a circle, with an
// optional white outline and caption. It answers the PNG when the user is
// done, or nothing when the page is left any other way; it stores nothing.
class StickerEditorPage final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kRenderPixels = 512;
    // Zoom goes up to 8 on a 512 px render: a smaller source would blur.
    static constexpr int kPictureBound = 4096;
    static constexpr int kCaptionMax = 40;

    // Decodes the picture the user chose, bounded to kPictureBound, off the
    // event loop; a file that is no picture fails with the decoder's text.
    [[nodiscard]] static QCoro::Task<QImage> decode(QByteArray bytes);

    explicit StickerEditorPage(QImage picture, QWidget *parent = nullptr);
    ~StickerEditorPage() override;

    // The PNG, or none once the page is gone without it.
    [[nodiscard]] Completer<std::optional<QByteArray>>::Awaiter answer() const { return _answer.future(); }

    [[nodiscard]] StickerFrame &frame() const { return *_frame; }
    [[nodiscard]] Button &doneAction() const { return *_doneAction; }
    [[nodiscard]] Button &saveButton() const { return *_save; }
    [[nodiscard]] SegmentedButton &shapes() const { return *_shapes; }
    [[nodiscard]] SwitchRow &outline() const { return *_outline; }
    [[nodiscard]] TextField &caption() const { return *_caption; }
    [[nodiscard]] bool busy() const { return _busy; }

signals:
    // A render began.
    void rendering();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void _setBusy(bool busy);
    QCoro::Task<void> _done();
    void _leave();

    AppBar *_bar;
    StickerFrame *_frame;
    SegmentedButton *_shapes;
    SwitchRow *_outline;
    TextField *_caption;
    Button *_doneAction;
    Button *_save;
    Spinner *_saveSpinner;
    Completer<std::optional<QByteArray>> _answer;
    bool _busy = false;
};

} // namespace tazu
