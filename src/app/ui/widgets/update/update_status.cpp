/*
 * Turns the state of an UpdateModel into the text and buttons of the update widgets. Two functions
 * compute lines from the model, and the matching show functions push them into a label on demand.
 * Nothing here listens to the model, so the caller has to call them again after a change. The two
 * buttons do act on their own: their handlers keep a reference to the model, which must outlive
 * them.
 */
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
const QString kSignedFile = QStringLiteral("Файл %1, SHA-256: %2");

constexpr int kFilePx = 12;
constexpr qsizetype kDigestGroup = 16;

} // namespace

// The order of the tests is the priority: an error hides a known update, and a running check hides
// the update found before it.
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

QString releaseFileLine(UpdateModel &model) {
    if (!model.hasUpdate()) {
        return {};
    }
    // hasUpdate() has to imply a release, since the optional is dereferenced without a test of its
    // own.
    const ReleaseFile file = *model.release();
    QStringList groups;
    // A digest of 64 digits gives four groups, starting at 0, 16, 32 and 48; a shorter tail would
    // form a last, shorter group.
    for (qsizetype at = 0; at < file.sha256.size(); at += kDigestGroup) {
        groups.append(file.sha256.mid(at, kDigestGroup));
    }
    return kSignedFile.arg(file.file, groups.join(QLatin1Char(' ')));
}

TextLabel *makeReleaseFileLabel(QWidget *parent) {
    auto *label = new TextLabel({}, kFilePx, QFont::Normal, TextLabel::Tone::muted, parent);
    label->setObjectName(QStringLiteral("updateFile"));
    label->setWordWrap(true);
    return label;
}

void showReleaseFile(UpdateModel &model, TextLabel &label) {
    label.setText(releaseFileLine(model));
    label.setVisible(!label.text().isEmpty());
}

void showUpdateStatus(UpdateModel &model, TextLabel &label) {
    label.setText(updateStatusLine(model));
    label.setTone(model.error().isEmpty() ? TextLabel::Tone::muted : TextLabel::Tone::error);
}

Button *makeReleaseNotesButton(UpdateModel &model, QWidget *parent) {
    auto *button = new Button(Button::Kind::text, kWhatsNew, parent);
    button->setObjectName(QStringLiteral("updateNotes"));
    QObject::connect(button, &Button::clicked, parent, [&model, parent] {
        // The manifest is looked up at the click, not when the button is made; without one the
        // click does nothing.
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
