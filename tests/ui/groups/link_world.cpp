/*
 * Sets up three signed-in clients and a shown widget for snack bars to appear on, and reads back
 * what the current bar draws. SetUp creates the widget before calling clearSnacks, which builds a
 * snack bar host on it. Drawn text goes from recordTexts through shownText to snack and
 * snackReads.
 */
#include "link_world.h"

#include "ui/support/screen_checks.h"

#include <QRegularExpression>
#include <QUrl>

namespace tazu::test {

void LinkWorld::SetUp() {
    HomeWorld::SetUp();
    alice = &ready(slot(), QStringLiteral("alice"));
    bobby = &ready(slot(), QStringLiteral("bobby"));
    carol = &ready(slot(), QStringLiteral("carol"));
    host = std::make_unique<QWidget>();
    host->resize(480, 320);
    host->show();
    clearSnacks();
}

void LinkWorld::TearDown() {
    // The snack bar host goes first, while the widget it was built on still exists.
    snacks.reset();
    host.reset();
    HomeWorld::TearDown();
}

QString LinkWorld::shownText(QWidget &widget) {
    QStringList texts;
    for (const DrawnText &drawn : recordTexts(widget)) {
        texts.append(drawn.text);
    }
    return texts.join(QLatin1Char(' ')).simplified();
}

QString LinkWorld::snack() const {
    QWidget *bar = snacks->current();
    return bar ? shownText(*bar) : QString();
}

bool LinkWorld::snackReads(const QString &text) const {
    const auto squeezed = [](QString t) { return t.remove(QRegularExpression(QStringLiteral("\\s"))); };
    return squeezed(snack()) == squeezed(text);
}

void LinkWorld::clearSnacks() {
    // Without this reset, make_unique would build the new host while the old one still stood on
    // the same widget.
    snacks.reset();
    snacks = std::make_unique<SnackBarHost>(*host);
}

qint64 LinkWorld::nextSeq() {
    // A last logged seq of 41 gives 42; an entry without a seq counts as 0 and gives 1.
    return log().back().value("seq", qint64(0)) + 1;
}

QString LinkWorld::server() const {
    return alice->server();
}

QString LinkWorld::authority() const {
    return QUrl(alice->server()).authority();
}

} // namespace tazu::test
