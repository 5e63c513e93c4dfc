// The file card in a message: saving into the download folder, opening the
// saved copy or the sender's original, and its failures.

#include "ui/chat/attachments_world.h"

#include "app/media/downloads.h"
#include "app/media/media_service.h"
#include "app/ui/chat/attachments/file_attachment.h"
#include "fixtures/client_services.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QUrl>

namespace tazu::test {
namespace {

// The tests wait for this exact text as the sign that a save has finished, and only then look at
// the disk.
const QString kSaved = QStringLiteral("Сохранено. Нажми на файл, чтобы открыть");

// Files go from alice to bob. Cards are placed in one window, where snacks are looked for, and
// opening goes through a callback, so no outside program is started.
class FileCard : public AttachmentsWorld {
protected:
    void SetUp() override {
        AttachmentsWorld::SetUp();
        window.resize(400, 300);
        window.show();
    }
    // The services lean on their clients, which the world closes.
    void TearDown() override {
        services.clear();
        AttachmentsWorld::TearDown();
    }

    // Each card gets services of its own, kept in the fixture because the card works through their
    // providers. The card belongs to the test and is gone when the test body ends, before TearDown
    // clears the services.
    std::unique_ptr<FileAttachment> card(TazuClient &client, const ChatMessage &m, bool mine, UrlOpener opener) {
        services.push_back(std::make_unique<ClientServices>(client));
        auto view = std::make_unique<FileAttachment>(services.back()->providers, m, *m.media(), mine, &window,
                                                     std::move(opener));
        view->setGeometry(0, 0, 240, 50);
        view->show();
        return view;
    }
    // Records each address it is asked to open and gives the chosen answer, where false plays a
    // system that cannot open the file. The answer is captured by value because the opener
    // outlives this call.
    UrlOpener catching(bool answer = true) {
        return [this, answer](const QUrl &url) {
            opened.append(url);
            return answer;
        };
    }
    static void tap(QWidget &view) { QTest::mouseClick(&view, Qt::LeftButton, {}, view.rect().center()); }
    [[nodiscard]] QString downloads() const { return home() + QStringLiteral("/Downloads/Tazu/"); }

