// The search of a long chat on B's page against the stand-in server: the
// scan reads all 200 messages (four pages and more), and words, chips and file names
// filter them live; a chosen result anchors the feed.

#include "ui/chat/page/chat_search_world.h"

#include "app/ui/chat/feed/message_feed_view.h"
#include "app/ui/chat/search/chat_search.h"
#include "app/ui/chat/search/chat_search_list.h"
#include "app/ui/kit/choice_chip.h"
#include "app/ui/kit/search_field.h"

#include <QLineEdit>
#include <QTest>

namespace tazu::test {
namespace {

using ChatSearchHeavy = ChatSearchWorld;

// Messages the reader can decrypt; the two sent before the reader's device signed in come on top,
// which makes 202 in the thread.
constexpr int kHistory = 200;

TEST_F(ChatSearchHeavy, TheScanReadsTheWholeHistoryAndTheWordsChipsAndNamesFilterIt) {
    history(chatId, kHistory);
    Root &root = rootOf(*bob);
    ChatView &page = openChat(root, chatId);
    ChatSearchDialog *dialog = openSearch(page);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->field().input()->hasFocus());

    // While pages arrive the status counts what was checked and results grow.
    QStringList statuses;
    QList<qsizetype> sizes;
    // The lambda writes to local lists by reference, so it is disconnected once the scan is over.
    // Samples count only while scanning, as the final status has another form.
    const QMetaObject::Connection watch = QObject::connect(&bob->chats(), &ChatsModel::changed, dialog, [&] {
        if (dialog->scanning()) {
            statuses.append(dialog->statusText());
            sizes.append(dialog->list().results().size());
        }
    });
    // Both conditions are needed: a scan also stops when a page fails, and then older pages are
    // still left to read.
    ASSERT_TRUE(spinUntil([&] { return !dialog->scanning() && !bob->chats().thread(chatId).hasMore; }, 60000));
    QObject::disconnect(watch);
    ASSERT_FALSE(statuses.isEmpty());
    // The expected form is, for example, "Найдено: 3. Проверено сообщений: 50…".
    EXPECT_TRUE(std::any_of(statuses.cbegin(), statuses.cend(), [](const QString &s) {
        return s.startsWith(QStringLiteral("Найдено: ")) && s.contains(QStringLiteral(". Проверено сообщений: ")) &&
               s.endsWith(QStringLiteral("…"));
    }));
    EXPECT_LT(sizes.first(), sizes.last()) << "results appear as pages arrive";

    EXPECT_EQ(bob->chats().thread(chatId).messages.size(), kHistory + 2);
    // An empty query under the "all" filter lists every readable message, so 200 are found and the
    // two without a key are counted apart.
    EXPECT_EQ(dialog->statusText(), QStringLiteral("Найдено: %1. Не расшифровано: 2").arg(kHistory));
    EXPECT_EQ(dialog->list().results().first()->content->text(), QStringLiteral("сообщение %1").arg(kHistory - 1))
        << "newest first";

    struct Case {
        QString query;
        MessageFilter filter;
        QStringList expected;
    };
    // Results come newest first, so kFirPlain, posted right after kFir, is listed before it. Case
    // and the difference between "ё" and "е" are ignored, as are extra spaces and word order, but
    // all words must match: "шар синий" finds nothing although "шар" alone would. With an empty
    // query the chip filters by itself.
    const QList<Case> cases{
        {QStringLiteral("ёлка"), MessageFilter::all, {kFirPlain, kFir}},
        {QStringLiteral("ЕЛКА"), MessageFilter::all, {kFirPlain, kFir}},
        {QStringLiteral("  шар   красный "), MessageFilter::all, {kBall}},
        {QStringLiteral("шар синий"), MessageFilter::all, {}},
        {QStringLiteral("ЗАКАТ_НАД"), MessageFilter::all, {kPhotoName}},
        {QStringLiteral("закат_над"), MessageFilter::media, {kPhotoName}},
        {QStringLiteral("закат_над"), MessageFilter::files, {}},
        {QStringLiteral("отчет"), MessageFilter::files, {kFileName}},
        {QStringLiteral("подвала пароль"), MessageFilter::all, {kSpoiler}},
        {QString(), MessageFilter::links, {kLink}},
        {QString(), MessageFilter::voice, {}},
    };
    for (const Case &c : cases) {
        // Each case sets both the chip and the text, so nothing carries over from the case before.
        QTest::mouseClick(&dialog->chip(c.filter), Qt::LeftButton);
        dialog->field().input()->setText(c.query);
        EXPECT_EQ(found(*dialog), c.expected) << c.query.toStdString() << " " << label(c.filter).toStdString();
        EXPECT_TRUE(dialog->chip(c.filter).selected());
        EXPECT_EQ(dialog->emptyText(), c.expected.isEmpty() ? QStringLiteral("Ничего не найдено") : QString());
    }

    // Choosing a result closes the dialog and anchors the feed on it.
    QTest::mouseClick(&dialog->chip(MessageFilter::all), Qt::LeftButton);
    // The second word leaves out kFirPlain, which has "Елка" but no "в", so a single row remains
    // to click.
    dialog->field().input()->setText(QStringLiteral("ёлка в"));
    ASSERT_EQ(found(*dialog), QStringList{kFir});
    // The id is copied now because choosing the row closes the dialog and its list goes with it.
    const qint64 chosen = dialog->list().results().first()->id;
    EXPECT_EQ(dialog->list().subtitleAt(0).section(QStringLiteral(" · "), 0, 0), QStringLiteral("alice_search"));
    // Turns null when the dialog is deleted, which the plain pointer would not show.
    const QPointer<ChatSearchDialog> open(dialog);
    // Row 0 has to be inside the viewport for the click at its centre to reach it.
    dialog->list().scrollToTop();
    QTest::mouseClick(dialog->list().viewport(), Qt::LeftButton, {}, dialog->list().rowRect(0).center());
    ASSERT_TRUE(spinUntil([&] { return !open && !ChatViewProbe::searching(page); }));
    EXPECT_EQ(page.feed().highlightId(), chosen);
    page.feed().flush();
    // The chosen message is the fourth of the 200, so 196 newer ones follow it.
    EXPECT_TRUE(page.feed().showJump()) << "the newest messages are far below";
}

} // namespace
} // namespace tazu::test
