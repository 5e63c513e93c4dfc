/*
 * Builds a single screen of logo, title, explanation and button, and runs the takeover behind the
 * button. A click marks the screen busy and starts a coroutine that awaits the guard. Success
 * emits a signal and leaves the button disabled, since the receiver replaces the screen; refusal
 * makes it usable again. The explanation has its own widget, which measures and paints with the
 * same line breaks.
 */
#include "app/ui/root/other_tab_app.h"

#include "app/net/tab_guard.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/centred_column.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/text_label.h"
#include "app/ui/widgets/tazu_logo.h"
#include "util/detached.h"

#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>

namespace tazu {

namespace {

const QString kTitle = QStringLiteral("Tazu открыт в другой вкладке");
const QString kExplanation = QStringLiteral(
    "Работать может одна вкладка за раз — иначе шифрование собьётся. Можно продолжить здесь: та вкладка "
    "остановится.");
const QString kOpenHere = QStringLiteral("Открыть здесь");

constexpr double kLogoSize = 88;
constexpr int kTitlePx = 20;
constexpr int kBodyPx = 15;
constexpr double kLineHeight = 1.4;
constexpr int kLogoGap = 24;
constexpr int kTitleGap = 12;
constexpr int kButtonGap = 24;
constexpr int kMargin = 24;

// Centred muted text with a line height of 1.4.
class Paragraph final : public QWidget {
public:
    Paragraph(const QString &text, QWidget *parent) : QWidget(parent), _text(text) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    // Makes the layout ask for a height at the real width, so a narrower column gets room for more
    // lines.
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override { return static_cast<int>(_lines(width).size()) * _line(); }
    [[nodiscard]] QSize sizeHint() const override { return {OtherTabApp::kMaxWidth, heightForWidth(OtherTabApp::kMaxWidth)}; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setFont(kit::font(kBodyPx));
        painter.setPen(kit::colour(ThemeManager::of(this).colors.muted));
        int y = 0;
        for (const QString &line : _lines(width())) {
            painter.drawText(QRect(0, y, width(), _line()), Qt::AlignCenter, line);
            y += _line();
        }
    }

private:
    // Rounded to whole pixels, 15 * 1.4 = 21, so three lines of text ask for a height of 63.
    [[nodiscard]] static int _line() { return static_cast<int>(std::round(kBodyPx * kLineHeight)); }
    [[nodiscard]] QStringList _lines(int width) const {
        QTextLayout layout(_text, kit::font(kBodyPx));
        layout.beginLayout();
        QStringList lines;
        // createLine() returns an invalid line once the text is used up, which ends the loop; an
        // empty text must still go through the same begin and end of the layout.
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The width has to be set before the line's length is read, as it decides where the
            // line breaks.
            line.setLineWidth(width);
            // A wrapped line includes the space it broke at; left in, it would push the centred
            // text off the middle.
            lines.append(_text.mid(line.textStart(), line.textLength()).trimmed());
        }
        layout.endLayout();
        return lines;
    }

    QString _text;
};

} // namespace

OtherTabApp::OtherTabApp(TabGuard &guard, ThemeManager::DarkProbe desktopDark, QWidget *parent)
    : QWidget(parent), _guard(guard),
      _theme(desktopDark ? new ThemeManager(std::move(desktopDark), this) : new ThemeManager(this)),
      _button(nullptr) {
    setWindowTitle(QStringLiteral("Tazu"));
    setLocale(QLocale(QLocale::Russian, QLocale::Russia));
    _theme->attach(*this);

    QVBoxLayout *layout = addCentredColumn(*this, kMaxWidth, kMargin);
    // The widgets below are children of the column that holds the layout, not of the window
    // itself.
    QWidget *column = layout->parentWidget();
    layout->addWidget(new TazuLogo(kLogoSize, nullptr, column), 0, Qt::AlignHCenter);
    layout->addSpacing(kLogoGap);
    auto *title = new TextLabel(kTitle, kTitlePx, QFont::Medium, TextLabel::Tone::normal, column);
    title->setWordWrap(true);
    title->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    layout->addWidget(title);
    layout->addSpacing(kTitleGap);
    layout->addWidget(new Paragraph(kExplanation, column));
    layout->addSpacing(kButtonGap);
    _button = new Button(Button::Kind::filled, kOpenHere, column);
    connect(_button, &Button::clicked, this, &OtherTabApp::_openHere);
    layout->addWidget(_button, 0, Qt::AlignHCenter);
    layout->addStretch();
}

void OtherTabApp::_openHere() {
    // Both the flag and the disabled button keep a second takeover from starting while the first
    // is awaited.
    if (_busy) {
        return;
    }
    _busy = true;
    _button->setEnabled(false);
    startDetached(_takeOver(), QStringLiteral("запуск"));
}

QCoro::Task<void> OtherTabApp::_takeOver() {
    // The screen may be destroyed during the wait, so no member is touched afterwards until this
    // pointer has been checked.
    const QPointer<OtherTabApp> self(this);
    const bool taken = co_await _guard.takeOver();
    if (!self) {
        co_return;
    }
    if (taken) {
        // The busy flag stays set: the handler may already have scheduled this screen for
        // deletion.
        emit acquired();
        co_return;
    }
    // The other copy did not let go: the user may ask again.
    _busy = false;
    _button->setEnabled(true);
}

} // namespace tazu
