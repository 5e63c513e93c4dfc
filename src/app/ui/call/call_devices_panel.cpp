/*
 * Builds a sheet at the bottom of the call screen where the microphone, camera and sound output
 * are chosen. Showing the panel or pressing refresh starts a load; the answer is stored in _list,
 * and _show splits it by kind into the three groups. setSession stores the call's current choices
 * and goes through the same _show, so either source can change without the other. A pressed row
 * calls its group's callback, which passes the id to the host; the mark moves only when fresh
 * fields come back. _show ends in _place, which measures the content, so visibility and fields
 * must be settled before it.
 */
#include "app/ui/call/call_devices_panel.h"

#include "app/calls/call_session.h"
#include "app/ui/call/call_style.h"
#include "app/ui/call/call_text.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/icon_button.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/linear_progress.h"
#include "app/ui/kit/pressable.h"
#include "app/ui/kit/spinner.h"
#include "app/ui/kit/text_label.h"
#include "app/ui/kit/theme_manager.h"
#include "util/detached.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>

namespace tazu {
namespace {

using namespace call_style;

const QString kTitle = QStringLiteral("Устройства");
const QString kRefresh = QStringLiteral("Обновить список");
const QString kClose = QStringLiteral("Закрыть");
const QString kSystem = QStringLiteral("Как в системе");
const QString kNone = QStringLiteral("Не найдено");
const QString kMicTitle = QStringLiteral("Микрофон");
const QString kCameraTitle = QStringLiteral("Камера");
const QString kOutputTitle = QStringLiteral("Звук собеседника");
const QString kCameraOffNote = QStringLiteral("Камера выключена — выбранная включится кнопкой «Камера»");
// Compared exactly with RtcDevice::kind, so a device of another kind lands in no group.
const QString kAudioInput = QStringLiteral("audioinput");
const QString kVideoInput = QStringLiteral("videoinput");
const QString kAudioOutput = QStringLiteral("audiooutput");

constexpr int kPadding = 16;
constexpr int kRowHeight = 40;
constexpr int kRowPx = 15;
constexpr int kTitlePx = 18;
constexpr int kGroupTitlePx = 14;
constexpr int kNotePx = 13;
constexpr int kGroupGap = 12;
constexpr int kCheck = 20;
constexpr int kSpinner = 16;
constexpr double kRadius = 16;
// Amber that reads on the panel in either theme.
constexpr QRgb kAmberOnLight = 0xff8a5300;

// Ids that name the system's choice rather than a device.
bool listable(const RtcDevice &device) {
    // The same test picks the rows of a group and decides whether the output group appears, so
    // outputs holding nothing but "default" give no output group.
    return !device.deviceId.isEmpty() && device.deviceId != QLatin1String("default") &&
           device.deviceId != QLatin1String("communications");
}

// One entry of a group; the marked one carries a check.
class DeviceRow final : public Pressable {
public:
    DeviceRow(QString label, bool marked, QWidget *parent) : Pressable(parent), _marked(marked) {
        setText(std::move(label));
        setAccessibleName(text());
        setCheckable(true);
        setChecked(marked);
        setFixedHeight(kRowHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const AppTheme &theme = ThemeManager::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 8, 8);
        ink().paint(painter, shape, QColor::fromRgba(theme.scheme.onSurface));
        painter.setFont(kit::font(kRowPx, _marked ? QFont::Medium : QFont::Normal));
        painter.setPen(QColor::fromRgba(theme.scheme.onSurface));
        // Room for the check is kept on unmarked rows too. In a row 300 px wide the text runs from
        // 8 to 264 and the check from 272 to 292.
        const QRect textBox(8, 0, width() - 16 - kCheck - 8, height());
        painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter,
                         painter.fontMetrics().elidedText(text(), Qt::ElideRight, textBox.width()));
        if (_marked) {
            Glyphs::check().paint(painter, QRectF(width() - 8 - kCheck, (height() - kCheck) / 2.0, kCheck, kCheck),
                                  QColor::fromRgba(theme.scheme.primary));
        }
        paintFocus(painter, shape);
    }

private:
    // Fixed for the row's life and the sole source of the drawn check; a new choice is shown by
    // new rows, not by changing this one.
    bool _marked;
};

} // namespace

