// The file card of a direct transfer under the offscreen platform: the
// sharing device's view with real uploads to two members, the download view
// in every status (set on the records the transfer manager gives), the
// actions reaching the transfer manager and the file manager, and the
// screenshots of the statuses (docs/screens/p2p-file-card-*.png, written
// under Xvfb when TAZU_WRITE_SCREENS is set).
//
// Exempt, because the card fixes them: the 340 px width, the 40 px badge in
// the theme's primary colour with its white icon, and the error colour of a
// failed download.

#include "app/p2p/live/transfer_hooks.h"
#include "app/p2p/live/transfer_world.h"

#include "app/data/media_format.h"
#include "app/prefs.h"
#include "app/state/e2e_model.h"
#include "app/state/groups_model.h"
#include "app/ui/chat/attachments/p2p_file_card.h"
#include "app/ui/chat/gallery/chat_samples.h"
#include "app/ui/kit/animation.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/linear_progress.h"
#include "app/ui/kit/spinner.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/widgets/bubble/live_sizes.h"
#include "e2e/e2e_engine.h"
#include "fixtures/client_services.h"
#include "fixtures/fake_file_manager/fake_file_manager.h"
#include "fixtures/offline_services.h"
#include "fixtures/private_bus/private_bus.h"
#include "support/run_sync.h"
#include "ui/support/backdrop.h"
#include "ui/support/screen_checks.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

constexpr int kWidth = 340;

// Only visible buttons count, so a button that the card keeps hidden is not found. Null means that
// no such label is showing now, which lets tests poll with this function until a status change has
// reached the card.
Button *buttonOf(QWidget &card, const QString &label) {
    for (Button *button : card.findChildren<Button *>()) {
        if (button->isVisible() && button->text() == label) {
            return button;
        }
    }
    return nullptr;
}

// The labels come in the order of findChildren, and the tests compare them as ordered lists, so
// swapping two buttons in the card fails them.
QStringList buttonsOf(QWidget &card) {
    QStringList labels;
    for (Button *button : card.findChildren<Button *>()) {
        if (button->isVisible()) {
            labels.append(button->text());
        }
    }
    return labels;
}

QList<LinearProgress *> barsOf(QWidget &card) {
    QList<LinearProgress *> bars;
    for (LinearProgress *bar : card.findChildren<LinearProgress *>()) {
        if (bar->isVisible()) {
            bars.append(bar);
        }
    }
    return bars;
}

// Holds one themed window with the cards as its direct children. The services stay null until
// alice() or sharingWithTwoUploads() makes them, so one of these has to run before
// services->providers is used or downloadIn() is called.
class CardWorld : public TransferWorld {
protected:
    CardWorld() : theme([]() -> QCoro::Task<std::optional<bool>> { co_return std::nullopt; }) {
        // This switch is static and outlives the fixture, which is why the destructor turns it off
        // again for the tests that follow in the same process.
        Animation::setReducedMotion(true);
        window.resize(kWidth + 20, 600);
        theme.attach(window);
        // Shown before a card is made: a child of a hidden window is not visible, and the button
        // and bar helpers would then find nothing.
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
    }
    ~CardWorld() override { Animation::setReducedMotion(false); }

    void TearDown() override {
        // The cards go first because they were built on the providers of the services, and the
        // services go before the base class tears down the clients below them. A card that a test
        // has deleted itself has already left the window's children, so it is not deleted twice.
        qDeleteAll(window.findChildren<P2pFileCard *>(Qt::FindDirectChildrenOnly));
        services.reset();
        TransferWorld::TearDown();
    }

    // Alice signed in with the services a screen reads.
    TazuClient &alice() {
        TazuClient &client = ready(_alice, QStringLiteral("alice"));
        RtcEngineOptions rtc;
        rtc.localAddresses = {QStringLiteral("127.0.0.1")};
        services = std::make_unique<ClientServices>(client, rtc, dataChannelOptions());
        return client;
    }

