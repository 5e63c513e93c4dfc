/*
 * Puts a real message text view into the test window and records what it reports. A test calls
 * show(), acts on the returned view, then reads mentionTaps and selections, which the view's
 * callbacks fill in the order of the events. The settings are an ini file in a temporary
 * directory, so a test starts from fresh ones.
 */
#pragma once

#include "fixtures/quiet_effects.h"
#include "ui/kit/kit_fixture.h"

#include "app/look/appearance.h"
#include "app/prefs.h"
#include "app/ui/chat/feed/message_text_view.h"

#include <QSettings>
#include <QTemporaryDir>

#include <memory>

namespace tazu::test {

// A shown window with an appearance of its own; texts shown in it know the
// user "alice_1" only.
class MessageTextWorld : public KitFixture {
protected:
    MessageTextWorld()
        : prefs(std::make_unique<QSettings>(dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat)),
          appearance(prefs, effects) {}
    // The views go before the appearance they read.
    ~MessageTextWorld() override { qDeleteAll(window.findChildren<QWidget *>(Qt::FindDirectChildrenOnly)); }

    std::unique_ptr<MessageTextView> show(const QString &text, int width = 400, QSizeF trailing = {}) {
        MessageTextView::Fields fields;
        fields.text = text;
        fields.trailing = trailing;
        fields.isKnownMention = [](const QString &username) { return username == u"alice_1"; };
        fields.onMentionTap = [this](const QString &username, QPoint at) { mentionTaps.append({username, at}); };
        fields.onSelection = [this](const QString &selected) { selections.append(selected); };
        auto view = std::make_unique<MessageTextView>(appearance, fields, &window);
        view->setGeometry(8, 8, width, view->heightForWidth(width));
        view->show();
        QApplication::processEvents();
        view->repaint();
        return view;
    }

    // Members are built in this order whatever the initialiser list says: the settings file needs
    // the directory, and the appearance needs both prefs and effects.
    QTemporaryDir dir;
    Prefs prefs;
    QuietEffects effects;
    Appearance appearance;
    QList<std::pair<QString, QPoint>> mentionTaps;
    QStringList selections;
};

} // namespace tazu::test