// The title, spinner and rows layout start without a parent; they pass to the group when their
// layouts are added to the column, which is installed on it.
DeviceGroup::DeviceGroup(Choose choose, QWidget *parent)
    : QWidget(parent), _choose(std::move(choose)), _title(new TextLabel(QString(), kGroupTitlePx, QFont::Bold)),
      _spinner(new Spinner(kSpinner)), _rows(new QVBoxLayout) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto *head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(_title);
    head->addWidget(_spinner);
    head->addStretch(1);
    column->addLayout(head);
    _rows->setSpacing(0);
    column->addLayout(_rows);
    _spinner->hide();
}

void DeviceGroup::setFields(Fields fields) {
    _fields = std::move(fields);
    // Filtered once here, so entries(), marked() and _rebuild() share one numbering: entry 0 is
    // the system's, entry i is devices[i - 1].
    _fields.devices.removeIf([](const RtcDevice &d) { return !listable(d); });
    _title->setText(_fields.title);
    _spinner->setVisible(_fields.busy);
    _rebuild();
    // The panel measures this group now, not after the next event round.
    layout()->invalidate();
    // Tells the enclosing layout that the group's size hint may have changed with its rows.
    updateGeometry();
}

QStringList DeviceGroup::entries() const {
    QStringList out{kSystem};
    for (qsizetype i = 0; i < _fields.devices.size(); ++i) {
        const QString &label = _fields.devices[i].label;
        // A blank label is replaced by the title and the device's place among the listed ones: the
        // second unnamed camera reads "Камера 2".
        out.append(label.trimmed().isEmpty() ? _fields.title + u' ' + QString::number(i + 1) : label);
    }
    return out;
}

int DeviceGroup::marked() const {
    if (_fields.selected) {
        for (qsizetype i = 0; i < _fields.devices.size(); ++i) {
            if (_fields.devices[i].deviceId == *_fields.selected) {
                // Shifted by one for the system entry: a match at index 1 gives 2. With duplicate
                // ids the first match wins.
                return int(i) + 1;
            }
        }
    }
    // No choice, or a device that is gone: the system's.
    return 0;
}

void DeviceGroup::_rebuild() {
    while (QLayoutItem *item = _rows->takeAt(0)) {
        // A choice rebuilds the group from inside the pressed row's click.
        if (QWidget *w = item->widget()) {
            // deleteLater leaves the old row alive until control is back in the event loop, so it
            // is hidden now to keep it from showing among the new ones.
            w->hide();
            w->deleteLater();
        }
        // takeAt hands over the layout item, and deleting that does not delete the widget it held.
        delete item;
    }
    const QStringList labels = entries();
    const int chosen = marked();
    for (int i = 0; i < labels.size(); ++i) {
        auto *row = new DeviceRow(labels[i], i == chosen, this);
        row->setObjectName(QStringLiteral("device%1").arg(i));
        const std::optional<QString> id =
            i == 0 ? std::nullopt : std::optional<QString>(_fields.devices[i - 1].deviceId);
        // The id is captured by value, so the click does not depend on the device list's later
        // contents. Whether the group is busy is read at the moment of the click, while i and
        // chosen belong to this set of rows.
        connect(row, &DeviceRow::clicked, this, [this, i, chosen, id] {
            if (i != chosen && !_fields.busy) {
                _choose(id);
            }
        });
        _rows->addWidget(row);
    }
    // The system entry is still above this text, so a group without devices keeps one row to
    // press.
    if (_fields.devices.isEmpty()) {
        auto *none = new TextLabel(kNone, kNotePx);
        none->setContentsMargins(8, 0, 0, 0);
        _rows->addWidget(none);
    }
    if (_fields.note) {
        auto *note = new TextLabel(*_fields.note, kNotePx);
        note->setWordWrap(true);
        _rows->addWidget(note);
    }
    // Shown now rather than by the layout's queued call, so the panel measures them.
    for (int i = 0; i < _rows->count(); ++i) {
        // Relies on _rows holding widgets alone; a spacer or nested layout there would make
        // widget() null.
        _rows->itemAt(i)->widget()->setVisible(true);
    }
}