    // The ids are the same in every message made here; messages differ only in their file and
    // their sender.
    static ChatMessage message(const P2pFileInfo &file, qint64 sender) {
        return ChatMessage(1, QStringLiteral("c1"), 0, 1, sender, ChatSamples::transfer(file));
    }

    // The message must carry a direct transfer, since its content is dereferenced unchecked. The
    // window owns the card, so the reference holds until the test deletes it or TearDown() runs.
    P2pFileCard &card(Providers &providers, const ChatMessage &shown, bool outgoing, QPoint at = {10, 10}) {
        auto *made = new P2pFileCard(providers, shown, *shown.content->p2p(), outgoing, &window);
        made->setGeometry(QRect(at, QSize(kWidth, static_cast<int>(transferCardHeight(outgoing)))));
        made->show();
        QApplication::processEvents();
        return *made;
    }

    // A download view from Bob's message in a given state.
    P2pFileCard &downloadIn(DownloadStatus status, const std::function<void(DownloadState &)> &set = {},
                            QPoint at = {10, 10}, qint64 size = 5'000'000) {
        // Counted across all tests of the process: file-1, file-2 and so on. Several cards in one
        // test therefore never stand for the same file.
        static int n = 0;
        P2pFileInfo file;
        file.id = QStringLiteral("file-%1").arg(++n);
        file.name = QStringLiteral("отчёт.pdf");
        file.size = size;
        file.dev = 4242;
        const ChatMessage shown = message(file, 4242);
        // The record is changed before the card exists, so the card already finds the wanted
        // status when it is built and no change has to be announced.
        const auto state = services->transfers.stateOf(shown);
        state->status = status;
        // Runs after the status is set, so it can rely on it. The check matters because calling an
        // empty std::function throws.
        if (set) {
            set(*state);
        }
        return card(services->providers, shown, false, at);
    }

    // Alice shares a file of zeros into a group; Bob and Carol pull it at
    // once and are held part-way. Her own card then shows both uploads.
    P2pFileCard &sharingWithTwoUploads(const std::shared_ptr<SourceLog> &held, QPoint at) {
        // Used in place of alice(), because the services here need data sources that can be held
        // back.
        TazuClient &a = ready(_alice, QStringLiteral("alice"));
        TazuClient &b = ready(slot(), QStringLiteral("bobby"));
        TazuClient &c = ready(slot(), QStringLiteral("carol"));
        RtcEngineOptions rtc;
        rtc.localAddresses = {QStringLiteral("127.0.0.1")};
        services = std::make_unique<ClientServices>(a, rtc, heldSources(dataChannelOptions(), held, kHoldFrom));
        const qint64 chat = runSync(a.groups().create(QStringLiteral("Файлы"), {b.me()->user, c.me()->user}));
        // The group reaches the two members on its own time, and both must know it before they
        // open its thread. The checks in this helper are EXPECT because ASSERT returns without a
        // value, which a function returning a reference cannot do.
        EXPECT_TRUE(spinUntil([&] { return b.chats().byId(chat).has_value() && c.chats().byId(chat).has_value(); }));
        TransferSide &bob = side(b, dataChannelOptions());
        TransferSide &carol = side(c, dataChannelOptions());
        const QString path = _dir.filePath(QStringLiteral("нули.bin"));
        {
            // The inner block closes the file, which flushes it, before it is shared. Otherwise
            // the last buffered bytes could still be missing on disk.
            QFile zeros(path);
            EXPECT_TRUE(zeros.open(QIODevice::WriteOnly));
            zeros.write(QByteArray(kSharedSize, '\0'));
        }
        runSync(b.chats().openThread(chat));
        runSync(c.chats().openThread(chat));
        runSync(services->transfers.sharePicked(
            chat, PickedShare{path, QStringLiteral("нули.bin"), kSharedSize, QStringLiteral("application/octet-stream")}));
        std::optional<ChatMessage> atBob;
        std::optional<ChatMessage> atCarol;
        // Each round reads both messages anew, and the wait ends only when both are there, as they
        // are dereferenced right after it.
        EXPECT_TRUE(spinUntil([&] {
            atBob = lastShared(b, chat);
            atCarol = lastShared(c, chat);
            return atBob && atCarol;
        }));
        start(bob, *atBob);
        start(carol, *atCarol);
        const QString id = atBob->content->p2p()->id;
        // Two conditions, because an upload can be listed before its source has reached the hold.
        // A card made too early could show a bar still at zero.
        EXPECT_TRUE(spinUntil([&] { return services->transfers.uploads(id).size() == 2 && held->held >= 2; }, 60000));
        // Both uploads have reached the hold: their figures are settled.
        spinFor(300);
        const std::optional<ChatMessage> own = lastShared(a, chat);
        EXPECT_TRUE(own.has_value());
        // The fallback message keeps an empty optional from being dereferenced when the check
        // above has failed; the test then goes on with a card for an empty file.
        P2pFileCard &shown = card(services->providers, own.value_or(message(P2pFileInfo(), 0)), true, at);
        EXPECT_TRUE(shown.sharingView());
        return shown;
    }

