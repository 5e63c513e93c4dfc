#include "app/ui/widgets/update/update_status.h"

#include "app/ui/kit/button.h"
#include "app/ui/kit/text_label.h"
#include "app/ui/widgets/update/release_notes.h"
#include "app/update/update_model.h"
#include "util/detached.h"

namespace tazu {

namespace {

const QString kChecking = QStringLiteral("Проверяю…");
const QString kArchive = QStringLiteral("Скачайте новый архив и распакуйте его на место старого");
const QString kPackage =
    QStringLiteral("Скачайте новый пакет и поставьте его поверх старого — ключи и переписка останутся");
const QString kLatest = QStringLiteral("Установлена последняя версия");
const QString kDownload = QStringLiteral("Скачать");
const QString kWhatsNew = QStringLiteral("Что нового");

} // namespace

QString updateStatusLine(UpdateModel &model) {
    if (!model.error().isEmpty()) {
        return model.error();
    }
    if (model.stage() == UpdateStage::checking) {
        return kChecking;
    }
    if (model.hasUpdate()) {
        return model.platform() == QLatin1String("linux") ? kArchive : kPackage;
    }
    if (model.stage() == UpdateStage::upToDate) {
        return kLatest;
    }
    return {};
}

void showUpdateStatus(UpdateModel &model, TextLabel &label) {
    label.setText(updateStatusLine(model));
    label.setTone(model.error().isEmpty() ? TextLabel::Tone::muted : TextLabel::Tone::error);
}

Button *makeReleaseNotesButton(UpdateModel &model, QWidget *parent) {
    auto *button = new Button(Button::Kind::text, kWhatsNew, parent);
    button->setObjectName(QStringLiteral("updateNotes"));
    QObject::connect(button, &Button::clicked, parent, [&model, parent] {
        if (model.manifest()) {
            startDetached(showReleaseNotes(parent, *model.manifest()), QStringLiteral("что нового"));
        }
    });
    return button;
}

Button *makeUpdateAction(UpdateModel &model, QWidget *parent) {
    auto *button = new Button(Button::Kind::tonal, kDownload, parent);
    button->setObjectName(QStringLiteral("updateDownload"));
    QObject::connect(button, &Button::clicked, &model, [&model] { model.update(); });
    return button;
}

} // namespace tazu
