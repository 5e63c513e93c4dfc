#include "app/ui/appearance/view/appearance_section.h"

#include "app/look/appearance.h"
#include "app/state/tazu_client.h"
#include "app/ui/appearance/view/appearance_icons.h"
#include "app/ui/appearance/view/font_strip.h"
#include "app/ui/appearance/view/icon_choice.h"
#include "app/ui/appearance/view/theme_cards.h"
#include "app/ui/widgets/theme_choice.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/drop_down.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/menu.h"
#include "app/ui/kit/segmented_button.h"
#include "app/ui/kit/slider.h"
#include "app/ui/kit/switch_row.h"
#include "app/ui/kit/text_label.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/kit/wrap_layout.h"
#include "app/ui/nav/home_layout.h"
#include "app/ui/nav/navigation.h"
#include "app/ui/nav/providers.h"
#include "app/ui/widgets/section_row.h"
#include "app/ui/widgets/theme_preview.h"
#include "app/ui/widgets/wallpaper_icons.h"

#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace tazu {

namespace {

constexpr int kHintPx = 12;
constexpr int kStripHeight = 150;
constexpr int kCardGap = 10;
constexpr int kPreviewHeight = 150;
constexpr int kIconGap = 10;
constexpr int kIconLineGap = 8;
constexpr int kPad = 16;
constexpr double kDefaultTextSize = 15.5;
constexpr double kDefaultRadius = 16;
// Within 0.004 of 1 counts as 1, a stored 1.004 included, whose distance from 1 comes out a hair above 0.004.
constexpr double kScaleSlack = 0.004 + 1e-9;

const QList<SwipeAction> kSwipes{SwipeAction::pin, SwipeAction::read, SwipeAction::mute, SwipeAction::none};
const QList<AppIconStyle> kIconStyles{AppIconStyle::night,  AppIconStyle::day,      AppIconStyle::mint,
                                      AppIconStyle::sunset, AppIconStyle::graphite, AppIconStyle::violet};

QString percent(double scale) {
    return QString::number(std::lround(scale * 100)) + QLatin1Char('%');
}

// The moment whose time shows how message times will read.
qint64 sampleMoment() {
    return QDateTime(QDate(2026, 9, 29), QTime(14, 5, 9)).toMSecsSinceEpoch();
}

QWidget *padded(QWidget *widget, Qt::Alignment alignment = {}, int vertical = 0) {
    auto *holder = new QWidget;
    auto *line = new QHBoxLayout(holder);
    line->setContentsMargins(kPad, vertical, kPad, vertical);
    line->addWidget(widget, 0, alignment);
    return holder;
}

} // namespace

AppearanceSection::AppearanceSection(Providers &providers, Navigation &controller, ChatFonts &fonts,
                                     QWidget *leading, QWidget *parent)
    : QWidget(parent), _providers(providers), _controller(controller), _fonts(fonts),
      _appearance(providers.appearance()), _client(providers.client()) {
    _build(leading);
    connect(&_appearance, &Appearance::changed, this, &AppearanceSection::_sync);
    connect(&_client, &TazuClient::changed, this, &AppearanceSection::_sync);
    _sync();
}

QString AppearanceSection::num(double value) {
    if (value == std::round(value)) {
        return QString::number(static_cast<qint64>(std::round(value)));
    }
    return QString::number(value, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(','));
}