    static constexpr qint64 kSharedSize = 2'000'000;
    // Must lie above zero and well below kSharedSize, since the test expects bars strictly between
    // 0 and 1. Here the hold begins at 262144 of 2000000 bytes, about 13 percent.
    static constexpr qint64 kHoldFrom = 262'144;

    // Declared before the window, so it is destroyed after it and the widgets never outlive their
    // theme.
    ThemeManager theme;
    QWidget window;
    std::unique_ptr<ClientServices> services;
    ClientSlot &_alice = slot();
};

class P2pFileCardTest : public CardWorld {};

TEST_F(P2pFileCardTest, EveryStatusOfTheDownloadView) {
    alice();
    // One row for each look of the card: the text lines and the visible buttons in order, and the
    // number of visible bars. A status comes twice where its data changes the look, as when
    // connecting gains a bar once some bytes are verified.
    struct Case {
        DownloadStatus status;
        std::function<void(DownloadState &)> set;
        QStringList lines;
        QStringList buttons;
        int bars;
    };
    const QString size = formatBytes(5'000'000);
    const QList<Case> cases{
        {DownloadStatus::idle, {}, {}, {QStringLiteral("Скачать")}, 0},
        {DownloadStatus::connecting, {}, {QStringLiteral("Соединяюсь с отправителем…")}, {QStringLiteral("Отмена")}, 0},
        {DownloadStatus::connecting, [](DownloadState &s) { s.verified = 100; s.message = QStringLiteral("Связь прервалась — продолжаю…"); },
         {QStringLiteral("Связь прервалась — продолжаю…")}, {QStringLiteral("Отмена")}, 1},
        {DownloadStatus::waiting, {}, {QStringLiteral("Отправитель не в сети")},
         {QStringLiteral("Попробовать сейчас"), QStringLiteral("Отмена")}, 0},
        {DownloadStatus::receiving,
         [](DownloadState &s) {
             // With 4000000 bytes left at 2048.4 B/s the rest takes about 1952 seconds, or 32.5
             // minutes, which the card cuts to 32. The speed loses its fraction as well and shows
             // as 2048 bytes.
             s.received = 1'000'000;
             s.speed = 2048.4;
             s.viaLan = true;
             s.wireBytes = 400'000;
             s.savedBytes = 600'000;
         },
         {formatBytes(1'000'000) + QStringLiteral(" из ") + size + QStringLiteral(" · ") + formatBytes(2048) + QStringLiteral("/с · осталось 32 мин · по локальной сети"),
          QStringLiteral("По сети: ") + formatBytes(400'000) + QStringLiteral(" · сжатие сэкономило ") + formatBytes(600'000)},
         {QStringLiteral("Пауза"), QStringLiteral("Отмена")}, 1},
        // Below 1 B/s neither the speed nor the time left.
        {DownloadStatus::receiving, [](DownloadState &s) { s.received = 10; s.speed = 0.5; },
         {formatBytes(10) + QStringLiteral(" из ") + size}, {QStringLiteral("Пауза"), QStringLiteral("Отмена")}, 1},
        {DownloadStatus::paused, [](DownloadState &s) { s.verified = 2'500'000; },
         {QStringLiteral("Пауза: ") + formatBytes(2'500'000) + QStringLiteral(" из ") + size},
         {QStringLiteral("Продолжить"), QStringLiteral("Отмена")}, 1},
        {DownloadStatus::paused, [](DownloadState &s) { s.message = QStringLiteral("Связь прервалась. Нажмите «Продолжить»"); },
         {QStringLiteral("Связь прервалась. Нажмите «Продолжить»")}, {QStringLiteral("Продолжить"), QStringLiteral("Отмена")}, 1},
        {DownloadStatus::done, [](DownloadState &s) { s.savedBytes = 1024; s.savedPath = QStringLiteral("/tmp/x"); },
         {QStringLiteral("Скачано"), QStringLiteral("Сжатие сэкономило ") + formatBytes(1024)},
         {QStringLiteral("Открыть"), QStringLiteral("Показать в папке")}, 0},
        {DownloadStatus::failed, {}, {QStringLiteral("Не скачалось")}, {QStringLiteral("Скачать заново")}, 0},
        {DownloadStatus::failed, [](DownloadState &s) { s.message = QStringLiteral("<b>ошибка</b>"); },
         {QStringLiteral("<b>ошибка</b>")}, {QStringLiteral("Скачать заново")}, 0},
    };
    for (const Case &c : cases) {
        P2pFileCard &shown = downloadIn(c.status, c.set);
        SCOPED_TRACE(downloadStatusText(c.status).toStdString());
        EXPECT_FALSE(shown.sharingView());
        EXPECT_EQ(shown.lines(), c.lines);
        EXPECT_EQ(buttonsOf(shown), c.buttons);
        EXPECT_EQ(barsOf(shown).size(), c.bars);
        // Unlike the bars, spinners are counted even when hidden, so a card in another status must
        // not have one at all.
        EXPECT_EQ(shown.findChildren<Spinner *>().size(), c.status == DownloadStatus::connecting ? 1 : 0);
        delete &shown;
    }
}

