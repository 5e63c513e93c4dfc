// Runs one fuzz harness over every file of its committed corpus, the way the
// fuzzer would, so that inputs which once crashed stay harmless.
#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

// The table is expanded twice, here into declarations and below into rows, so the two cannot drift
// apart. X(media) would declare tazu_fuzz_media and add {"media", tazu_fuzz_media}.
#define X(name) extern "C" int tazu_fuzz_##name(const std::uint8_t *data, std::size_t size);
TAZU_FUZZ_TABLE
#undef X

namespace {

using Harness = int (*)(const std::uint8_t *, std::size_t);

struct Entry {
    const char *name;
    Harness run;
};

#define X(name) {#name, tazu_fuzz_##name},
constexpr Entry kHarnesses[] = {TAZU_FUZZ_TABLE};
#undef X

} // namespace

// Exits with 0 when all inputs ran, 1 when the corpus is empty or unreadable, and 2 for a wrong
// call or an unknown harness.
int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_replay HARNESS\n");
        return 2;
    }
    for (const Entry &entry : kHarnesses) {
        if (std::strcmp(entry.name, argv[1]) != 0) {
            continue;
        }
        const QDir dir(QStringLiteral(TAZU_FUZZ_CORPUS "/") + QString::fromUtf8(entry.name));
        const QStringList files = dir.entryList(QDir::Files, QDir::Name);
        // A missing folder lists as empty too, so a wrong corpus path fails instead of passing
        // with nothing run.
        if (files.isEmpty()) {
            std::fprintf(stderr, "%s: empty corpus\n", entry.name);
            return 1;
        }
        for (const QString &file : files) {
            QFile in(dir.filePath(file));
            if (!in.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "%s: cannot read %s\n", entry.name, qPrintable(file));
                return 1;
            }
            const QByteArray bytes = in.readAll();
            // Printed before the run, so after a crash the last name on stderr is the input that
            // caused it.
            std::fprintf(stderr, "%s\n", qPrintable(file));
            entry.run(reinterpret_cast<const std::uint8_t *>(bytes.constData()), static_cast<std::size_t>(bytes.size()));
        }
        std::printf("%s: %lld inputs\n", entry.name, static_cast<long long>(files.size()));
        return 0;
    }
    std::fprintf(stderr, "no harness %s\n", argv[1]);
    return 2;
}