void AppearanceSection::_build(QWidget *leading) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(leading);

    _mode = new SegmentedButton(
        {{QStringLiteral("Авто"), AppearanceIcons::autoBrightness(), QStringLiteral("Как в системе")},
         {QStringLiteral("День"), AppearanceIcons::sun()},
         {QStringLiteral("Ночь"), Glyphs::moon()}});
    _mode->setShowsCheck(false);
    connect(_mode, &SegmentedButton::selectedChanged, this,
            [this](int index) { _client.setThemeMode(static_cast<ThemeMode>(index)); });
    _syncs.append([this] { _mode->setSelected(static_cast<int>(_client.themeMode())); });
    column->addWidget(padded(_mode, Qt::AlignLeft));
    auto *modeHint = new TextLabel(
        QStringLiteral("Светлая тема — для дня, тёмная — для ночи. Нажмите, чтобы выбрать; свою тему — изменить."),
        kHintPx, QFont::Normal, TextLabel::Tone::muted);
    modeHint->setWordWrap(true);
    column->addWidget(padded(modeHint, {}, kIconLineGap));

    auto *strip = new QScrollArea;
    strip->setFrameShape(QFrame::NoFrame);
    strip->setFixedHeight(kStripHeight);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setWidgetResizable(true);
    auto *cards = new QWidget;
    cards->setAutoFillBackground(false);
    strip->viewport()->setAutoFillBackground(false);
    _strip = new QHBoxLayout(cards);
    _strip->setContentsMargins(kPad, 0, kPad, 0);
    _strip->setSpacing(kCardGap);
    _newCard = new NewThemeCard;
    connect(_newCard, &NewThemeCard::clicked, this, [this] {
        _controller.open(ThemeEditorPage{.themeId = std::nullopt, .baseId = _appearance.current(_dark()).id});
    });
    _strip->addWidget(_newCard, 0, Qt::AlignTop);
    _strip->addStretch(1);
    strip->setWidget(cards);
    column->addWidget(strip);
    _syncs.append([this] { _syncThemes(); });

    _previewSlot = new QWidget;
    new QVBoxLayout(_previewSlot);
    _previewSlot->layout()->setContentsMargins(kPad, 0, kPad, 0);
    column->addWidget(_previewSlot);

    _accent = new SwitchRow(WallpaperIcons::palette(), QStringLiteral("Цвет как в системе"));
    connect(_accent, &SwitchRow::clicked, this, [this](bool on) { _appearance.setUseSystemAccent(on); });
    _syncs.append([this] {
        const bool known = _appearance.systemAccent().has_value();
        _accent->setSubtitle(known ? QStringLiteral("Акцент — цветом системы, в любой теме")
                                   : QStringLiteral("Эта система своего цвета не сообщает"));
        _accent->setChecked(known && _appearance.useSystemAccent());
        _accent->setEnabled(known);
    });
    column->addWidget(_accent);

    auto *textSize = new Slider(ChatStyle::kMinTextSize, ChatStyle::kMaxTextSize, 24);
    textSize->setFormat(&AppearanceSection::num);
    _textSize = _sliderRow(
        AppearanceIcons::textSize(), QStringLiteral("Размер текста сообщений"), textSize,
        [this] { return _appearance.chatStyle().textSize; }, [this](double v) { _appearance.setTextSize(v); },
        kDefaultTextSize);
    auto *radius = new Slider(ChatStyle::kMinRadius, ChatStyle::kMaxRadius, 22);
    radius->setFormat(&AppearanceSection::num);
    _radius = _sliderRow(
        AppearanceIcons::roundedCorner(), QStringLiteral("Скругление углов"), radius,
        [this] { return _appearance.chatStyle().radius; }, [this](double v) { _appearance.setBubbleRadius(v); },
        kDefaultRadius);

    const auto restyle = [this](const ChatStyle::Changes &changes) {
        _appearance.setChatStyle(_appearance.chatStyle().copyWith(changes));
    };
    _density = _choiceRow(
        AppearanceIcons::density(), QStringLiteral("Плотность сообщений"),
        {QStringLiteral("Плотно"), QStringLiteral("Обычно"), QStringLiteral("Просторно")},
        [this] { return static_cast<int>(_appearance.chatStyle().density); },
        [restyle](int i) { restyle({.density = static_cast<MessageDensity>(i)}); });
    _layout = _choiceRow(
        AppearanceIcons::agenda(), QStringLiteral("Вид переписки"),
        {QStringLiteral("Пузыри"), QStringLiteral("Строки")},
        [this] { return static_cast<int>(_appearance.chatStyle().layout); },
        [restyle](int i) { restyle({.layout = static_cast<ChatLayout>(i)}); },
        QStringLiteral("В строках все сообщения стоят слева, и у каждой серии сообщений одного отправителя — "
                       "аватарка и имя."));

    _fontStrip = new FontStrip(_fonts, _appearance.chatStyle().font);
    connect(_fontStrip, &FontStrip::chosen, this, [restyle](ChatFont font) { restyle({.font = font}); });
    _syncs.append([this] { _fontStrip->setValue(_appearance.chatStyle().font); });
    column->addWidget(new SectionRow(AppearanceIcons::font(), QStringLiteral("Шрифт сообщений"), _fontStrip));

    _clock = _choiceRow(
        Glyphs::clock(), QStringLiteral("Время у сообщений"), {QStringLiteral("24 часа"), QStringLiteral("12 часов")},
        [this] { return _appearance.chatStyle().clock12 ? 1 : 0; }, [restyle](int i) { restyle({.clock12 = i == 1}); });
    _seconds = _switchRow(
        AppearanceIcons::timer(), QStringLiteral("Время с секундами"), {},
        [this] { return _appearance.chatStyle().seconds; }, [restyle](bool on) { restyle({.seconds = on}); });
    _syncs.append([this] { _seconds->setSubtitle(_appearance.chatStyle().time(sampleMoment())); });
    _groupAvatars = _switchRow(
        Glyphs::person(false), QStringLiteral("Аватарки в группах"),
        QStringLiteral("У чужих сообщений — фото отправителя"), [this] { return _appearance.chatStyle().groupAvatars; },
        [restyle](bool on) { restyle({.groupAvatars = on}); });
    _animations = _switchRow(
        AppearanceIcons::sparkle(), QStringLiteral("Анимации сообщений"),
        QStringLiteral("Новые плавно появляются, удалённые рассыпаются в пыль"),
        [this] { return _appearance.chatStyle().animations; }, [restyle](bool on) { restyle({.animations = on}); });
    _styleReset = _rightButton(QStringLiteral("Сообщения — как было"), [this] { _appearance.setChatStyle({}); });
    _syncs.append([this] { _styleReset->setVisible(_appearance.chatStyle() != ChatStyle{}); });

    _bottomTabs = _switchRow(
        AppearanceIcons::dashboard(), QStringLiteral("Вкладки внизу"),
        QStringLiteral("Чаты, профиль и настройки — внизу экрана, под большим пальцем"),
        [this] { return _appearance.bottomTabs(); }, [this](bool on) { _appearance.setBottomTabs(on); });
    _syncs.append([this] { _bottomTabs->setVisible(!_wide()); });
    _reduceMotion = _switchRow(
        AppearanceIcons::motionOff(), QStringLiteral("Меньше движения"),
        QStringLiteral("Без анимаций сообщений, переливов фона и смены страниц"),
        [this] { return _appearance.reduceMotion(); }, [this](bool on) { _appearance.setReduceMotion(on); });
    _glassPanels = _switchRow(
        AppearanceIcons::blur(), QStringLiteral("Стеклянные панели"),
        QStringLiteral("Шапка и строка ввода прозрачные: под ними видно фон и сообщения"),
        [this] { return _appearance.glassPanels(); }, [this](bool on) { _appearance.setGlassPanels(on); });

    const QStringList swipeLabels{QStringLiteral("Закрепить"), QStringLiteral("Прочитано"), QStringLiteral("Без звука"),
                                  QStringLiteral("Ничего")};
    for (const bool left : {true, false}) {
        auto *list = new DropDown(swipeLabels);
        auto *row = new ListRow(left ? AppearanceIcons::swipeLeft() : AppearanceIcons::swipeRight(),
                                left ? QStringLiteral("Смахнуть чат влево") : QStringLiteral("Смахнуть чат вправо"));
        row->setTrailing(list);
        connect(list, &DropDown::activated, this, [this, left](int index) {
            if (index < 0 || index >= kSwipes.size()) {
                return;
            }
            left ? _appearance.setSwipeLeft(kSwipes[index]) : _appearance.setSwipeRight(kSwipes[index]);
        });
        _syncs.append([this, list, left] {
            list->setCurrentIndex(
                static_cast<int>(kSwipes.indexOf(left ? _appearance.swipeLeft() : _appearance.swipeRight())));
        });
        (left ? _swipeLeft : _swipeRight) = list;
        column->addWidget(row);
    }

    auto *icons = new QWidget;
    auto *wrap = new WrapLayout(kIconGap, icons);
    wrap->setLineSpacing(kIconLineGap);
    wrap->setContentsMargins(0, 0, 0, 0);
    for (const AppIconStyle style : kIconStyles) {
        auto *choice = new IconChoice(style);
        connect(choice, &IconChoice::clicked, this, [this, style] { _appearance.setAppIcon(style); });
        wrap->addWidget(choice);
        _icons.append(choice);
    }
    _syncs.append([this] {
        for (IconChoice *choice : std::as_const(_icons)) {
            choice->setOn(choice->style() == _appearance.appIcon());
        }
    });
    column->addWidget(new SectionRow(AppearanceIcons::apps(), QStringLiteral("Значок приложения"), icons));

    _avatars = _choiceRow(
        AppearanceIcons::face(), QStringLiteral("Форма аватарок"),
        {QStringLiteral("Круглые"), QStringLiteral("Скруглённые")},
        [this] { return _appearance.roundedAvatars() ? 1 : 0; },
        [this](int i) { _appearance.setRoundedAvatars(i == 1); });

    auto *scale = new Slider(Appearance::kMinUiScale, Appearance::kMaxUiScale, 14);
    scale->setFormat(&percent);
    _scale = _sliderRow(
        AppearanceIcons::formatSize(), QStringLiteral("Масштаб интерфейса"), scale,
        [this] { return _appearance.uiScale(); }, [this](double v) { _appearance.setUiScale(v); }, 1.0);
    _scaleReset = _rightButton(QStringLiteral("Вернуть 100%"), [this] { _appearance.setUiScale(1.0); });
    _syncs.append([this] { _scaleReset->setVisible(std::abs(_appearance.uiScale() - 1.0) > kScaleSlack); });

    _listWidth = new ListRow(AppearanceIcons::sidebar(), QStringLiteral("Ширина списка чатов"),
                             QStringLiteral("Потяните за границу между списком и перепиской"));
    _listWidthReset = new Button(Button::Kind::text, QStringLiteral("Сбросить"));
    connect(_listWidthReset, &Button::clicked, this, [this] { _appearance.setListWidth(std::nullopt); });
    _listWidth->setTrailing(_listWidthReset);
    _syncs.append([this] {
        const bool stored = _appearance.listWidth().has_value();
        _listWidth->setVisible(_wide() || stored);
        _listWidthReset->setVisible(stored);
    });
    column->addWidget(_listWidth);
    column->addStretch(1);
}

