#pragma once

#include <QWidget>

namespace tazu {

class Button;
class TextLabel;

// The banner over a conversation whose participants' safety codes changed.
class IdentityChangedBanner final : public QWidget {
    Q_OBJECT

public:
    explicit IdentityChangedBanner(QWidget *parent = nullptr);

    // The cached names of the listed users ("…" for one not cached).
    void setNames(const QStringList &names);
    [[nodiscard]] QString headline() const;
    [[nodiscard]] Button &understood() const { return *_understood; }
    [[nodiscard]] Button &verify() const { return *_verify; }

signals:
    void understoodClicked();
    void verifyClicked();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TextLabel *_headline;
    Button *_understood;
    Button *_verify;
};

} // namespace tazu
