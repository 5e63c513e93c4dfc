#include "app/ui/kit/password_field.h"

#include "app/ui/kit/text_field.h"

#include <QApplication>
#include <QLineEdit>
#include <QProxyStyle>
#include <QStyleFactory>

namespace tazu {

namespace {

constexpr int kBullet = 0x2022;

class PasswordStyle final : public QProxyStyle {
public:
    PasswordStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override {
        if (hint == SH_LineEdit_PasswordCharacter) {
            return kBullet;
        }
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

PasswordStyle &passwordStyle() {
    static PasswordStyle *style = [] {
        auto *made = new PasswordStyle();
        made->setParent(qApp);
        return made;
    }();
    return *style;
}

} // namespace

TextField *passwordField(const QString &label, QWidget *parent) {
    auto *field = new TextField(label, parent);
    field->input()->setEchoMode(QLineEdit::Password);
    field->input()->setStyle(&passwordStyle());
    return field;
}

} // namespace tazu
