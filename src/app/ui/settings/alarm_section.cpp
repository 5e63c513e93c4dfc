/*
 * Lists the siren rules and lets the user add and delete them. The rules live encoded in the
 * preferences: _build decodes them into rows, while _add and _delete each decode them afresh,
 * change the list and write it back. One open add dialog has a shared Adding state, which the form
 * fills in and _add reads once the dialog is answered. Picked sound files are cleaned up here too:
 * _add drops a file its new rule does not use, and _delete one that no remaining rule shares.
 */
#include "app/ui/settings/alarm_section.h"

#include "app/look/wallpaper_store.h"
#include "app/notify/alarm.h"
#include "app/prefs.h"
#include "app/state/chats_model.h"
#include "app/state/tazu_client.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/dialog.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/icon_button.h"
#include "app/ui/kit/list_row.h"
#include "app/ui/kit/radio_row.h"
#include "app/ui/kit/snack_bar_host.h"
#include "app/ui/kit/text_field.h"
#include "app/ui/kit/text_label.h"
#include "app/ui/nav/providers.h"
#include "app/ui/settings/settings_icons.h"
#include "app/ui/settings/settings_rows.h"
#include "util/detached.h"

#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QSet>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace tazu {

namespace {

// The number is also written out in kTooMany, so the two must change together.
constexpr int kMaxRules = 20;
constexpr int kMaxKeyword = 64;
constexpr int kDialogWidth = 360;
constexpr int kPeopleHeight = 220;
constexpr int kNotePx = 14;
constexpr double kPreviewVolume = 1.0;

const QString kAlarmTitle = QStringLiteral("Сирена по слову");
const QString kAlarmExplanation =
    QStringLiteral("Сирена сработает, когда этот человек напишет слово, даже если чат открыт или уведомления тихие. "
                   "Громкость — на максимум плеера. Если приложение полностью закрыто, телефон только покажет "
                   "обычное уведомление.");
const QString kNobody = QStringLiteral("Нет личных переписок — некого выбрать.");
const QString kSiren = QStringLiteral("Сирена");
// Handed to the preview when no sound is chosen. A rule with the siren stores no sound at all, not
// this id.
const QString kSirenId = QStringLiteral("siren");
const QString kSynthesised = QStringLiteral("Синтезированная сирена");
const QString kBackToSiren = QStringLiteral("Снова сирена");
const QString kDelete = QStringLiteral("Удалить");
const QString kAlarmAdd = QStringLiteral("Добавить");
const QString kAlarmAddSubtitle = QStringLiteral("Человек и ключевое слово");
const QString kTooMany = QStringLiteral("Не больше 20 правил");
const QString kKeyword = QStringLiteral("Ключевое слово");
const QString kPersonPrefix = QStringLiteral("Человек ");
const QString kOtherServer = QStringLiteral("Другой сервер");
const QString kCancel = QStringLiteral("Отмена");
const QString kDone = QStringLiteral("Готово");
const QString kAlarmDiagnostics = QStringLiteral("сирена: ");

QString soundLabel(const std::optional<QString> &sound) {
    return sound ? Sounds::label(*sound, false) : kSiren;
}

// One person of the direct chats.
struct Person final {
    qint64 id = 0;
    QString name;
    QString username;
};

// The peers of the direct chats, each once, by their lower-cased names.
QList<Person> peopleOf(const ChatsModel &chats) {
    QList<Person> people;
    QSet<qint64> seen;
    for (const ChatDto &chat : chats.chats()) {
        // Group chats and direct chats without a peer give nobody to choose, and a second chat
        // with the same peer adds nothing.
        if (chat.kind != QLatin1String("direct") || !chat.peer || seen.contains(chat.peer->id)) {
            continue;
        }
        seen.insert(chat.peer->id);
        people.append({chat.peer->id, chat.peer->displayName, chat.peer->username});
    }
    // Names that differ only in case compare equal, and the stable sort leaves such people in the
    // order of their chats.
    std::stable_sort(people.begin(), people.end(),
                     [](const Person &a, const Person &b) { return a.name.toLower() < b.name.toLower(); });
    return people;
}

// Whom a rule names: a person of this server, or the other server's host.
QString whoOf(const AlarmRule &rule, const QString &currentServer, const QList<Person> &people) {
    // A user id means something only on its own server, so the servers are compared before the id
    // is looked up. A rule for id 7 on this server, with no direct chat to that person, shows the
    // prefix and "7".
    if (normalizeAlarmServer(rule.server) == normalizeAlarmServer(currentServer)) {
        const auto person = std::find_if(people.begin(), people.end(),
                                         [&rule](const Person &p) { return p.id == rule.userId; });
        return person != people.end() ? person->name : kPersonPrefix + QString::number(rule.userId);
    }
    // Only the host is shown, without scheme, port or path. Text with no scheme, such as a bare
    // name, parses as a path with an empty host and gets the general label.
    const QUrl url(rule.server.trimmed());
    return url.isValid() && !url.host().isEmpty() ? url.host() : kOtherServer;
}

// What one open add dialog works on; it outlives the dialog's widgets.
struct Adding final {
    std::optional<qint64> person;
    std::optional<QString> sound;
    QString keyword;
    std::shared_ptr<SoundPreview> preview;
    // Outlives the form as part of the shared state, so _add can still read from it which file was
    // stored after the dialog has closed.
    DialogSoundFile file;

