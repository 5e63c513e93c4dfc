#pragma once

#include <QWidget>

namespace tazu {

class UpdateModel;

// Announces a newer program version; the compact form sits under the
// sign-in form. Shown only while the update model has one.
class UpdateBanner final : public QWidget {
    Q_OBJECT

public:
    UpdateBanner(UpdateModel &updates, bool compact, QWidget *parent = nullptr);

private:
    void _update();

    UpdateModel &_updates;
    bool _compact;
};

} // namespace tazu