TEST_F(P2pFileCardTest, HiddenCharactersOfTheNameShowAsUnderscores) {
    alice();
    P2pFileInfo file;
    file.id = QStringLiteral("hidden");
    // Reads "annexe.pdf" with the override; U+200B and U+007F show nothing.
    file.name = QStringLiteral("anne\u202Efdp.exe\u200B\u007F");
    file.size = 1000;
    file.dev = 4242;
    P2pFileCard &shown = card(services->providers, message(file, 4242), false);
    // One underscore for each hidden character: the override after "anne", the other two at the
    // end. The letters keep their stored order, so the real ending .exe can be read.
    EXPECT_EQ(shown.accessibleName(), QStringLiteral("anne_fdp.exe__"));
}

// Minutes are cut, not rounded, and a zero part is left out: 61 seconds give 1 minute, 3600 give
// an hour without minutes, and 3720 are 62 minutes, so 1 hour and 2 minutes.
TEST_F(P2pFileCardTest, EtaTable) {
    using std::chrono::seconds;
    EXPECT_EQ(P2pFileCard::eta(seconds(59)), QStringLiteral("меньше минуты"));
    EXPECT_EQ(P2pFileCard::eta(seconds(61)), QStringLiteral("1 мин"));
    EXPECT_EQ(P2pFileCard::eta(seconds(3600)), QStringLiteral("1 ч"));
    EXPECT_EQ(P2pFileCard::eta(seconds(3720)), QStringLiteral("1 ч 2 мин"));
}

