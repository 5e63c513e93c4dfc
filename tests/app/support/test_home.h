#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace tazu::test {

// Points HOME and the XDG data, config and cache folders into `home` for
// the life of the object, so the program's files land in a test's folder;
// the environment is restored afterwards.
class TestHome final {
public:
    explicit TestHome(const QString &home) : _home(home) {
        const std::pair<const char *, QString> folders[] = {
            {"HOME", home},
            {"XDG_DATA_HOME", home + QStringLiteral("/.local/share")},
            {"XDG_CONFIG_HOME", home + QStringLiteral("/.config")},
            {"XDG_CACHE_HOME", home + QStringLiteral("/.cache")},
        };
        for (const auto &[name, path] : folders) {
            QDir().mkpath(path);
            _saved.emplace_back(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
            qputenv(name, QFile::encodeName(path));
        }
    }
    ~TestHome() {
        for (const auto &[name, value] : _saved) {
            if (value) {
                qputenv(name.constData(), *value);
            } else {
                qunsetenv(name.constData());
            }
        }
    }
    TestHome(const TestHome &) = delete;
    TestHome &operator=(const TestHome &) = delete;

    [[nodiscard]] const QString &path() const { return _home; }

private:
    QString _home;
    std::vector<std::pair<QByteArray, std::optional<QByteArray>>> _saved;
};

} // namespace tazu::test
