#pragma once

#include <QWidget>

class QPainter;

namespace tazu {

struct AppTheme;

// One choosable entry of a list: a picture, a title cut to one line, an
// optional muted note under it and a tick at the right end. A click, Space
// or Return asks to switch the tick; the owner decides and calls setState.
class CheckRow final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kRowHeight = 60;

    // `avatar` becomes the row's; `id` names what the row stands for.
    CheckRow(QWidget *avatar, const QString &title, qint64 id, QWidget *parent = nullptr);

    [[nodiscard]] qint64 id() const { return _id; }
    [[nodiscard]] const QString &title() const { return _title; }
    [[nodiscard]] bool isChecked() const { return _checked; }
    // Empty: no note.
    [[nodiscard]] const QString &note() const { return _note; }
    void setState(bool checked, const QString &note);

    [[nodiscard]] QSize sizeHint() const override;

    // Where a tick of `tick`'s size stands in a row's rectangle.
    [[nodiscard]] static QRect tickRect(const QRect &row, QSize tick);
    // The title and the note of a row in its rectangle, between an avatar
    // `avatarWidth` wide and the tick's left edge.
    static void paintTexts(QPainter &painter, const AppTheme &theme, const QRect &row, int avatarWidth, int tickLeft,
                           const QString &title, const QString &note);

signals:
    void toggled(bool checked);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *_avatar;
    QString _title;
    qint64 _id;
    bool _checked = false;
    QString _note;
};

} // namespace tazu