CallDevicesPanel::CallDevicesPanel(CallViewHost &host, QWidget *parent)
    : QWidget(parent), _host(host), _card(new QWidget(this)), _refresh(new IconButton(Glyphs::refresh(), kRefresh)),
      _progress(new LinearProgress), _problem(new CallText(kRowPx, QFont::Normal, 0)), _scroll(new QScrollArea),
      _mic(new DeviceGroup([this](std::optional<QString> id) { _host.selectMic(std::move(id)); })),
      _camera(new DeviceGroup([this](std::optional<QString> id) { _host.selectCamera(std::move(id)); })),
      _output(new DeviceGroup([this](std::optional<QString> id) { _host.selectOutput(std::move(id)); })) {
    setObjectName(QStringLiteral("devicesPanel"));
    _card->setObjectName(QStringLiteral("devicesCard"));
    _card->setAttribute(Qt::WA_StyledBackground, false);
    auto *column = new QVBoxLayout(_card);
    column->setContentsMargins(kPadding, kPadding - 4, kPadding - 4, kPadding);
    column->setSpacing(8);
    auto *head = new QHBoxLayout;
    head->addWidget(new TextLabel(kTitle, kTitlePx, QFont::Medium), 1);
    head->addWidget(_refresh);
    auto *close = new IconButton(Glyphs::close(), kClose);
    close->setObjectName(QStringLiteral("close"));
    head->addWidget(close);
    column->addLayout(head);
    _progress->setValue(std::nullopt);
    column->addWidget(_progress);
    _problem->setAlignment(Qt::AlignLeft);
    column->addWidget(_problem);
    auto *body = new QWidget;
    auto *groups = new QVBoxLayout(body);
    groups->setContentsMargins(0, 0, 4, 0);
    groups->setSpacing(kGroupGap);
    for (DeviceGroup *g : {_mic, _camera, _output}) {
        groups->addWidget(g);
    }
    groups->addStretch(1);
    _scroll->setWidget(body);
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->viewport()->setAutoFillBackground(false);
    body->setAutoFillBackground(false);
    column->addWidget(_scroll, 1);
    connect(_refresh, &IconButton::clicked, this, &CallDevicesPanel::refresh);
    connect(close, &IconButton::clicked, this, [this] { _host.showDevices(false); });
    // Comes last because it touches the children made above. With no list yet it hides the
    // progress, the problem and the groups.
    _show();
}

QList<DeviceGroup *> CallDevicesPanel::groups() const {
    QList<DeviceGroup *> out;
    for (DeviceGroup *g : {_mic, _camera, _output}) {
        // isHidden reads the group's own flag, so the answer does not depend on whether the panel
        // itself is on show.
        if (!g->isHidden()) {
            out.append(g);
        }
    }
    return out;
}

void CallDevicesPanel::setSession(const CallSession &s) {
    // While the camera is off the panel marks what the camera button will open.
    const std::optional<QString> camera = s.camChoice && !s.camOn ? s.camChoice->id : s.camId;
    // Without a microphone track the system entry is marked. For the camera, a choice of "b" made
    // while it is off marks "b"; once it is on, camId decides.
    _choices = Choices{s.micTrack ? s.micId : std::nullopt, s.micBusy, camera, s.camBusy, s.camOn};
    _show();
}

void CallDevicesPanel::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // A list already held, even one that carries a problem, is not asked for again here; refresh()
    // does that.
    if (!_list && !_loading) {
        refresh();
    }
}

void CallDevicesPanel::refresh() {
    startDetached(_load(), QStringLiteral("устройства"));
}

