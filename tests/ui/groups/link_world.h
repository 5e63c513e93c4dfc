#pragma once

#include "ui/home/home_world.h"

#include "app/ui/kit/snack_bar_host.h"
#include "app/ui/root/home_controller.h"

#include <QWidget>

#include <memory>

namespace tazu::test {

// Three signed-in users on one stand-in server, and a page stack and a snack
// bar host of alice's for the link functions to act on.
class LinkWorld : public HomeWorld {
protected:
    void SetUp() override;
    void TearDown() override;

    // Every text `widget` and its children draw, in order, as one line:
    // wrapped lines and separately drawn words joined by single blanks.
    [[nodiscard]] static QString shownText(QWidget &widget);
    // The text of the snack bar on show, or "" when none shows.
    [[nodiscard]] QString snack() const;
    // Whether the snack bar on show reads `text`. The drawn words are
    // compared without blanks: the bar draws its text in pieces.
    [[nodiscard]] bool snackReads(const QString &text) const;
    // Drops the snack bars shown so far.
    void clearSnacks();
    // The sequence number the server's next request gets.
    [[nodiscard]] qint64 nextSeq();
    // The server's address as alice's client holds it.
    [[nodiscard]] QString server() const;
    // The authority of the server's address ("127.0.0.1:port").
    [[nodiscard]] QString authority() const;

    TazuClient *alice = nullptr;
    TazuClient *bobby = nullptr;
    TazuClient *carol = nullptr;
    HomeController pages;
    std::unique_ptr<QWidget> host;
    std::unique_ptr<SnackBarHost> snacks;
};

} // namespace tazu::test