SectionRow *AppearanceSection::_choiceRow(Icon icon, const QString &title, const QStringList &labels,
                                          const std::function<int()> &index, const std::function<void(int)> &onChanged,
                                          const QString &hint) {
    SectionRow *row = ChoiceRow::make(std::move(icon), title, labels, hint);
    layout()->addWidget(row);
    SegmentedButton &segments = ChoiceRow::segments(*row);
    connect(&segments, &SegmentedButton::selectedChanged, this, [onChanged](int i) { onChanged(i); });
    _syncs.append([&segments, index] { segments.setSelected(index()); });
    return row;
}

SwitchRow *AppearanceSection::_switchRow(Icon icon, const QString &title, const QString &subtitle,
                                         const std::function<bool()> &value,
                                         const std::function<void(bool)> &onChanged) {
    auto *row = new SwitchRow(std::move(icon), title, subtitle);
    connect(row, &SwitchRow::clicked, this, [onChanged](bool on) { onChanged(on); });
    _syncs.append([row, value] { row->setChecked(value()); });
    layout()->addWidget(row);
    return row;
}

SectionRow *AppearanceSection::_sliderRow(Icon icon, const QString &title, Slider *slider,
                                          const std::function<double()> &value,
                                          const std::function<void(double)> &onChanged, double longPressValue) {
    slider->setValueLabelVisible(true);
    auto *row = new SectionRow(std::move(icon), title, slider);
    row->setLongPressEnabled(true);
    connect(slider, &Slider::valueChanged, this, [onChanged](double v) { onChanged(v); });
    connect(row, &SectionRow::longPressed, this, [onChanged, longPressValue] { onChanged(longPressValue); });
    _syncs.append([slider, value] {
        if (!slider->isDragging()) {
            slider->setValue(value());
        }
    });
    layout()->addWidget(row);
    return row;
}