QCoro::Task<void> CallDevicesPanel::_load() {
    const QPointer<CallDevicesPanel> self(this);
    // Numbers this request. If a second refresh starts while the first waits, turn 1 finds _turn
    // at 2 and leaves, and loading stays on until turn 2 answers.
    const quint64 turn = ++_turn;
    // _list is kept, so the earlier groups stay on show beneath the progress while the new answer
    // is awaited.
    _loading = true;
    _show();
    // The panel may be deleted during this wait. The members must not be touched before self is
    // tested, which is why that test precedes the read of _turn.
    CallDeviceList list = co_await _host.devices();
    // A closed panel, or a later refresh, drops this answer.
    if (!self || turn != _turn) {
        co_return;
    }
    _list = std::move(list);
    _loading = false;
    _show();
}

void CallDevicesPanel::_show() {
    _progress->setVisible(_loading);
    _refresh->setEnabled(!_loading);
    const bool problem = _list && _list->problem;
    _problem->setVisible(problem);
    if (problem) {
        _problem->setText(*_list->problem);
        _problem->setColour(ThemeManager::of(this).brightness == Brightness::dark ? kAmber : kAmberOnLight);
    }
    _scroll->setVisible(_list && !problem);
    if (_list && !problem) {
        const auto of = [this](const QString &kind) {
            QList<RtcDevice> out;
            for (const RtcDevice &d : _list->devices) {
                if (d.kind == kind) {
                    out.append(d);
                }
            }
            return out;
        };
        _mic->setFields({kMicTitle, of(kAudioInput), _choices.mic, _choices.micBusy, std::nullopt});
        _camera->setFields({kCameraTitle, of(kVideoInput), _choices.camera, _choices.cameraBusy,
                            _choices.cameraOn ? std::nullopt : std::optional<QString>(kCameraOffNote)});
        const QList<RtcDevice> outputs = of(kAudioOutput);
        _output->setFields({kOutputTitle, outputs, _host.outputId(), false, std::nullopt});
        // outputs is still unfiltered, since setFields filters its own copy, hence listable again.
        _output->setVisible(std::any_of(outputs.begin(), outputs.end(), listable));
    }
    _place();
}

void CallDevicesPanel::_place() {
    const int width = std::min(kPanelMaxWidth, this->width());
    const int most = int(height() * kPanelMaxHeight);
    _card->setFixedWidth(width);
    QLayout &column = *_card->layout();
    // Drops cached sizes, inner layout first, so the measuring below sees the rows just rebuilt.
    _scroll->widget()->layout()->invalidate();
    column.invalidate();
    int wanted = column.hasHeightForWidth() ? column.heightForWidth(width) : column.sizeHint().height();
    if (!_scroll->isHidden()) {
        // The list at its full height, scrolling only past the limit.
        QWidget &body = *_scroll->widget();
        const int inner = width - kPadding - (kPadding - 4);
        const int full = body.hasHeightForWidth() ? body.heightForWidth(inner) : body.sizeHint().height();
        // Swaps the scroll area's own hint for the full height of its content. If the column wants
        // 300 with a hint of 200 and the content needs 500, the result is 600; with a limit of 540
        // the card gets 540 and the list scrolls.
        wanted += full - _scroll->sizeHint().height();
    }
    const int h = std::min(most, wanted);
    // Centred, with its lower edge on the panel's. The panel has no layout of its own, so this
    // call is what positions the card.
    _card->setGeometry((this->width() - width) / 2, height() - h, width, h);
}

void CallDevicesPanel::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    _place();
}

void CallDevicesPanel::paintEvent(QPaintEvent *) {
    const AppTheme &theme = ThemeManager::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor(0, 0, 0, kVeilAlpha));
    QPainterPath card;
    const QRectF box = _card->geometry();
    // The shape runs 16 px past the panel's lower edge, where it is clipped, so only the top
    // corners look round.
    card.addRoundedRect(box.adjusted(0, 0, 0, kRadius), kRadius, kRadius);
    painter.fillPath(card, QColor::fromRgba(theme.scheme.surfaceContainerHigh));
}

void CallDevicesPanel::mousePressEvent(QMouseEvent *event) {
    // Presses on the card stay there; the veil closes the panel.
    if (!_card->geometry().contains(event->position().toPoint())) {
        _host.showDevices(false);
    }
    // Accepted in both cases, so the press does not travel on to the widget under the panel.
    event->accept();
}

} // namespace tazu
