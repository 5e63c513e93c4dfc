#pragma once

#include <QString>
#include <QWidget>

#include <array>
#include <optional>

namespace tazu {

// The strip of quick reactions at the top of the message menu: seven
// circles and a button for every emoji. A circle closes the menu that
// holds the strip with "react:" and its emoji, the button with "react:+".
class ReactionMenuBar final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kCircle = 38;
    static const std::array<QString, 7> kQuick;

    explicit ReactionMenuBar(std::optional<QString> current, QWidget *parent = nullptr);

    // The circles in order, then the button.
    [[nodiscard]] QWidget *circle(int index) const;
    [[nodiscard]] QWidget *allButton() const { return _all; }

private:
    QWidget *_all;
};

} // namespace tazu
