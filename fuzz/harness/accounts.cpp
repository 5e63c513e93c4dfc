// The account book's saved sessions as the secure store keeps them, read at
// start. One damaged entry must not lose the other accounts, and what is
// read writes back the same.
#include "support/fuzz_support.h"

#include "app/data/account_book.h"
#include "app/data/fake_secure_store.h"
#include "app/prefs.h"

#include <QCoroTask>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

using namespace tazu;

namespace {

const QString kAccountsKey = QStringLiteral("tazu.accounts.v1");

struct Store {
    QTemporaryDir dir;
    Prefs prefs{std::make_unique<QSettings>(dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat)};
    test::FakeSecureStore secure{std::chrono::milliseconds(0)};
};

Store &store() {
    static Store instance;
    return instance;
}

// What a fresh book lists from that stored text.
QList<SavedSession> listed(const QByteArray &text) {
    // A damaged list is kept aside in the store: only this input's copy stays.
    store().secure.entries.clear();
    store().secure.entries.insert(kAccountsKey, QString::fromUtf8(text));
    AccountBook book(store().secure, store().prefs);
    return QCoro::waitFor(book.list());
}

SavedSession good(qint64 userId) {
    return SavedSession{QStringLiteral("https://a.example"), QStringLiteral("tok"), userId,
                        QStringLiteral("user"), QByteArray(32, '\x02')};
}

// The input read as the whole stored list.
void whole(const QByteArray &input) {
    for (const SavedSession &session : listed(input)) {
        if (SavedSession::fromJson(J::of(session.toJson())).toJson() != session.toJson()) {
            __builtin_trap();
        }
    }
}

// The input as entries between two good accounts: while the text as a whole
// still holds them, both are listed.
void among(const QByteArray &input) {
    const Json first = good(1).toJson();
    const Json last = good(2).toJson();
    const QByteArray text = "[" + jsonText(first) + "," + input + "," + jsonText(last) + "]";
    const Json stored = Json::parse(text.constBegin(), text.constEnd(), nullptr, false);
    if (!stored.is_array() || stored.empty() || stored.front() != first || stored.back() != last) {
        return;
    }
    const QList<SavedSession> accounts = listed(text);
    if (accounts.isEmpty() || accounts.front().toJson() != first || accounts.back().toJson() != last) {
        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fuzz::ensureApp();
    return fuzz::dispatch(data, size, {whole, among});
}
