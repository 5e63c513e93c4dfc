#pragma once

#include <QCoroTask>
#include <QWidget>

namespace tazu {

class Navigation;
class ListRow;
class Providers;
class TazuClient;

// The settings' profile page: the header, the name and the about text with
// their edits, the picture rows, and the rows to the profile look and QR
// pages. It follows the signed-in user.
class ProfileSettings final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kBioMax = 140;

    ProfileSettings(Providers &providers, Navigation &controller, QWidget *parent = nullptr);

    [[nodiscard]] ListRow &nameRow() const { return *_name; }
    [[nodiscard]] ListRow &bioRow() const { return *_bio; }
    [[nodiscard]] ListRow &photoRow() const { return *_photo; }
    [[nodiscard]] ListRow &coverRow() const { return *_cover; }
    [[nodiscard]] ListRow &styleRow() const { return *_style; }
    [[nodiscard]] ListRow &qrRow() const { return *_qr; }

private:
    void _sync();
    QCoro::Task<void> _editName();
    QCoro::Task<void> _editBio();

    TazuClient &_client;
    ListRow *_name;
    ListRow *_bio;
    ListRow *_photo;
    ListRow *_cover;
    ListRow *_style;
    ListRow *_qr;
};

} // namespace tazu
