#pragma once

#include "app/ui/kit/icon.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class QHBoxLayout;

namespace tazu {

class Appearance;
class Button;
class ChatFonts;
class FontStrip;
class Navigation;
class IconChoice;
class ListRow;
class Providers;
class SectionRow;
class SegmentedButton;
class Slider;
class SwitchRow;
class DropDown;
class ThemeCard;
class NewThemeCard;
class TazuClient;

// The content of the settings page "Оформление": theme mode and themes, the
// message look, layout switches, swipe actions, app icon, avatar shape,
// interface scale and chat list width. Every control takes effect at once;
// the section shows what the models hold whenever they change.
class AppearanceSection final : public QWidget {
    Q_OBJECT

public:
    // `leading` stands before the first control; the section keeps it.
    AppearanceSection(Providers &providers, Navigation &controller, ChatFonts &fonts, QWidget *leading,
                      QWidget *parent = nullptr);

    // A slider value: a whole number as such (16), else with one decimal and a comma (15,5).
    [[nodiscard]] static QString num(double value);

    // The parts, for tests.
    [[nodiscard]] SegmentedButton &modeChoice() const { return *_mode; }
    [[nodiscard]] const QList<ThemeCard *> &themeCards() const { return _cards; }
    [[nodiscard]] NewThemeCard &newThemeCard() const { return *_newCard; }
    [[nodiscard]] SwitchRow &accentRow() const { return *_accent; }
    [[nodiscard]] SectionRow &textSizeRow() const { return *_textSize; }
    [[nodiscard]] SectionRow &radiusRow() const { return *_radius; }
    [[nodiscard]] Slider &textSizeSlider() const;
    [[nodiscard]] Slider &radiusSlider() const;
    [[nodiscard]] SegmentedButton &densityChoice() const;
    [[nodiscard]] SegmentedButton &layoutChoice() const;
    [[nodiscard]] FontStrip &fontStrip() const { return *_fontStrip; }
    [[nodiscard]] SegmentedButton &clockChoice() const;
    [[nodiscard]] SwitchRow &secondsRow() const { return *_seconds; }
    [[nodiscard]] SwitchRow &groupAvatarsRow() const { return *_groupAvatars; }
    [[nodiscard]] SwitchRow &animationsRow() const { return *_animations; }
    [[nodiscard]] Button &styleResetButton() const { return *_styleReset; }
    [[nodiscard]] SwitchRow &bottomTabsRow() const { return *_bottomTabs; }
    [[nodiscard]] SwitchRow &reduceMotionRow() const { return *_reduceMotion; }
    [[nodiscard]] SwitchRow &glassPanelsRow() const { return *_glassPanels; }
    [[nodiscard]] DropDown &swipeLeftList() const { return *_swipeLeft; }
    [[nodiscard]] DropDown &swipeRightList() const { return *_swipeRight; }
    [[nodiscard]] const QList<IconChoice *> &iconChoices() const { return _icons; }
    [[nodiscard]] SegmentedButton &avatarChoice() const;
    [[nodiscard]] SectionRow &scaleRow() const { return *_scale; }
    [[nodiscard]] Slider &scaleSlider() const;
    [[nodiscard]] Button &scaleResetButton() const { return *_scaleReset; }
    [[nodiscard]] ListRow &listWidthRow() const { return *_listWidth; }
    [[nodiscard]] Button &listWidthReset() const { return *_listWidthReset; }

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void _build(QWidget *leading);
    // Shows what the models hold now.
    void _sync();
    void _syncThemes();
    [[nodiscard]] bool _dark() const;
    [[nodiscard]] bool _wide() const;
    // Each adds its row to the column and keeps it showing the model's value.
    SectionRow *_choiceRow(Icon icon, const QString &title, const QStringList &labels,
                           const std::function<int()> &index, const std::function<void(int)> &onChanged,
                           const QString &hint = {});
    SwitchRow *_switchRow(Icon icon, const QString &title, const QString &subtitle, const std::function<bool()> &value,
                          const std::function<void(bool)> &onChanged);
    SectionRow *_sliderRow(Icon icon, const QString &title, Slider *slider, const std::function<double()> &value,
                           const std::function<void(double)> &onChanged, double longPressValue);
    Button *_rightButton(const QString &label, const std::function<void()> &onClicked);

    Providers &_providers;
    Navigation &_controller;
    ChatFonts &_fonts;
    Appearance &_appearance;
    TazuClient &_client;
    // What each control shows, refreshed by _sync in order.
    QList<std::function<void()>> _syncs;
    SegmentedButton *_mode = nullptr;
    QHBoxLayout *_strip = nullptr;
    QString _stripKey;
    QList<ThemeCard *> _cards;
    NewThemeCard *_newCard = nullptr;
    QWidget *_previewSlot = nullptr;
    QString _previewKey;
    SwitchRow *_accent = nullptr;
    SectionRow *_textSize = nullptr;
    SectionRow *_radius = nullptr;
    SectionRow *_density = nullptr;
    SectionRow *_layout = nullptr;
    FontStrip *_fontStrip = nullptr;
    SectionRow *_clock = nullptr;
    SwitchRow *_seconds = nullptr;
    SwitchRow *_groupAvatars = nullptr;
    SwitchRow *_animations = nullptr;
    Button *_styleReset = nullptr;
    SwitchRow *_bottomTabs = nullptr;
    SwitchRow *_reduceMotion = nullptr;
    SwitchRow *_glassPanels = nullptr;
    DropDown *_swipeLeft = nullptr;
    DropDown *_swipeRight = nullptr;
    QList<IconChoice *> _icons;
    SectionRow *_avatars = nullptr;
    SectionRow *_scale = nullptr;
    Button *_scaleReset = nullptr;
    ListRow *_listWidth = nullptr;
    Button *_listWidthReset = nullptr;
};

} // namespace tazu
