#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace tazu {

// One of the eight particle effects a profile may show over its card. The
// index seeds the effect's particles.
class ProfileEffect final {
public:
    enum class Kind { snow, hearts, sparkles, confetti, bubbles, leaves, fireflies, sakura };

    constexpr ProfileEffect(Kind kind) : _kind(kind) {} // NOLINT: a value of its kind

    // Exact, case-sensitive; unknown, empty and missing ids give none.
    [[nodiscard]] static std::optional<ProfileEffect> byId(const std::optional<QString> &id);
    [[nodiscard]] static const QList<ProfileEffect> &all();

    [[nodiscard]] Kind kind() const { return _kind; }
    [[nodiscard]] int index() const { return static_cast<int>(_kind); }
    // The id stored in a profile style.
    [[nodiscard]] QString id() const;
    [[nodiscard]] QString label() const;

    friend bool operator==(ProfileEffect, ProfileEffect) = default;

private:
    Kind _kind;
};

} // namespace tazu
