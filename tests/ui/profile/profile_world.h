#pragma once

#include "ui/home/home_world.h"

#include "app/state/users_model.h"
#include "app/ui/kit/animation.h"
#include "app/ui/kit/snack_bar_host.h"
#include "ui/support/screen_checks.h"

#include <QCoreApplication>

namespace tazu::test {

// Signed-in clients against a stand-in server with the whole window over
// one of them. Pages shown without the window move at once; the window
// follows the appearance's motion setting.
class ProfileWorld : public HomeWorld {
protected:
    ProfileWorld() { Animation::setReducedMotion(true); }
    ~ProfileWorld() override { Animation::setReducedMotion(false); }

    // Where the request log stands now: later entries have at least this seq.
    qint64 mark() {
        const Json entries = log();
        return entries.empty() ? 0 : entries.back().value("seq", qint64(0)) + 1;
    }
    // The log's entries of one method and path since `since`.
    QList<Json> requests(qint64 since, const QString &method, const QString &path) {
        QList<Json> out;
        for (const Json &entry : log(since)) {
            if (entry.value("method", std::string()) == method.toStdString() &&
                entry.value("path", std::string()) == path.toStdString()) {
                out.append(entry);
            }
        }
        return out;
    }

    // The text of the snack bar over the widget's window, or "" when none shows.
    static QString snackOver(QWidget &place) {
        QWidget *bar = SnackBarHost::of(place).current();
        if (!bar || !bar->isVisible()) {
            return {};
        }
        QStringList texts;
        for (const DrawnText &t : recordTexts(*bar)) {
            texts.append(t.text);
        }
        return texts.join(QLatin1Char(' '));
    }
};

} // namespace tazu::test