    QWidget window;
    QList<QUrl> opened;
    // Held by pointer, so the services of an earlier card stay where they are when a second card
    // makes the vector grow.
    std::vector<std::unique_ptr<ClientServices>> services;
};

// The first tap must save without opening anything. The second must open the copy in the download
// folder, not fetch it again into another place.
TEST_F(FileCard, TheFirstTapSavesTheSecondOpensTheSavedCopy) {
    ChatsModel::MediaSend options;
    options.name = QStringLiteral("отчёт.txt");
    const ChatMessage m = received(send("строки отчёта", QStringLiteral("text/plain"), QStringLiteral("file"), options));
    auto view = card(*bob, m, false, catching());
    tap(*view);
    ASSERT_TRUE(spinUntil([&] { return snackOver(window) == kSaved; }));
    QFile saved(downloads() + QStringLiteral("отчёт.txt"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray("строки отчёта"));
    EXPECT_FALSE(view->busy());
    EXPECT_TRUE(opened.isEmpty());

    tap(*view);
    ASSERT_TRUE(spinUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened.front(), QUrl::fromLocalFile(saved.fileName()));
}

TEST_F(FileCard, AnOpenerThatRefusesIsReported) {
    const ChatMessage m = received(send("данные", QStringLiteral("application/octet-stream"), QStringLiteral("file")));
    auto view = card(*bob, m, false, catching(false));
    tap(*view);
    ASSERT_TRUE(spinUntil([&] { return snackOver(window) == kSaved; }));
    tap(*view);
    // The message starts as a failed download although the copy was saved, because a refusal to
    // open is reported with the same words.
    ASSERT_TRUE(spinUntil([&] {
        return snackOver(window) == u"Не удалось скачать: Нет приложения, которое открывает этот файл";
    }));
}

TEST_F(FileCard, TheSendersOwnFileOpensTheOriginalUntilItChanges) {
    const QString original = home() + QStringLiteral("/мой.txt");
    QFile file(original);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("первый вариант");
    file.close();
    ChatsModel::MediaSend options;
    options.name = QStringLiteral("мой.txt");
    // The source path ties the sent media to the sender's own file, which lets the card open it
    // without a download.
    options.sourcePath = original;
    const ChatsModel::Message sent = send("первый вариант", QStringLiteral("text/plain"), QStringLiteral("file"), options);
    // The link to the original may be recorded some time after send returns, so the tap waits
    // until the downloads know this media id.
    ASSERT_TRUE(spinUntil([&] { return alice->media().downloads()->known(sent->media()->id); }));
    auto view = card(*alice, *sent, true, catching());
    tap(*view);
    ASSERT_TRUE(spinUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened.front(), QUrl::fromLocalFile(original));

    // Opening for writing empties the file first, so both its content and its length differ from
    // what was sent.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("правка");
    file.close();
    tap(*view);
    ASSERT_TRUE(spinUntil([&] { return snackOver(window) == kSaved; }));
    QFile copy(downloads() + QStringLiteral("мой.txt"));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    // The saved copy has the bytes that were sent, not the edited ones, and the original on disk
    // is left as it is.
    EXPECT_EQ(copy.readAll(), QByteArray("первый вариант"));
    // Still only the first opening: the tap after the edit saved a copy and opened nothing.
    EXPECT_EQ(opened.size(), 1);
}

TEST_F(FileCard, ATapWhileBusyDoesNothing) {
    const ChatMessage m = received(send("медленно", QStringLiteral("text/plain"), QStringLiteral("file")));
    // The delay of 800 ms holds the first download open long enough for the second tap to land
    // inside it.
    delayGets(QStringLiteral("/api/media/") + m.media()->id, 800);
    auto view = card(*bob, m, false, catching());
    tap(*view);
    // The card is busy as soon as the tap returns, before any reply from the server.
    EXPECT_TRUE(view->busy());
    tap(*view);
    ASSERT_TRUE(spinUntil([&] { return snackOver(window) == kSaved; }));
    // The second tap must add neither a request nor a file, so both counts stay at one.
    EXPECT_EQ(getsOf(m.media()->id), 1);
    EXPECT_EQ(QDir(downloads()).entryList(QDir::Files).size(), 1);
}

// A name that looks like markup has to appear letter by letter, with no bold text made from it.
TEST_F(FileCard, NamesAreDrawnAsTheyStandAndAMissingOneIsFile) {
    ChatsModel::MediaSend options;
    options.name = QStringLiteral("<b>x</b>");
    const ChatMessage tagged = received(send("x", QStringLiteral("text/html"), QStringLiteral("file"), options));
    const ChatMessage nameless = received(send("безымянный", QStringLiteral("text/plain"), QStringLiteral("file")));
    auto first = card(*bob, tagged, false, catching());
    auto second = card(*bob, nameless, false, catching());
    // Collects the texts the widget actually paints, so the check covers what a reader sees and
    // not a stored property.
    const auto drawn = [](QWidget &view) {
        QStringList texts;
        for (const DrawnText &t : recordTexts(view)) {
            texts.append(t.text);
        }
        return texts;
    };
    EXPECT_TRUE(drawn(*first).contains(QStringLiteral("<b>x</b>")));
    EXPECT_TRUE(drawn(*second).contains(QStringLiteral("Файл")));
    tap(*second);
    ASSERT_TRUE(spinUntil([&] { return snackOver(window) == kSaved; }));
    // A file without a name is shown with a capital letter but saved in lower case and without an
    // extension.
    EXPECT_TRUE(QFile::exists(downloads() + QStringLiteral("файл")));
}

} // namespace
} // namespace tazu::test
