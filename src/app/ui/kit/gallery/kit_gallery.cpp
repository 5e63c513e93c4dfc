#include "app/ui/kit/gallery/kit_gallery.h"

#include "app/ui/kit/app_bar.h"
#include "app/ui/kit/bottom_sheet.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/card.h"
#include "app/ui/kit/checkbox.h"
#include "app/ui/kit/dialog.h"
#include "app/ui/kit/divider.h"
#include "app/ui/kit/drop_down.h"
#include "app/ui/kit/fab.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/list_row.h"
#include "app/ui/kit/menu.h"
#include "app/ui/kit/segmented_button.h"
#include "app/ui/kit/slider.h"
#include "app/ui/kit/snack_bar_host.h"
#include "app/ui/kit/spinner.h"
#include "app/ui/kit/switch_row.h"
#include "app/ui/kit/text_field.h"
#include "app/ui/kit/text_label.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/kit/tooltip_bubble.h"
#include "app/ui/widgets/tazu_logo.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace tazu {

namespace {

constexpr int kMargin = 24;
constexpr int kColumnGap = 32;
constexpr int kColumnWidth = (KitGallery::kWidth - 2 * kMargin - kColumnGap) / 2;
constexpr int kSectionGap = 24;
constexpr int kHeadingGap = 8;
constexpr int kItemGap = 8;
constexpr int kHeadingPx = 14;
constexpr int kFrameRadius = 12;
constexpr int kOverlayFrameHeight = 280;
constexpr int kSnackFrameHeight = 96;
constexpr int kLogoSize = 48;

QByteArray stroked(const char *path) {
    return QByteArray(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path d=")") + path +
           R"(" fill="none" stroke="#000" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/></svg>)";
}

Icon bellIcon() {
    return Icon::fromSvg(stroked("M6 17v-6a6 6 0 0 1 12 0v6l2 2H4zM10 21h4"));
}
Icon paletteIcon() {
    return Icon::fromSvg(stroked("M4 12a8 8 0 1 0 16 0a8 8 0 1 0-16 0M9 9h.01M15 9h.01M12 15h.01"));
}
Icon motionIcon() {
    return Icon::fromSvg(stroked("M3 12h4l2-6 4 12 2-6h6"));
}
Icon textSizeIcon() {
    return Icon::fromSvg(stroked("M4 7V5h10v2M9 5v14M14 12h6M17 12v7"));
}
Icon personIcon() {
    return Icon::fromSvg(stroked("M12 12a4 4 0 1 0 0-8a4 4 0 1 0 0 8zM5 20a7 7 0 0 1 14 0"));
}
Icon swipeIcon() {
    return Icon::fromSvg(stroked("M5 12h14M15 8l4 4-4 4"));
}
Icon chatIcon() {
    return Icon::fromSvg(stroked("M4 5h16v11H8l-4 4z"));
}
Icon searchIcon() {
    return Icon::fromSvg(stroked("M10 17a7 7 0 1 0 0-14a7 7 0 1 0 0 14zM15 15l6 6"));
}

// A framed stand-in for a window, for what opens over one.
class Frame final : public QWidget {
public:
    Frame(int height, QWidget *parent = nullptr) : QWidget(parent) { setFixedHeight(height); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(kit::colour(ThemeManager::of(this).scheme.surfaceContainer));
        painter.drawRoundedRect(QRectF(rect()), kFrameRadius, kFrameRadius);
    }
};

class Column final {
public:
    explicit Column(QVBoxLayout *layout) : _layout(layout) {}

    void section(const QString &title) {
        if (_layout->count() > 0) {
            _layout->addSpacing(kSectionGap);
        }
        _layout->addWidget(new TextLabel(title, kHeadingPx, QFont::Medium, TextLabel::Tone::primary));
        _layout->addSpacing(kHeadingGap);
    }
    void add(QWidget *widget) { _layout->addWidget(widget); }
    void add(QLayout *layout) { _layout->addLayout(layout); }
    void gap() { _layout->addSpacing(kItemGap); }

private:
    QVBoxLayout *_layout;
};

QHBoxLayout *row(std::initializer_list<QWidget *> widgets) {
    auto *layout = new QHBoxLayout;
    layout->setSpacing(kItemGap);
    for (QWidget *widget : widgets) {
        layout->addWidget(widget);
    }
    layout->addStretch(1);
    return layout;
}

