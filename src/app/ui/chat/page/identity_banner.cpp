/*
 * Lays out and paints the warning that safety codes have changed: a shield beside a headline, a
 * fixed explanation and two buttons. The headline is empty until setNames fills it, so that call
 * has to come before the banner is shown. The banner decides nothing itself; clicks leave it as
 * signals for its owner to act on.
 */
#include "app/ui/chat/page/identity_banner.h"

#include "app/ui/kit/button.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/text_label.h"
#include "app/ui/kit/theme_manager.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace tazu {

namespace {

constexpr int kShield = 20;

const QString kExplanation = QStringLiteral(
    "Обычно это значит, что человек переустановил Tazu или сбросил пароль. Если сомневаетесь — сверьте код при "
    "встрече или по звонку.");

// The shield in the error colour.
class Shield final : public QWidget {
public:
    explicit Shield(QWidget *parent) : QWidget(parent) { setFixedSize(kShield, kShield); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The colour is looked up at each paint rather than stored, so a repaint after a theme
        // change picks up the new scheme.
        Glyphs::shield().paint(painter, rect(), kit::colour(ThemeManager::of(this).scheme.error));
    }
};

} // namespace

IdentityChangedBanner::IdentityChangedBanner(QWidget *parent) : QWidget(parent) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 10, 8, 6);
    column->setSpacing(4);
    auto *first = new QHBoxLayout;
    first->setSpacing(8);
    // Aligned to the top, the shield stays beside the first line when a long headline wraps.
    first->addWidget(new Shield(this), 0, Qt::AlignTop);
    _headline = new TextLabel(QString(), 14, QFont::Medium, TextLabel::Tone::normal, this);
    _headline->setWordWrap(true);
    first->addWidget(_headline, 1);
    column->addLayout(first);
    auto *explanation = new TextLabel(kExplanation, 14, QFont::Normal, TextLabel::Tone::muted, this);
    explanation->setWordWrap(true);
    column->addWidget(explanation);
    auto *buttons = new QHBoxLayout;
    // The stretch takes the spare width and pushes both buttons to the right edge.
    buttons->addStretch();
    _understood = new Button(Button::Kind::text, QStringLiteral("Понятно"), this);
    _verify = new Button(Button::Kind::text, QStringLiteral("Сверить код"), this);
    buttons->addWidget(_understood);
    buttons->addWidget(_verify);
    column->addLayout(buttons);
    connect(_understood, &Button::clicked, this, &IdentityChangedBanner::understoodClicked);
    connect(_verify, &Button::clicked, this, &IdentityChangedBanner::verifyClicked);
}

// One name gets the singular sentence, any other number the plural one with the names joined: "A"
// and "B" end it with "A, B". An empty list would leave nothing after the colon, so callers should
// pass at least one name.
void IdentityChangedBanner::setNames(const QStringList &names) {
    _headline->setText(names.size() == 1
                           ? QStringLiteral("Код безопасности с ") + names.first() + QStringLiteral(" изменился")
                           : QStringLiteral("Изменились коды безопасности: ") + names.join(QStringLiteral(", ")));
}

QString IdentityChangedBanner::headline() const {
    return _headline->text();
}

void IdentityChangedBanner::paintEvent(QPaintEvent *) {
    QPainter(this).fillRect(rect(), kit::colour(ThemeManager::of(this).scheme.surfaceContainerLow));
}

} // namespace tazu
