#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace tazu {

// One of the ten frames a profile may draw around its avatar. The order is
// that of the frame picker and the index the painter draws by.
class AvatarFrame final {
public:
    enum class Kind { neon, rainbow, gold, fire, ice, hearts, stars, wreath, cat, crown };

    constexpr AvatarFrame(Kind kind) : _kind(kind) {} // NOLINT: a value of its kind

    // Exact, case-sensitive; unknown, empty and missing ids give none.
    [[nodiscard]] static std::optional<AvatarFrame> byId(const std::optional<QString> &id);
    [[nodiscard]] static const QList<AvatarFrame> &all();

    [[nodiscard]] Kind kind() const { return _kind; }
    [[nodiscard]] int index() const { return static_cast<int>(_kind); }
    // The id stored in a profile style.
    [[nodiscard]] QString id() const;
    [[nodiscard]] QString label() const;
    // How far the frame rises above the avatar, as a share of its diameter.
    [[nodiscard]] double top() const;
    // How far it reaches out to the left, right and below.
    [[nodiscard]] double sideInset() const;

    friend bool operator==(AvatarFrame, AvatarFrame) = default;

private:
    Kind _kind;
};

} // namespace tazu
