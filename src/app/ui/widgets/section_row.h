#pragma once

#include "app/ui/kit/icon.h"
#include "app/ui/kit/pressable.h"

#include <QList>
#include <QString>

#include <utility>

class QVBoxLayout;

namespace tazu {

class SegmentedButton;
class TextLabel;

// A settings row whose lower line is a control rather than a text: the
// icon, the title and under the title the control. Holding it emits
// longPressed once enabled.
class SectionRow final : public Pressable {
    Q_OBJECT

public:
    SectionRow(Icon icon, const QString &title, QWidget *content, QWidget *parent = nullptr);

    [[nodiscard]] const QString &title() const { return _title; }
    [[nodiscard]] QWidget &content() const { return *_content; }
    // Placed under the content.
    void addBelow(QWidget *widget);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Icon _icon;
    QString _title;
    QWidget *_content;
    QVBoxLayout *_column;
};

// A row choosing one of a few values on a segmented control, without a
// check mark, with an optional hint under the segments.
class ChoiceRow final {
public:
    // Labels in segment order.
    [[nodiscard]] static SectionRow *make(Icon icon, const QString &title, const QStringList &labels,
                                          const QString &hint = {});
    [[nodiscard]] static SegmentedButton &segments(const SectionRow &row);
};

} // namespace tazu
