/*
 * Builds and shows a modal dialog that presents one link twice, as a QR code and as wrapped text
 * under it. The content is put together first, handed to the dialog, and the dialog is presented
 * last and returned to the caller. The dialog's answer comes back as a button index, on which the
 * copy action depends.
 */
#include "app/ui/groups/group_qr_dialog.h"

#include "app/ui/kit/dialog.h"
#include "app/ui/kit/text_label.h"
#include "app/ui/widgets/qr_code.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <QVBoxLayout>

namespace tazu {

namespace {

constexpr int kQrWidth = 260;
constexpr int kPanelPadding = 12;
constexpr double kPanelRadius = 16;
constexpr int kLinkGap = 12;
constexpr int kLinkPx = 12;
// The index of kCopyLink in the button list given to Dialog; reordering that list means changing
// this too.
constexpr int kCopy = 0;

const QString kQrTitle = QStringLiteral("Вход по QR-коду");
const QString kCopyLink = QStringLiteral("Копировать ссылку");
const QString kClose = QStringLiteral("Закрыть");

// The code keeps a white ground in dark themes too, so every camera reads it.
class WhitePanel final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(QRectF(rect()), kPanelRadius, kPanelRadius);
    }
};

} // namespace

Dialog *showGroupQr(QWidget &context, const QString &link) {
    auto *dialog = new Dialog(context.window(), kQrTitle, {}, {kCopyLink, kClose});
    dialog->setObjectName(QStringLiteral("groupQrDialog"));
    auto *content = new QWidget;
    content->setFixedWidth(kQrWidth);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *panel = new WhitePanel;
    auto *panelColumn = new QVBoxLayout(panel);
    panelColumn->setContentsMargins(kPanelPadding, kPanelPadding, kPanelPadding, kPanelPadding);
    auto *code = new QrCode;
    code->setObjectName(QStringLiteral("groupQrCode"));
    // 260 - 2 * 12 = 236, so the code fills the panel's width inside its padding.
    code->setSide(kQrWidth - 2 * kPanelPadding);
    code->setText(link);
    panelColumn->addWidget(code, 0, Qt::AlignCenter);
    column->addWidget(panel);
    column->addSpacing(kLinkGap);
    auto *text = new TextLabel(link, kLinkPx, QFont::Normal, TextLabel::Tone::muted);
    text->setObjectName(QStringLiteral("groupQrLink"));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    column->addWidget(text);
    dialog->setContent(content);
    // The link is captured by value because the choice comes after this function has returned,
    // when the caller's string may be gone. Any index other than kCopy, such as that of kClose,
    // leaves the clipboard as it was.
    QObject::connect(dialog, &ModalLayer::chosen, dialog, [link](int choice) {
        if (choice == kCopy) {
            QGuiApplication::clipboard()->setText(link);
        }
    });
    dialog->present();
    return dialog;
}

} // namespace tazu