    // A keyword of blanks alone does not count; _add trims in the same way before saving.
    [[nodiscard]] bool ready() const { return person && !keyword.trimmed().isEmpty(); }
};

// Plays the chosen sound, or the siren when there is none. It takes the shared state and not the
// form, so it can be called after the form has gone.
void previewOf(const std::shared_ptr<Adding> &state) {
    startDetached(SoundPreview::play(state->preview, state->sound.value_or(kSirenId), false, kPreviewVolume),
                  kAlarmDiagnostics);
}

// The add dialog's content: the keyword, the sound, the own file and the people.
class AddForm final : public QWidget {
public:
    AddForm(std::shared_ptr<Adding> state, const QList<Person> &people, Button *done)
        : _state(std::move(state)), _done(done), _keyword(new TextField(kKeyword)),
          _sound(new ListRow(Glyphs::volume(true), kSiren)) {
        setObjectName(QStringLiteral("alarmForm"));
        setFixedWidth(kDialogWidth);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);

        _keyword->setObjectName(QStringLiteral("keyword"));
        _keyword->setMaxLength(kMaxKeyword, true);
        connect(_keyword, &TextField::textChanged, this, [this](const QString &text) {
            _state->keyword = text;
            _sync();
        });
        column->addWidget(_keyword);

        _sound->setObjectName(QStringLiteral("sound"));
        column->addWidget(_sound);
        auto *pick = new ListRow(SettingsIcons::note(), ownSoundRowTitle(), ownSoundRowSubtitle());
        pick->setObjectName(QStringLiteral("ownFile"));
        connect(pick, &ListRow::clicked, this, [this] { startDetached(_pick(), kAlarmDiagnostics); });
        column->addWidget(pick);

        auto *list = new QWidget;
        auto *listColumn = new QVBoxLayout(list);
        listColumn->setContentsMargins(0, 0, 0, 0);
        listColumn->setSpacing(0);
        for (const Person &person : people) {
            const qint64 id = person.id;
            auto *row = new RadioRow(person.name, QStringLiteral("@") + person.username);
            row->setObjectName(QStringLiteral("person-%1").arg(id));
            // With nobody chosen the optional equals no id and every row starts unchecked; _add
            // fills in the person beforehand when there is just one.
            row->setChecked(_state->person == id);
            connect(row, &RadioRow::clicked, this, [this, id] {
                _state->person = id;
                _sync();
            });
            listColumn->addWidget(row);
        }
        listColumn->addStretch(1);
        auto *scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("people"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setFixedHeight(kPeopleHeight);
        scroll->setWidget(list);
        scroll->viewport()->setAutoFillBackground(false);
        list->setAutoFillBackground(false);
        column->addWidget(scroll);
        // Brings the label and the button in line before the dialog is shown; the keyword is still
        // empty, so the done button starts disabled.
        _sync();
    }