Button *AppearanceSection::_rightButton(const QString &label, const std::function<void()> &onClicked) {
    auto *button = new Button(Button::Kind::text, label);
    connect(button, &Button::clicked, this, [onClicked] { onClicked(); });
    auto *holder = new QWidget;
    auto *line = new QHBoxLayout(holder);
    line->setContentsMargins(kPad, 0, kPad, 0);
    line->addStretch(1);
    line->addWidget(button);
    layout()->addWidget(holder);
    return button;
}

Slider &AppearanceSection::textSizeSlider() const {
    return static_cast<Slider &>(_textSize->content());
}

Slider &AppearanceSection::radiusSlider() const {
    return static_cast<Slider &>(_radius->content());
}

Slider &AppearanceSection::scaleSlider() const {
    return static_cast<Slider &>(_scale->content());
}

SegmentedButton &AppearanceSection::densityChoice() const {
    return ChoiceRow::segments(*_density);
}

SegmentedButton &AppearanceSection::layoutChoice() const {
    return ChoiceRow::segments(*_layout);
}

SegmentedButton &AppearanceSection::clockChoice() const {
    return ChoiceRow::segments(*_clock);
}

SegmentedButton &AppearanceSection::avatarChoice() const {
    return ChoiceRow::segments(*_avatars);
}

