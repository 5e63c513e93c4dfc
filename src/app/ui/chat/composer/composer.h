#pragma once

#include "app/ui/kit/icon.h"

#include <QPlainTextEdit>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QVBoxLayout;

namespace tazu {

class ComposerPanel;
class IconButton;
class MentionSuggestions;
class RecordSession;
class RecordingBar;
class TextLabel;

// The composer's text field: no frame, 1 to 6 lines, growing with its text.
class ComposerField final : public QPlainTextEdit {
    Q_OBJECT

public:
    static constexpr int kMaxLines = 6;

    explicit ComposerField(QWidget *parent = nullptr);

    // Shows and edits `text`, which outlives the field, with the caret at its end.
    void adopt(QTextDocument &text);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

    // The picture types a paste may carry.
    [[nodiscard]] static const QStringList &pictureTypes();

signals:
    // A picture pasted: its type and at least one byte.
    void picturePasted(const QString &mimeType, const QByteArray &bytes);
    void spoilerAsked();

protected:
    [[nodiscard]] bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void _fitDocument();
    [[nodiscard]] int _heightFor(int lines) const;
};

// The bottom area of a conversation page where I may write: a reply or edit
// banner, the input row and the emoji and sticker panel. It shows what the
// page tells it and reports the user's actions; the page keeps the state.
class Composer final : public QWidget {
    Q_OBJECT

public:
    struct Banner {
        Icon icon;
        QString title;
        QString preview;
    };

    Composer(RecordSession &session, QWidget *parent = nullptr);

    [[nodiscard]] ComposerField &field() const { return *_field; }
    [[nodiscard]] MentionSuggestions &mentions() const { return *_mentions; }
    void setBanner(const std::optional<Banner> &banner);
    [[nodiscard]] bool bannerShown() const;
    [[nodiscard]] QString bannerTitle() const;
    // The trailing control: send (or save while editing) when there is
    // text or an edit, else the record button or, without it, a gap. While
    // a recording starts or runs, the recording bar and the same record
    // button take the whole row.
    void setTrailing(bool hasText, bool editing, bool recordAllowed);
    // The panel below the row, made by the page; none closes it.
    void setPanel(QWidget *panel);
    void setPanelOpen(bool open);
    [[nodiscard]] QWidget *panel() const { return _panel; }

    [[nodiscard]] IconButton &attachButton() const { return *_attach; }
    // The smiley, or the keyboard while the panel is open.
    [[nodiscard]] IconButton &emojiButton() const;
    // Send, or save while editing.
    [[nodiscard]] IconButton &sendButton() const;
    [[nodiscard]] QWidget &recordButton() const { return *_record; }

signals:
    void sendClicked();
    void attachClicked();
    void emojiClicked();
    void bannerClosed();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Shows the row's controls for the current text, edit, panel and recording.
    void _applyRow();
    void _applyHint();

    RecordSession &_session;
    QWidget *_banner;
    TextLabel *_bannerTitle;
    TextLabel *_bannerPreview;
    class BannerIcon;
    BannerIcon *_bannerIcon;
    IconButton *_attach;
    IconButton *_emoji;
    IconButton *_keyboard;
    ComposerField *_field;
    MentionSuggestions *_mentions;
    IconButton *_send;
    IconButton *_save;
    QWidget *_record;
    RecordingBar *_recordingBar;
    QWidget *_gap;
    QWidget *_panel = nullptr;
    QVBoxLayout *_column;
    bool _panelOpen = false;
    bool _hasText = false;
    bool _editing = false;
    bool _recordAllowed = true;
};

} // namespace tazu