TEST_F(P2pFileCardTest, SizeZeroNegativeAndHugeKeepBarsInRange) {
    alice();
    // With a size of zero there is no fraction to show, so the bar must carry no value rather than
    // the result of a division by zero. The negative size below has to end the same way, even with
    // 50 bytes verified.
    P2pFileCard &empty = downloadIn(DownloadStatus::receiving, {}, {10, 10}, 0);
    ASSERT_EQ(barsOf(empty).size(), 1);
    EXPECT_FALSE(barsOf(empty).first()->value().has_value()) << "indeterminate";
    P2pFileCard &negative = downloadIn(DownloadStatus::paused, [](DownloadState &s) { s.verified = 50; }, {10, 10}, -7);
    EXPECT_FALSE(barsOf(negative).first()->value().has_value());
    // More received than the size: 9e18 of 4e18 would be 2.25, so the bar has to be limited to 1.
    // Both numbers still fit a signed 64-bit integer, whose limit is about 9.22e18.
    P2pFileCard &huge = downloadIn(
        DownloadStatus::receiving, [](DownloadState &s) { s.received = 9'000'000'000'000'000'000; s.speed = 1e30; },
        {10, 10}, 4'000'000'000'000'000'000);
    const std::optional<double> value = barsOf(huge).first()->value();
    ASSERT_TRUE(value.has_value());
    EXPECT_GE(*value, 0.0);
    EXPECT_LE(*value, 1.0);
    for (const QString &line : huge.lines()) {
        EXPECT_FALSE(line.contains(QStringLiteral("inf")) || line.contains(QStringLiteral("nan"))) << line.toStdString();
    }
}

TEST_F(P2pFileCardTest, OwnMessageOnTheSharingDeviceAndOnTheOtherDevice) {
    TazuClient &client = alice();
    const qint64 me = client.me()->user.id;
    P2pFileInfo here;
    here.id = QStringLiteral("s1");
    here.name = QStringLiteral("<b>x</b>");
    here.size = 1000;
    // The device id of the running engine is what makes this the sharing device. No transfer with
    // the id "s1" was started, so the card shows a share that has ended.
    here.dev = client.e2e().engine()->deviceId();
    // Not shared (any more): only the stopped line.
    P2pFileCard &stopped = card(services->providers, message(here, me), true);
    EXPECT_TRUE(stopped.sharingView());
    EXPECT_EQ(stopped.lines(), QStringList{QStringLiteral("Раздача остановлена")});
    EXPECT_TRUE(buttonsOf(stopped).isEmpty());
    // The name is drawn as it is, never as markup.
    bool literal = false;
    for (const DrawnText &t : recordTexts(stopped)) {
        literal = literal || t.text == QStringLiteral("<b>x</b>");
    }
    EXPECT_TRUE(literal);

    // Only the device differs from the first file, which shows that the choice of view depends on
    // the device and not on the sender alone.
    P2pFileInfo other = here;
    other.dev = here.dev + 1;
    P2pFileCard &elsewhere = card(services->providers, message(other, me), true, {10, 250});
    EXPECT_FALSE(elsewhere.sharingView());
    EXPECT_EQ(elsewhere.lines(), QStringList{QStringLiteral("Раздаётся с другого вашего устройства")});
    EXPECT_EQ(buttonsOf(elsewhere), QStringList{QStringLiteral("Скачать сюда")});
}

TEST_F(P2pFileCardTest, BeforeTheKeysAreReadyEvenTheSharingDeviceDownloads) {
    // alice() is not called here, so services stays null and the card works on the offline
    // providers.
    OfflineServices offline;
    P2pFileInfo file;
    file.id = QStringLiteral("s1");
    file.size = 10;
    P2pFileCard &shown = card(offline.providers, message(file, 0), true);
    EXPECT_FALSE(shown.sharingView());
    EXPECT_EQ(buttonsOf(shown), QStringList{QStringLiteral("Скачать сюда")});
    // Deleted by hand because the window would keep the card until TearDown(), when the local
    // offline services are already gone.
    delete &shown;
}

