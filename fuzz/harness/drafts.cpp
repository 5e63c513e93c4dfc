// The chats' drafts as stored in the settings, read at start. One damaged
// draft must not lose the others, and what is read writes back the same.
#include "support/fuzz_support.h"

#include "app/state/stored_drafts.h"
#include "protocol/j.h"

using namespace tazu;

namespace {

const QString kFirst = QStringLiteral("первый");
const QString kLast = QStringLiteral("последний");

// The input read as the whole setting.
void whole(const QByteArray &input) {
    const DraftList read = StoredDrafts::read(QString::fromUtf8(input)).drafts;
    if (StoredDrafts::read(StoredDrafts::write(read)).drafts != read) {
        __builtin_trap();
    }
}

// The input as entries between two good drafts: while the text as a whole
// still holds them, both are read.
void among(const QByteArray &input) {
    const QByteArray text = QStringLiteral(R"({"1":"%1",)").arg(kFirst).toUtf8() + input +
                            QStringLiteral(R"(,"2":"%1"})").arg(kLast).toUtf8();
    const Json stored = Json::parse(text.constBegin(), text.constEnd(), nullptr, false);
    if (!stored.is_object() || stored.value("1", Json()) != kFirst.toStdString() ||
        stored.value("2", Json()) != kLast.toStdString()) {
        return;
    }
    const DraftList read = StoredDrafts::read(QString::fromUtf8(text)).drafts;
    if (!read.contains(std::pair<qint64, QString>(1, kFirst)) || !read.contains(std::pair<qint64, QString>(2, kLast))) {
        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    return fuzz::dispatch(data, size, {whole, among});
}