QString decimal(double value) {
    if (value == std::round(value)) {
        return QString::number(static_cast<int>(value));
    }
    return QString::number(value, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(','));
}

} // namespace

KitGallery::KitGallery(ThemeManager &theme, QWidget *parent) : QWidget(parent) {
    theme.attach(*this);
    setFixedWidth(kWidth);
    auto *columns = new QHBoxLayout(this);
    columns->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    columns->setSpacing(kColumnGap);
    auto *leftLayout = new QVBoxLayout;
    auto *rightLayout = new QVBoxLayout;
    for (QVBoxLayout *layout : {leftLayout, rightLayout}) {
        layout->setSpacing(0);
        layout->setAlignment(Qt::AlignTop);
        auto *holder = new QWidget;
        holder->setFixedWidth(kColumnWidth);
        holder->setLayout(layout);
        columns->addWidget(holder, 0, Qt::AlignTop);
    }
    Column left(leftLayout);
    Column right(rightLayout);

    left.section(QStringLiteral("Шапка"));
    auto *bar = new AppBar(QStringLiteral("Настройки"));
    bar->setBackVisible(true);
    (void)bar->addAction(searchIcon(), QStringLiteral("Поиск"));
    left.add(bar);
    left.gap();
    auto *scrolled = new AppBar(QStringLiteral("Оформление"));
    scrolled->setScrolledUnder(true);
    left.add(scrolled);

    left.section(QStringLiteral("Кнопки"));
    left.add(row({new Button(Button::Kind::filled, QStringLiteral("Сохранить")),
                  new Button(Button::Kind::tonal, QStringLiteral("Добавить")),
                  new Button(Button::Kind::outlined, QStringLiteral("Подробнее"))}));
    left.gap();
    auto *withIcon = new Button(Button::Kind::filled, QStringLiteral("Своя тема"));
    withIcon->setIcon(Glyphs::plus());
    auto *disabled = new Button(Button::Kind::filled, QStringLiteral("Недоступно"));
    disabled->setEnabled(false);
    left.add(row({withIcon, disabled, new Button(Button::Kind::text, QStringLiteral("Отмена"))}));
    left.gap();
    auto *square = new Fab(Glyphs::plus(), {});
    square->setToolTip(QStringLiteral("Новый чат"));
    left.add(row({square, new Fab(chatIcon(), QStringLiteral("Написать"))}));

    left.section(QStringLiteral("Переключатели"));
    auto *accent = new SwitchRow(paletteIcon(), QStringLiteral("Цвет как в системе"),
                                 QStringLiteral("Акцент — цветом системы, в любой теме"));
    accent->setChecked(true);
    left.add(accent);
    left.add(new SwitchRow(motionIcon(), QStringLiteral("Меньше движения"),
                           QStringLiteral("Без анимаций сообщений и смены страниц")));
    auto *off = new SwitchRow(bellIcon(), QStringLiteral("Звук уведомлений"), QStringLiteral("Недоступно без звука"));
    off->setEnabled(false);
    left.add(off);
    left.gap();
    auto *agree = new Checkbox(QStringLiteral("Показывать текст сообщения"));
    agree->setChecked(true);
    left.add(row({agree, new Checkbox(QStringLiteral("Со звуком"))}));

    left.section(QStringLiteral("Ползунки"));
    auto *sizeRow = new ListRow(textSizeIcon(), QStringLiteral("Размер текста сообщений"));
    left.add(sizeRow);
    auto *size = new Slider(12, 24, 24);
    size->setValue(15.5);
    size->setFormat(decimal);
    size->setValueLabelVisible(true);
    left.add(size);
    auto *hue = new Slider(0, 360);
    hue->setValue(210);
    left.add(hue);

    left.section(QStringLiteral("Выбор"));
    auto *mode = new SegmentedButton({{QStringLiteral("Авто"), {}, QStringLiteral("Как в системе")},
                                      {QStringLiteral("День")},
                                      {QStringLiteral("Ночь")}});
    mode->setShowsCheck(false);
    mode->setSelected(1);
    left.add(row({mode}));
    left.gap();
    auto *density = new SegmentedButton(
        {{QStringLiteral("Плотно")}, {QStringLiteral("Обычно")}, {QStringLiteral("Просторно")}});
    density->setSelected(1);
    left.add(row({density}));
    left.gap();
    auto *swipeRow = new ListRow(swipeIcon(), QStringLiteral("Смахнуть чат влево"));
    swipeRow->setTrailing(new DropDown({QStringLiteral("Закрепить"), QStringLiteral("Прочитано"),
                                        QStringLiteral("Без звука"), QStringLiteral("Ничего")}));
    left.add(swipeRow);

    right.section(QStringLiteral("Поля ввода"));
    right.add(new TextField(QStringLiteral("Имя пользователя")));
    right.gap();
    auto *server = new TextField(QStringLiteral("Сервер"));
    server->setText(QStringLiteral("https://tazu.example"));
    right.add(server);
    right.gap();
    auto *password = new TextField(QStringLiteral("Пароль"));
    password->setText(QStringLiteral("tazu"));
    password->setError(QStringLiteral("Не короче 8 символов"));
    right.add(password);
    right.gap();
    auto *plain = new TextField({});
    plain->setHint(QStringLiteral("Поиск по чату"));
    right.add(plain);

    right.section(QStringLiteral("Карточка и строки"));
    auto *card = new Card;
    card->setClickable(true);
    card->column()->addWidget(new TextLabel(QStringLiteral("Ночная тема"), kit::kRowTitlePx, QFont::Medium));
    auto *cardText = new TextLabel(QStringLiteral("Тёмный фон и мягкие пузыри для переписки в темноте."),
                                   kit::kRowSubtitlePx, QFont::Normal, TextLabel::Tone::variant);
    cardText->setWordWrap(true);
    card->column()->addWidget(cardText);
    right.add(card);
    right.gap();
    right.add(new ListRow(personIcon(), QStringLiteral("Профиль")));
    right.add(new Divider);
    right.add(new ListRow(bellIcon(), QStringLiteral("Уведомления"), QStringLiteral("Звук, текст и ключевые слова")));

    right.section(QStringLiteral("Ожидание, подсказка, значок"));
    auto *tooltip = new TooltipBubble(QStringLiteral("Как в системе"), nullptr);
    right.add(row({new Spinner(kit::kSpinnerSize), tooltip, new TazuLogo(kLogoSize, nullptr)}));

    right.section(QStringLiteral("Всплывающее сообщение"));
    _snackFrame = new Frame(kSnackFrameHeight);
    right.add(_snackFrame);

    left.section(QStringLiteral("Диалог"));
    _dialogFrame = new Frame(kOverlayFrameHeight);
    left.add(_dialogFrame);

    right.section(QStringLiteral("Меню и нижняя панель"));
    auto *pair = new QHBoxLayout;
    pair->setSpacing(kItemGap * 2);
    _menuFrame = new Frame(kOverlayFrameHeight);
    _sheetFrame = new Frame(kOverlayFrameHeight);
    pair->addWidget(_menuFrame);
    pair->addWidget(_sheetFrame);
    right.add(pair);
    _menuAnchor = new QWidget(_menuFrame);
    _menuAnchor->setGeometry(kItemGap * 2, kItemGap * 2, kColumnWidth / 2, kit::kDropDownHeight);
}

void KitGallery::openOverlays() {
    auto *dialog = new Dialog(_dialogFrame, QStringLiteral("Удалить чат?"),
                              QStringLiteral("Сообщения исчезнут у вас, у собеседника останутся."),
                              {QStringLiteral("Отмена"), QStringLiteral("Удалить")});
    dialog->present();

    auto *menu = new Menu(_menuFrame, {QStringLiteral("Закрепить"), QStringLiteral("Прочитано"),
                                       QStringLiteral("Без звука"), QStringLiteral("Ничего")});
    menu->setAnchor(_menuAnchor);
    menu->setCurrent(0);
    menu->present();

    auto *sheet = new BottomSheet(_sheetFrame, QStringLiteral("Поделиться"));
    (void)sheet->addRow(chatIcon(), QStringLiteral("Отправить в чат"));
    (void)sheet->addRow(personIcon(), QStringLiteral("Контакту"));
    sheet->present();

    auto *snacks = new SnackBarHost(*_snackFrame);
    snacks->show(QStringLiteral("Нет соединения с сервером"), QStringLiteral("Повторить"));
}

void KitGallery::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), kit::colour(ThemeManager::of(this).scheme.surface));
}

} // namespace tazu
