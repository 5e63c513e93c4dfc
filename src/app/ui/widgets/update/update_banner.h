#pragma once

#include <QWidget>

namespace tazu {

class Button;
class IconButton;
class TextLabel;
class UpdateModel;

// Announces a newer program version. The compact form sits under the
// sign-in form and shows whenever there is an update; the full form heads
// the chat list and shows until the user dismisses that version.
class UpdateBanner final : public QWidget {
    Q_OBJECT

public:
    UpdateBanner(UpdateModel &updates, bool compact, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void _update();

    UpdateModel &_updates;
    bool _compact;
    TextLabel *_heading;
    TextLabel *_status;
    TextLabel *_file;
    IconButton *_close;
    Button *_notes;
    Button *_action;
};

} // namespace tazu
