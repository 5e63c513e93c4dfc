/*
 * Shows the program's own version as a settings-style row, with the state of updates below it and
 * buttons to check, read the notes and act. Unlike a banner it does not hide itself; _update()
 * only switches its parts. It runs once at construction and then on each changed signal of the
 * UpdateModel, which is the single source of what is shown.
 */
#include "app/ui/widgets/update/update_section.h"

#include "app/app_config.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/spinner.h"
#include "app/ui/kit/text_label.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/kit/wrap_layout.h"
#include "app/ui/widgets/update/update_status.h"
#include "app/update/update_model.h"
#include "util/detached.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace tazu {

namespace {

const QString kVersion = QStringLiteral("Версия");
const QString kCheck = QStringLiteral("Проверить обновление");

constexpr int kSpinnerPx = 20;
constexpr int kButtonGap = 8;

} // namespace

UpdateSection::UpdateSection(UpdateModel &updates, QWidget *parent)
    : QWidget(parent), _updates(updates),
      _title(new TextLabel(QStringLiteral("Tazu ") + AppConfig::version(), kit::kRowTitlePx, QFont::Normal,
                           TextLabel::Tone::normal, this)),
      _subtitle(new TextLabel({}, kit::kRowSubtitlePx, QFont::Normal, TextLabel::Tone::muted, this)),
      _file(makeReleaseFileLabel(this)),
      _spinner(new Spinner(kSpinnerPx, this)), _check(new Button(Button::Kind::outlined, kCheck, this)),
      _notes(makeReleaseNotesButton(updates, this)), _action(makeUpdateAction(updates, this)) {
    setObjectName(QStringLiteral("updateSection"));
    _subtitle->setObjectName(QStringLiteral("updateStatus"));
    _subtitle->setWordWrap(true);
    _check->setObjectName(QStringLiteral("updateCheck"));
    _spinner->setObjectName(QStringLiteral("updateSpinner"));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *row = new QHBoxLayout;
    // The left margin keeps a column free for the icon that paintEvent draws at kRowPaddingH, so
    // both places must use the same constants. The buttons below start at kRowPaddingH itself,
    // under the icon.
    row->setContentsMargins(kit::kRowPaddingH + kit::kRowIconPx + kit::kRowIconGap, kit::kRowPaddingV,
                            kit::kRowPaddingH, kit::kRowPaddingV);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(_title);
    texts->addWidget(_subtitle);
    texts->addWidget(_file);
    row->addLayout(texts, 1);
    row->addWidget(_spinner, 0, Qt::AlignVCenter);
    column->addLayout(row);
    auto *buttons = new WrapLayout(kButtonGap);
    buttons->setContentsMargins(kit::kRowPaddingH, 4, kit::kRowPaddingH, kit::kRowPaddingV);
    buttons->addWidget(_check);
    buttons->addWidget(_notes);
    buttons->addWidget(_action);
    column->addLayout(buttons);

    connect(_check, &Button::clicked, this,
            [this] { startDetached(_updates.check(false), QStringLiteral("проверка обновления")); });
    connect(&_updates, &UpdateModel::changed, this, &UpdateSection::_update);
    _update();
}

// The order matters: the status is written first, and only if that leaves the subtitle empty does
// the plain word for "version" fill it, so the row keeps two lines.
void UpdateSection::_update() {
    showUpdateStatus(_updates, *_subtitle);
    showReleaseFile(_updates, *_file);
    if (_subtitle->text().isEmpty()) {
        _subtitle->setText(kVersion);
    }
    const bool checking = _updates.stage() == UpdateStage::checking;
    _spinner->setVisible(checking);
    // Disabled during a check, so that a second one cannot be started from here while the spinner
    // turns.
    _check->setEnabled(!checking);
    // Needs both: the notes come from the manifest, and without an update there is nothing new to
    // describe. The action button depends on the update alone.
    _notes->setVisible(_updates.manifest() && _updates.hasUpdate());
    _action->setVisible(_updates.hasUpdate());
}

void UpdateSection::paintEvent(QPaintEvent *) {
    const AppTheme &theme = ThemeManager::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The icon is centred on title and status only, so it moves down when the status wraps but not
    // when the file label appears.
    const QRect lines = _title->geometry().united(_subtitle->geometry());
    Glyphs::tag().paint(painter,
                        QRectF(kit::kRowPaddingH, lines.center().y() - kit::kRowIconPx / 2.0, kit::kRowIconPx,
                               kit::kRowIconPx),
                        kit::colour(theme.colors.muted));
}

} // namespace tazu
