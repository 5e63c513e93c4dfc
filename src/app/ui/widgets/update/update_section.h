#pragma once

#include <QWidget>

namespace tazu {

class Button;
class Spinner;
class TextLabel;
class UpdateModel;

// The update block of the settings' about page: the running version with
// the state of the check, and the buttons to check, read and download.
class UpdateSection final : public QWidget {
    Q_OBJECT

public:
    explicit UpdateSection(UpdateModel &updates, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void _update();

    UpdateModel &_updates;
    TextLabel *_title;
    TextLabel *_subtitle;
    TextLabel *_file;
    Spinner *_spinner;
    Button *_check;
    Button *_notes;
    Button *_action;
};

} // namespace tazu
