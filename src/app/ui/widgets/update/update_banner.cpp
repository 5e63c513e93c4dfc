/*
 * Shows a tinted strip with the new version, its status and the buttons to act on it. The widget
 * keeps no update state of its own: _update() reads everything from the shared UpdateModel, once
 * at construction and again on each changed signal. The compact flag decides when the strip shows,
 * whether it can be dismissed and whether its corners are rounded.
 */
#include "app/ui/widgets/update/update_banner.h"

#include "app/ui/kit/button.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/icon_button.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/text_label.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/widgets/update/update_status.h"
#include "app/update/update_model.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace tazu {

namespace {

const QString kReleased = QStringLiteral("Вышла версия ");
const QString kHide = QStringLiteral("Скрыть до следующей версии");

constexpr double kTint = 0.08;
constexpr double kCompactRadius = 12;
constexpr int kIconPx = 24;
constexpr int kIconLeft = 14;
// 14 + 24 + 12 = 50: the layout leaves this left strip empty for the icon that paintEvent draws.
constexpr int kTextLeft = kIconLeft + kIconPx + 12;
constexpr int kHeadingPx = 15;
constexpr int kStatusPx = 13;
constexpr int kPadding = 8;

} // namespace

UpdateBanner::UpdateBanner(UpdateModel &updates, bool compact, QWidget *parent)
    : QWidget(parent), _updates(updates), _compact(compact),
      _heading(new TextLabel({}, kHeadingPx, QFont::Medium, TextLabel::Tone::normal, this)),
      _status(new TextLabel({}, kStatusPx, QFont::Normal, TextLabel::Tone::muted, this)),
      _file(makeReleaseFileLabel(this)),
      _close(new IconButton(Glyphs::close(), kHide, this)), _notes(makeReleaseNotesButton(updates, this)),
      _action(makeUpdateAction(updates, this)) {
    setObjectName(compact ? QStringLiteral("compactUpdateBanner") : QStringLiteral("updateBanner"));
    _heading->setWordWrap(true);
    _status->setWordWrap(true);
    _close->setObjectName(QStringLiteral("updateDismiss"));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kTextLeft, kPadding, kPadding, kPadding);
    column->setSpacing(4);
    auto *top = new QHBoxLayout;
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(_heading);
    texts->addWidget(_status);
    top->addLayout(texts, 1);
    top->addWidget(_close, 0, Qt::AlignTop);
    column->addLayout(top);
    column->addWidget(_file);
    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    actions->addWidget(_notes);
    actions->addWidget(_action);
    column->addLayout(actions);

    // Only tells the model; the banner hides when changed arrives and showBanner() has turned
    // false.
    connect(_close, &IconButton::clicked, this, [this] { _updates.dismiss(); });
    connect(&_updates, &UpdateModel::changed, this, &UpdateBanner::_update);
    // The model may already hold an update, for which no signal would come.
    _update();
}

// The texts are refreshed only while the banner is to be shown, and before setVisible(), so it
// does not appear with old contents. release() is read without a check, so the model must have a
// release whenever the condition above it holds.
void UpdateBanner::_update() {
    const bool shown = _compact ? _updates.hasUpdate() : _updates.showBanner();
    if (shown) {
        _heading->setText(kReleased + _updates.release()->version);
        showUpdateStatus(_updates, *_status);
        showReleaseFile(_updates, *_file);
        // Dismissing is offered in the full form alone, and just at the available stage.
        _close->setVisible(!_compact && _updates.stage() == UpdateStage::available);
        _action->setVisible(_updates.hasUpdate());
    }
    setVisible(shown);
}

void UpdateBanner::paintEvent(QPaintEvent *) {
    const AppTheme &theme = ThemeManager::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kit::colour(theme.scheme.primary, kTint));
    const double radius = _compact ? kCompactRadius : 0;
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
    // Beside the two lines of the top row.
    const QRect lines = _heading->geometry().united(_status->geometry());
    Glyphs::update().paint(painter, QRectF(kIconLeft, lines.center().y() - kIconPx / 2.0, kIconPx, kIconPx),
                           kit::colour(theme.scheme.primary));
}

} // namespace tazu