TEST_F(P2pFileCardTest, ActionsReachTheTransfers) {
    alice();
    // Pause and cancel on a receiving download.
    P2pFileCard &receiving = downloadIn(DownloadStatus::receiving, [](DownloadState &s) { s.received = 10; });
    QTest::mouseClick(buttonOf(receiving, QStringLiteral("Пауза")), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return buttonOf(receiving, QStringLiteral("Продолжить")) != nullptr; }));
    QTest::mouseClick(buttonOf(receiving, QStringLiteral("Отмена")), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return buttonOf(receiving, QStringLiteral("Скачать")) != nullptr; }));
    // A start of a file whose sender is gone fails on the card, not silently.
    QTest::mouseClick(buttonOf(receiving, QStringLiteral("Скачать")), Qt::LeftButton);
    EXPECT_TRUE(spinUntil([&] { return buttonOf(receiving, QStringLiteral("Скачать заново")) != nullptr; }, 20000))
        << receiving.lines().join(QLatin1Char('|')).toStdString();
    delete &receiving;

    // "Показать в папке" shows the file in the file manager.
    PrivateBus bus;
    // Made after the bus and, as a local, destroyed before it, so the bus is there for the
    // manager's whole life.
    FakeFileManager manager;
    // The Cyrillic name makes the expected URL contain percent escapes, so a card that passes on
    // the plain path fails the check.
    const QString path = sourceFile(QStringLiteral("готово.bin"), 10);
    P2pFileCard &done = downloadIn(DownloadStatus::done, [&](DownloadState &s) { s.savedPath = path; });
    QTest::mouseClick(buttonOf(done, QStringLiteral("Показать в папке")), Qt::LeftButton);
    EXPECT_TRUE(manager.sees({QStringLiteral("ShowItems ") + QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)}));
    delete &done;
}

// Alice shares a file into a group; Bob and Carol pull it at once, held
// part-way, so Alice's card shows both uploads. "Остановить раздачу" ends it.
TEST_F(P2pFileCardTest, TheSharingViewFollowsRunningUploads) {
    auto held = std::make_shared<SourceLog>();
    P2pFileCard &shown = sharingWithTwoUploads(held, {10, 10});
    const QStringList lines = shown.lines();
    // The heading and at least one line for each of the two uploads.
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.first(), QStringLiteral("Раздаётся с этого устройства — пока Tazu запущен"));
    EXPECT_EQ(lines.filter(QStringLiteral("Передано ")).size(), 2);
    EXPECT_EQ(barsOf(shown).size(), 2);
    // Strictly inside the range because the sources are held: the uploads have started but cannot
    // finish while the gate is shut.
    for (LinearProgress *bar : barsOf(shown)) {
        ASSERT_TRUE(bar->value().has_value());
        EXPECT_GT(*bar->value(), 0.0);
        EXPECT_LT(*bar->value(), 1.0);
    }

    QTest::mouseClick(buttonOf(shown, QStringLiteral("Остановить раздачу")), Qt::LeftButton);
    EXPECT_TRUE(spinUntil([&] { return shown.lines() == QStringList{QStringLiteral("Раздача остановлена")}; }));
    // Opened last, so that the uploads cannot run to their end during the checks, yet nothing is
    // left waiting at the gate when the fixture is torn down.
    held->gate.complete();
}

// The bubble a card lies in on the screenshots.
class BubbleBackdrop final : public QWidget {
public:
    BubbleBackdrop(bool own, QWidget *parent) : QWidget(parent), _own(own) {}

protected:
    // The colours are looked up at each paint, so the bubble follows the mode that the test has
    // set. Without a pen the shape has no outline.
    void paintEvent(QPaintEvent *) override {
        const TazuColors &colors = ThemeManager::of(this).colors;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(_own ? colors.bubble : colors.bubbleIn));
        painter.drawRoundedRect(QRectF(rect()), 14, 14);
    }

private:
    bool _own;
};

// The parameter is true for the dark theme and false for the light one, so each theme gets its own
// run and its own picture.
class P2pFileCardScreens : public CardWorld, public ::testing::WithParamInterface<bool> {};