    void focusKeyword() { _keyword->input()->setFocus(); }

private:
    // Derives the sound row and the done button from the shared state. It runs after each change
    // to that state made in the form, including every keystroke, so it must be cheap and
    // repeatable.
    void _sync() {
        const std::optional<SoundFile> own = Sounds::file(_state->sound.value_or(QString()));
        _sound->setText(soundLabel(_state->sound));
        _sound->setSubtitle(own ? own->name : kSynthesised);
        // The present button is checked so that one is made when a sound first appears, not again
        // on every keystroke.
        if (_state->sound && !_sound->trailing()) {
            auto *clear = new IconButton(Glyphs::close(), kBackToSiren);
            clear->setObjectName(QStringLiteral("backToSiren"));
            connect(clear, &IconButton::clicked, this, [this] {
                _state->sound.reset();
                // Dropped after this click has been handled: the button is still running it.
                QMetaObject::invokeMethod(this, [this] { _sync(); }, Qt::QueuedConnection);
                previewOf(_state);
            });
            _sound->setTrailing(clear);
        } else if (!_state->sound && _sound->trailing()) {
            _sound->setTrailing(nullptr);
        }
        _sound->update();
        _done->setEnabled(_state->ready());
    }

    // Lets the user pick a sound and writes the choice to the shared state. The form can close
    // meanwhile, so the coroutine holds the state itself and touches the form only after testing
    // the pointer.
    QCoro::Task<void> _pick() {
        QPointer<AddForm> self(this);
        const std::shared_ptr<Adding> state = _state;
        // Points at the file member but shares ownership of the whole Adding, so the state stays
        // alive as long as the picker holds this pointer.
        const std::shared_ptr<DialogSoundFile> file(state, &state->file);
        // An empty result leaves the earlier choice as it was.
        if (const auto choice = co_await pickDialogSound(*this, file, kAlarmTitle)) {
            state->sound = choice;
            if (self) {
                self->_sync();
            }
            previewOf(state);
        }
    }

    std::shared_ptr<Adding> _state;
    Button *_done;
    TextField *_keyword;
    ListRow *_sound;
};

} // namespace

AlarmSection::AlarmSection(Providers &providers, QWidget *header, SoundHooks hooks, QWidget *parent)
    : QWidget(parent), _client(providers.client()), _hooks(desktopSoundHooks(providers.mpv(), std::move(hooks))) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (header) {
        column->addWidget(header);
    }
    auto *body = new QWidget;
    _rows = new QVBoxLayout(body);
    _rows->setContentsMargins(0, 0, 0, 0);
    _rows->setSpacing(0);
    column->addWidget(body);
    connect(&_client, &TazuClient::changed, this, &AlarmSection::_schedule);
    connect(&_client.chats(), &ChatsModel::changed, this, &AlarmSection::_schedule);
    _build();
}

void AlarmSection::_schedule() {
    // Rows are rebuilt after the event at hand: it may come from one of them.
    if (!_scheduled) {
        _scheduled = true;
        QMetaObject::invokeMethod(this, &AlarmSection::_build, Qt::QueuedConnection);
    }
}

void AlarmSection::_build() {
    // Cleared first, so that a change arriving from here on queues a new rebuild.
    _scheduled = false;
    clearRows(*_rows);
    _ruleRows.clear();
    _nobody = nullptr;

    const QList<Person> people = peopleOf(_client.chats());
    _rows->addWidget(insetNote(new TextLabel(kAlarmExplanation, kNotePx, QFont::Normal, TextLabel::Tone::muted)));
    // An empty list before the chats have loaded says nothing yet, so the note waits for them.
    if (_client.chats().loaded() && people.isEmpty()) {
        _nobody = new TextLabel(kNobody, kNotePx, QFont::Normal, TextLabel::Tone::muted);
        _rows->addWidget(insetNote(_nobody));
    }
    const QList<AlarmRule> rules = decodeAlarmRules(_client.prefs().alarmRules());
    for (qsizetype i = 0; i < rules.size(); ++i) {
        const AlarmRule &rule = rules[i];
        auto *row = new ListRow(Glyphs::volume(true), whoOf(rule, _client.server(), people) + QStringLiteral(" — ") + rule.keyword,
                                soundLabel(rule.sound));
        auto *remove = new IconButton(Glyphs::trash(), kDelete);
        remove->setObjectName(QStringLiteral("delete"));
        // The button carries the rule's position in the decoded list, not the rule. _delete
        // decodes the list again and checks the position against it.
        connect(remove, &IconButton::clicked, this, [this, i] { _delete(i); });
        row->setTrailing(remove);
        _rows->addWidget(row);
        _ruleRows.append(row);
    }
    _addRow = new ListRow(Glyphs::plus(), kAlarmAdd, kAlarmAddSubtitle);
    _addRow->setObjectName(QStringLiteral("addAlarm"));
    // Also disabled while the chats are still loading; their change signal rebuilds the row once
    // there are people.
    _addRow->setEnabled(!people.isEmpty());
    connect(_addRow, &ListRow::clicked, this, [this] { startDetached(_add(), kAlarmDiagnostics); });
    _rows->addWidget(_addRow);
}

