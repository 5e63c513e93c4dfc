#pragma once

#include "ui/kit/kit_fixture.h"

#include "app/prefs.h"
#include "app/ui/widgets/emoji/emoji_picker.h"

#include <QAbstractButton>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

namespace tazu::test {

// A shown window, a settings file of its own and pickers coloured from the
// window's theme the way the chat screen colours them.
class EmojiWorld : public KitFixture {
protected:
    EmojiWorld() : prefs(openPrefs()) {}

    [[nodiscard]] std::unique_ptr<Prefs> openPrefs() const {
        return std::make_unique<Prefs>(
            std::make_unique<QSettings>(dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat));
    }

    [[nodiscard]] EmojiPickerConfig themed() const {
        const AppTheme &theme = ThemeManager::of(&window);
        const QColor surface = QColor::fromRgba(theme.scheme.surface);
        const QColor primary = QColor::fromRgba(theme.scheme.primary);
        const QColor muted = QColor::fromRgba(theme.colors.muted);
        EmojiPickerConfig config;
        config.background = config.categoryBackground = config.bottomBarBackground = config.buttonBackground =
            config.searchBackground = config.toneDialogBackground = surface;
        config.indicator = config.selectedIcon = config.backspaceIcon = primary;
        config.icon = config.buttonIcon = config.searchButtons = config.toneIndicator = muted;
        return config;
    }

    // A picker 360 px wide in the window; `drawableOnly` off skips the font check.
    EmojiPicker &make(EmojiPickerConfig config, bool drawableOnly = false) {
        config.onlyDrawable = drawableOnly;
        picker = std::make_unique<EmojiPicker>(std::move(config), *prefs, &window);
        picker->setGeometry(0, 0, kWidth, picker->config().height);
        picker->show();
        QApplication::processEvents();
        EXPECT_TRUE(QTest::qWaitFor([this] { return picker->isReady(); }, kCheckWait));
        // The grid's scroll bar, shown once it fills, narrows the cells.
        QApplication::processEvents();
        return *picker;
    }

    // The picker's button with tooltip `tip`; null when there is none.
    [[nodiscard]] QAbstractButton *button(const QString &tip) const {
        for (QAbstractButton *b : picker->findChildren<QAbstractButton *>()) {
            if (b->toolTip() == tip) {
                return b;
            }
        }
        return nullptr;
    }

    // A tap in `widget` at `at`.
    static void tap(QWidget *widget, QPointF at) {
        QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, at.toPoint());
    }

    static constexpr int kWidth = 360;
    // The font check shapes every emoji once, slower under the sanitizers.
    static constexpr int kCheckWait = 60000;

    QTemporaryDir dir;
    std::unique_ptr<Prefs> prefs;
    std::unique_ptr<EmojiPicker> picker;
};

} // namespace tazu::test