TEST_P(P2pFileCardScreens, StatusesAndTwoUploads) {
    theme.setMode(GetParam() ? ThemeMode::dark : ThemeMode::light);
    // The card height plus 24 px is the step from one row to the next. Only the first row is tall,
    // as it holds the sharing card.
    const int tall = static_cast<int>(transferCardHeight(true)) + 24;
    const int cell = static_cast<int>(transferCardHeight(false)) + 24;
    window.resize(2 * (kWidth + 40) + 10, tall + 3 * cell + 10);
    auto *backdrop = new Backdrop(&window);
    backdrop->setGeometry(window.rect());
    backdrop->lower();
    // Two columns, 380 px apart, filled row by row. Index 0 lies at (30, 22) and index 1 at (410,
    // 22); index 5 is in the right column of the third row, at (410, 22 + tall + cell).
    const auto place = [&](int index) {
        return QPoint(30 + (index % 2) * (kWidth + 40), 22 + (index < 2 ? 0 : tall + (index / 2 - 1) * cell));
    };
    // The bubble starts 12 px above and to the left of its card, is 364 px wide and ends level
    // with the card's lower edge. That leaves 16 px between the columns and 12 px between the
    // rows.
    const auto bubble = [&](int index, bool own) {
        auto *shape = new BubbleBackdrop(own, &window);
        shape->setGeometry(QRect(place(index) - QPoint(12, 12), QSize(kWidth + 24, (own ? tall : cell) - 12)));
        // A new child starts on top of its siblings, so the bubble has to be moved below a card.
        // This is why the cards are made before the bubbles.
        shape->stackUnder(window.findChildren<P2pFileCard *>().value(0, nullptr));
        shape->show();
    };
    auto held = std::make_shared<SourceLog>();
    sharingWithTwoUploads(held, place(0));
    const QList<std::pair<DownloadStatus, std::function<void(DownloadState &)>>> statuses{
        {DownloadStatus::idle, {}},
        {DownloadStatus::connecting, {}},
        {DownloadStatus::waiting, {}},
        {DownloadStatus::receiving,
         [](DownloadState &s) {
             // 1800000 of 5000000 bytes fill 36 percent of the bar. The remaining 3200000 at
             // 350000 B/s take about 9 seconds, so the time left reads as less than a minute.
             s.received = 1'800'000;
             s.speed = 350'000;
             s.wireBytes = 900'000;
             s.savedBytes = 900'000;
         }},
        {DownloadStatus::paused, [](DownloadState &s) { s.verified = 2'500'000; }},
        {DownloadStatus::done, [](DownloadState &s) { s.savedPath = QStringLiteral("/tmp/отчёт.pdf"); }},
        {DownloadStatus::failed, [](DownloadState &s) { s.message = QStringLiteral("Отправитель больше не раздаёт этот файл"); }},
    };
    for (qsizetype i = 0; i < statuses.size(); ++i) {
        // Shifted by one because the sharing card has place 0; the seven statuses take places 1 to
        // 7.
        downloadIn(statuses[i].first, statuses[i].second, place(static_cast<int>(i) + 1));
    }
    for (int i = 0; i < 8; ++i) {
        bubble(i, i == 0);
    }
    // findChildren returns a list of its own, so the loop is not disturbed when raise() reorders
    // the window's children.
    for (P2pFileCard *shown : window.findChildren<P2pFileCard *>()) {
        shown->raise();
    }
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);
    QApplication::processEvents();
    const QImage now = window.grab().toImage();
    checkScreen(now, QStringLiteral(TAZU_SOURCE_DIR "/docs/screens/p2p-file-card-%1.png")
                         .arg(GetParam() ? QStringLiteral("dark") : QStringLiteral("light")));
    // Every text in the window must fit its clip. Half a pixel on each side is allowed for
    // rounding: a box that sticks out by 0.4 passes, one by 0.6 fails.
    for (const DrawnText &t : recordTexts(window)) {
        EXPECT_TRUE(t.clip.adjusted(-0.5, -0.5, 0.5, 0.5).contains(t.box)) << "cut: " << t.text.toStdString();
    }
    held->gate.complete();
}

INSTANTIATE_TEST_SUITE_P(Themes, P2pFileCardScreens, ::testing::Bool());

} // namespace
} // namespace tazu::test