bool AppearanceSection::_dark() const {
    return ThemeManager::of(this).brightness == Brightness::dark;
}

bool AppearanceSection::_wide() const {
    return HomeLayout::wideAt(window()->width());
}

void AppearanceSection::_sync() {
    for (const std::function<void()> &sync : std::as_const(_syncs)) {
        sync();
    }
}

void AppearanceSection::_syncThemes() {
    const QList<ThemeSpec> themes = _appearance.all();
    const QString dayId = _appearance.day().id;
    const QString nightId = _appearance.night().id;
    QString key;
    for (const ThemeSpec &spec : themes) {
        key += QString::fromStdString(spec.toJson().dump()) + (spec.id == (spec.dark ? nightId : dayId) ? u'+' : u'-');
    }
    if (key != _stripKey) {
        _stripKey = key;
        // The tapped card may be the one going: cards leave after their handlers return.
        for (ThemeCard *card : std::as_const(_cards)) {
            card->hide();
            card->deleteLater();
        }
        _cards.clear();
        int at = 0;
        for (const ThemeSpec &spec : themes) {
            auto *card = new ThemeCard(_providers, spec, spec.id == (spec.dark ? nightId : dayId));
            const auto edit = [this, id = spec.id] { _controller.open(ThemeEditorPage{.themeId = id}); };
            connect(card, &ThemeCard::clicked, this, [this, spec, edit] {
                if (_appearance.isChosen(spec) && !spec.builtIn) {
                    edit();
                } else {
                    chooseTheme(_appearance, _client, spec);
                }
            });
            connect(card, &ThemeCard::editRequested, this, edit);
            _strip->insertWidget(at++, card, 0, Qt::AlignTop);
            _cards.append(card);
        }
    }

    const ThemeSpec shown = _appearance.effective(_appearance.current(_dark()));
    const QString previewKey =
        QString::fromStdString(shown.toJson().dump()) + QString::number(qHash(_appearance.chatStyle()));
    if (previewKey != _previewKey) {
        _previewKey = previewKey;
        delete _previewSlot->layout()->takeAt(0);
        qDeleteAll(_previewSlot->findChildren<ThemePreview *>(Qt::FindDirectChildrenOnly));
        _previewSlot->layout()->addWidget(
            new ThemePreview(_providers, {.spec = shown, .height = kPreviewHeight, .compact = false, .chrome = false}));
    }
}

void AppearanceSection::showEvent(QShowEvent *event) {
    // Wide or narrow is the window's width, which may change while the column keeps its own.
    window()->installEventFilter(this);
    _sync();
    QWidget::showEvent(event);
}

bool AppearanceSection::eventFilter(QObject *watched, QEvent *event) {
    if (watched == window() && event->type() == QEvent::Resize) {
        _sync();
    }
    return QWidget::eventFilter(watched, event);
}

void AppearanceSection::changeEvent(QEvent *event) {
    // The theme on screen turned light or dark: the preview and the new-theme base follow.
    if (event->type() == QEvent::PaletteChange) {
        _sync();
    }
    QWidget::changeEvent(event);
}

} // namespace tazu
