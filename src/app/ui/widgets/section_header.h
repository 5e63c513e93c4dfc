#pragma once

#include <QWidget>

namespace tazu {

class TextLabel;

// The heading over a group of settings rows: one line in the theme's primary
// colour.
class SectionHeader final : public QWidget {
    Q_OBJECT

public:
    explicit SectionHeader(const QString &title, QWidget *parent = nullptr);

    void setTitle(const QString &title);
    [[nodiscard]] const QString &title() const;

private:
    TextLabel *_label;
};

} // namespace tazu
