#pragma once

#include "app/data/chat_message.h"

#include <QCoroTask>
#include <QPointer>
#include <QSizeF>
#include <QWidget>

namespace tazu {

class Button;
class PictureSources;
class Spinner;
class ThemePreview;

// The body of a message that carries a theme: a preview, its name and kind
// and, on a peer's message, the button that installs it as a theme of this
// device. A theme that cannot be read shows a notice and no button.
class ThemeMessageCard final : public QWidget {
    Q_OBJECT

public:
    ThemeMessageCard(PictureSources &sources, const ChatMessage &message, bool mine, double maxWidth,
                     QWidget *parent = nullptr);

    // The box the card takes within `maxWidth`.
    [[nodiscard]] static QSizeF sizeFor(const ChatMessage &message, bool mine, double maxWidth);
    // The card's title line, or the notice of an unreadable theme.
    [[nodiscard]] static QString lineOf(const ChatMessage &message);
    // "Ночная" or "Дневная", and whether a picture came with it.
    [[nodiscard]] static QString kindOf(const ChatMessage &message);

    [[nodiscard]] ThemePreview *preview() const { return _preview; }
    [[nodiscard]] Button *installButton() const { return _install; }
    [[nodiscard]] bool busy() const { return _busy; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // The card may be gone when the install ends.
    static QCoro::Task<void> _installRun(QPointer<ThemeMessageCard> card, PictureSources &sources, ChatMessage message);
    void _setBusy(bool on);

    PictureSources &_sources;
    ChatMessage _message;
    bool _mine;
    QString _line;
    ThemePreview *_preview = nullptr;
    Button *_install = nullptr;
    Spinner *_spinner = nullptr;
    bool _busy = false;
};

} // namespace tazu
