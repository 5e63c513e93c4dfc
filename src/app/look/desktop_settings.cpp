/*
 * Asks the GNOME desktop for its accent colour, dark preference and animation setting by running
 * gsettings once per question. The three public readers share readInterfaceKey, which throws when
 * the program cannot give a usable run and returns none when it exits with a failure code. Each
 * reader catches those exceptions, prints them and gives none, then maps the printed word to its
 * own type.
 */
#include "app/look/desktop_settings.h"

#include "util/error.h"

#include <QCoroProcess>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdio>
#include <exception>

namespace tazu {

namespace {

using namespace std::chrono_literals;

constexpr auto kSchema = "org.gnome.desktop.interface";
// gsettings answers at once; a hang must not keep the caller waiting.
constexpr auto kGsettingsLimit = 5s;
// The printed value of one key is a short word; more is not an answer.
constexpr qint64 kMaxOutput = 4096;

const QHash<QString, QRgb> &accentColours() {
    static const QHash<QString, QRgb> colours{
        {QStringLiteral("blue"), 0xFF3584E4},   {QStringLiteral("teal"), 0xFF2190A4},
        {QStringLiteral("green"), 0xFF3A944A},  {QStringLiteral("yellow"), 0xFFC88800},
        {QStringLiteral("orange"), 0xFFED5B00}, {QStringLiteral("red"), 0xFFE62D42},
        {QStringLiteral("pink"), 0xFFD56199},   {QStringLiteral("purple"), 0xFF9141AC},
        {QStringLiteral("slate"), 0xFF6F8396},
    };
    return colours;
}

// The value of one key of the interface schema without its quotes; none
// when gsettings exits with a failure (an unknown key); a StateError when
// it cannot be run at all.
QCoro::Task<std::optional<QString>> readInterfaceKey(QString key) {
    // A missing program would only show as a start that never comes.
    const QString program = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    if (program.isEmpty()) {
        throw StateError(QStringLiteral("нет программы gsettings"));
    }
    QProcess process;
    // Separate channels keep warnings on the error stream out of the value read from standard
    // output.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    auto coProcess = qCoro(process);
    const QStringList arguments{QStringLiteral("get"), QLatin1String(kSchema), key};
    // Starting and finishing each have their own limit of five seconds, so a caller can wait for
    // about ten in the worst case.
    if (!co_await coProcess.start(program, arguments, QIODevice::ReadOnly, kGsettingsLimit)) {
        throw StateError(QStringLiteral("gsettings не запускается"));
    }
    if (!co_await coProcess.waitForFinished(kGsettingsLimit)) {
        process.kill();
        // The killed process is reaped before the exception destroys the QProcess, which must not
        // go away while its child still runs. This wait blocks the thread, unlike the awaited
        // ones.
        process.waitForFinished();
        throw StateError(QStringLiteral("gsettings не отвечает"));
    }
    if (process.exitStatus() != QProcess::NormalExit) {
        throw StateError(QStringLiteral("gsettings завершился аварийно"));
    }
    if (process.exitCode() != 0) {
        co_return std::nullopt;
    }
    const QByteArray output = process.readAllStandardOutput();
    if (output.size() > kMaxOutput) {
        throw FormatError(QStringLiteral("слишком длинный ответ gsettings"));
    }
    // gsettings prints strings in single quotes with a line break, so "'prefer-dark'\n" becomes
    // "prefer-dark", while a bare "true\n" only loses its line break.
    co_return QString::fromUtf8(output).remove(QLatin1Char('\'')).trimmed();
}

void report(const char *prefix, const std::exception &e) {
    std::fprintf(stderr, "%s: %s\n", prefix, e.what());
}

} // namespace

QCoro::Task<std::optional<QRgb>> readSystemAccent() {
    try {
        const std::optional<QString> name = co_await readInterfaceKey(QStringLiteral("accent-color"));
        if (!name) {
            co_return std::nullopt;
        }
        // A name missing from the table gives none, so the caller cannot tell a new desktop colour
        // from an unanswered question.
        const auto it = accentColours().constFind(*name);
        co_return it == accentColours().cend() ? std::nullopt : std::optional<QRgb>(*it);
    } catch (const std::exception &e) {
        report("цвет системы", e);
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<bool>> readSystemDark() {
    try {
        const std::optional<QString> scheme = co_await readInterfaceKey(QStringLiteral("color-scheme"));
        if (!scheme) {
            co_return std::nullopt;
        }
        // Any other answer counts as not dark, so false covers both a light preference and no
        // preference, while none means that no answer came.
        co_return *scheme == QLatin1String("prefer-dark");
    } catch (const std::exception &e) {
        report("тема системы", e);
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<bool>> readSystemAnimations() {
    try {
        const std::optional<QString> value = co_await readInterfaceKey(QStringLiteral("enable-animations"));
        // An empty optional compares unequal to both words, so a failed key lookup falls through
        // to none, as does an unexpected word.
        if (value == QLatin1String("true")) {
            co_return true;
        }
        if (value == QLatin1String("false")) {
            co_return false;
        }
    } catch (const std::exception &e) {
        report("анимации системы", e);
    }
    co_return std::nullopt;
}

} // namespace tazu