QCoro::Task<void> AlarmSection::_add() {
    const QList<Person> people = peopleOf(_client.chats());
    if (people.isEmpty()) {
        co_return;
    }
    Prefs &prefs = _client.prefs();
    if (decodeAlarmRules(prefs.alarmRules()).size() >= kMaxRules) {
        SnackBarHost::of(*this).show(kTooMany);
        co_return;
    }
    QPointer<AlarmSection> self(this);
    // Taken when the dialog opens, together with the people: the chosen id belongs to this server
    // even if the client moves to another one before the answer.
    const QString server = _client.server();
    auto state = std::make_shared<Adding>();
    if (people.size() == 1) {
        state->person = people.constFirst().id;
    }
    state->preview = std::make_shared<SoundPreview>(_hooks.makePlayer());
    state->file.picker = _hooks.picker;

    // The order of the buttons matters: index 1 is the done button, which the form enables and
    // disables and which the answer is compared with below.
    auto *dialog = new Dialog(window(), kAlarmTitle, {}, {kCancel, kDone});
    auto *form = new AddForm(state, people, dialog->action(1));
    dialog->setContent(form);
    dialog->present();
    form->focusKeyword();
    const std::optional<int> answer = co_await dialog->result();
    // The file state is shared with the picker, which may still be at work when the answer comes;
    // the flag records that the dialog is over.
    state->file.closed = true;

    bool kept = false;
    // Readiness is checked again because the person is dereferenced below.
    if (answer == 1 && state->ready()) {
        // Read again after the wait, since the rules may have changed while the dialog was open;
        // appending to the earlier list would undo that.
        QList<AlarmRule> rules = decodeAlarmRules(prefs.alarmRules());
        const AlarmRule rule{
            .server = server, .userId = *state->person, .keyword = state->keyword.trimmed(), .sound = state->sound};
        rules.append(rule);
        rules = sanitizeAlarmRules(rules);
        prefs.setAlarmRules(encodeAlarmRules(rules));
        // Sanitizing may drop or alter the new rule. Its sound counts as kept only if the rule is
        // still in the list exactly as it was made.
        kept = rule.sound && rules.contains(rule);
        // The rule is saved even if the section has closed; just the rebuild needs it to be there.
        if (self) {
            self->_build();
        }
    }
    // The preview is closed before the file is removed, as it may still be playing it.
    co_await SoundPreview::close(state->preview);
    const std::optional<SoundFile> used = Sounds::file(state->sound.value_or(QString()));
    const std::optional<QString> &picked = state->file.stored;
    // The stored file stays only if the saved rule uses that very file. Picking a file and then
    // going back to the siren leaves no used file, so it is removed; cancelling leaves kept false,
    // with the same result.
    if (picked && !(kept && used && used->storedId == *picked)) {
        co_await WallpaperStore::remove(*picked);
    }
}

void AlarmSection::_delete(qsizetype index) {
    Prefs &prefs = _client.prefs();
    QList<AlarmRule> rules = decodeAlarmRules(prefs.alarmRules());
    if (index < 0 || index >= rules.size()) {
        return;
    }
    const AlarmRule removed = rules.takeAt(index);
    prefs.setAlarmRules(encodeAlarmRules(rules));
    if (const std::optional<SoundFile> own = Sounds::file(removed.sound.value_or(QString()))) {
        // Two rules may use one stored file. Deleting the first finds the other and leaves the
        // file; deleting the second finds none and removes it. The deleted rule has already been
        // taken out of the list, so it does not count itself.
        const bool shared = std::any_of(rules.begin(), rules.end(), [&own](const AlarmRule &rule) {
            const std::optional<SoundFile> other = Sounds::file(rule.sound.value_or(QString()));
            return other && other->storedId == own->storedId;
        });
        if (!shared) {
            startDetached(WallpaperStore::remove(own->storedId), kAlarmDiagnostics);
        }
    }
    // Queued and not built at once, because the click comes from a button on one of the rows that
    // the rebuild clears.
    _schedule();
}

} // namespace tazu
