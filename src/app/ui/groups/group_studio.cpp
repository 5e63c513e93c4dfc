/*
 * Lets the user edit a group's pictures, colours, description, posting rules and invite link on
 * one page. The constructor copies the chat into fields, edits land in those fields, and _sync
 * pushes them out to the controls and the preview. Two paths lead to the server through
 * GroupsModel::configure: _save sends all settings, _writeFace only the face, right after a
 * picture was uploaded or removed. Both take the face back from the answer. locked() keeps these
 * paths from overlapping, and the coroutines hold a QPointer to the page, since it may be closed
 * while they wait.
 */
#include "app/ui/groups/group_studio.h"

#include "app/state/chats_model.h"
#include "app/state/groups_model.h"
#include "app/state/tazu_client.h"
#include "app/ui/groups/group_banner.h"
#include "app/ui/groups/group_pictures.h"
#include "app/ui/groups/group_qr_dialog.h"
#include "app/ui/kit/app_bar.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/centred_column.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/snack_bar_host.h"
#include "app/ui/kit/switch_row.h"
#include "app/ui/kit/text_area.h"
#include "app/ui/kit/text_label.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/nav/navigation.h"
#include "app/ui/nav/providers.h"
#include "app/ui/widgets/links/group_link.h"
#include "app/ui/widgets/pick_color.h"
#include "app/ui/widgets/section_header.h"
#include "app/ui/widgets/swatch.h"
#include "protocol/api_error.h"
#include "protocol/chat_dto.h"
#include "protocol/json_write.h"
#include "util/detached.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace tazu {

namespace {

constexpr int kStudioColumn = 640;
constexpr int kMargin = 0;
constexpr int kFieldInset = 16;
constexpr int kStudioGap = 12;
constexpr int kNotePx = 13;
constexpr int kAboutLines = 3;
// Colours are held without alpha: 0xFF3366CC is kept as 0x3366CC, and kOpaque puts the alpha back
// before a swatch or the colour picker gets it.
constexpr RgbColour kRgbMask = 0xFFFFFF;
constexpr QRgb kOpaque = 0xFF000000;
constexpr int kSwatches = 2;
// Progress moves the preview only in steps of at least this much.
constexpr double kProgressStep = 0.02;

const QString kStudioWhat = QStringLiteral("оформление группы");
const QString kStudioTitle = QStringLiteral("Оформление группы");
const QString kStudioSave = QStringLiteral("Сохранить");
const QString kStudioGroup = QStringLiteral("Группа");
const QString kSubtitle = QStringLiteral("Так группу видят участники");
const QString kAbout = QStringLiteral("Описание");
const QString kAvatarHead = QStringLiteral("Аватарка");
const QString kAvatarRow = QStringLiteral("Фото, GIF или видео");
const QString kAvatarNote = QStringLiteral("В списках чатов — первый кадр. GIF и видео — до 16 МБ");
const QString kRemoveAvatar = QStringLiteral("Убрать аватарку");
const QString kCoverHead = QStringLiteral("Фон профиля группы");
const QString kNoColour = QStringLiteral("Без цвета");
const QString kCoverRow = QStringLiteral("Картинка, GIF или видео");
const QString kCoverNote = QStringLiteral("Если картинки нет — видны цвета. GIF и видео — до 16 МБ");
const QString kRemoveCover = QStringLiteral("Убрать картинку");
const QString kWritersHead = QStringLiteral("Кто пишет");
const QString kAdminsOnly = QStringLiteral("Только админы");
const QString kAdminsNote = QStringLiteral("Как канал: остальные читают, писать не могут");
const QString kSendHead = QStringLiteral("Что могут отправлять участники");
const QString kSendNote = QStringLiteral(
    "Сервер содержимое не видит — кнопки прячет приложение. Свой клиент эти запреты не обойдёт.");
const QString kPhotos = QStringLiteral("Фото и видео");
const QString kStickers = QStringLiteral("Стикеры");
const QString kCircles = QStringLiteral("Кружки");
const QString kVoice = QStringLiteral("Голосовые");
const QString kLinkHead = QStringLiteral("Вход по ссылке и QR");
const QString kByLink = QStringLiteral("Группа открыта по ссылке");
const QString kOpenNote = QStringLiteral("Кто откроет ссылку или QR — попадёт в группу");
const QString kClosedNote = QStringLiteral("Сейчас только по приглашению админа");
const QString kShowQr = QStringLiteral("Показать QR-код");
const QString kRotate = QStringLiteral("Обновить ссылку");
const QString kRotateNote = QStringLiteral("Старая перестанет пускать");
const QString kAvatarPick = QStringLiteral("Выбрать фото, GIF или видео");
const QString kAvatarSheet = QStringLiteral("Аватарка группы");
const QString kAvatarFailed = QStringLiteral("Аватарка не сменилась");
const QString kCoverPick = QStringLiteral("Выбрать картинку, GIF или видео");
const QString kCoverSheet = QStringLiteral("Фон группы");
const QString kCoverFailed = QStringLiteral("Фон не сменился");
const QString kSaved = QStringLiteral("Сохранено");
const QString kSaveFailed = QStringLiteral("Не получилось: ");
const QString kFaceFailed = QStringLiteral("Не сохранилось");

// What members may send, one switch each.
struct PolicyFlag {
    QString title;
    const char *name;
    // A pointer to member, so that one loop in _build and one in _sync serve all the switches
    // without naming the fields.
    bool GroupPolicy::*field;
};
// The order here is the order on the page and also the index into _flags. The titles are copied
// from the strings above during static initialisation, which follows the order of definition, so
// the table has to stay below them.
const PolicyFlag kPolicyFlags[] = {
    {kPhotos, "studioPhotos", &GroupPolicy::photos},
    {kStickers, "studioStickers", &GroupPolicy::stickers},
    {kCircles, "studioCircles", &GroupPolicy::circles},
    {kVoice, "studioVoice", &GroupPolicy::voice},
};

// The setting has mixed types: a boolean opens or closes the link, while the string "rotate" asks
// for a new one.
Json inviteJson(InviteChange invite) {
    switch (invite) {
    case InviteChange::open:
        return true;
    case InviteChange::close:
        return false;
    case InviteChange::rotate:
        return "rotate";
    }
    // Reached only by a value outside the enumeration; the switch covers all the named ones.
    return nullptr;
}

Json faceJson(const GroupFace &face) {
    // An empty face goes out as an explicit null rather than an object without content, so the key
    // is still present in the map.
    return face.isEmpty() ? Json(nullptr) : face.toJson();
}

} // namespace

GroupStudio::GroupStudio(Providers &providers, Navigation &pages, qint64 chatId, Timings timings,
                         PictureHooks hooks, QWidget *parent)
    : QWidget(parent), _providers(providers), _pages(pages), _chatId(chatId), _timings(timings),
      _hooks(std::move(hooks)), _messageTimer(new QTimer(this)) {
    // A chat the model does not know leaves the fields at their defaults: no pictures, no colours,
    // no link, and the preview shows kStudioGroup as the title.
    const std::optional<ChatDto> chat = _providers.client().chats().byId(chatId);
    QString about;
    if (chat) {
        _title = chat->title.value_or(QString());
        about = chat->about;
        _takeFace(chat->face);
        _policy = chat->policy;
        _invite = chat->invite;
    }
    _messageTimer->setSingleShot(true);
    // Only the preview shows the message, so the controls need no refresh when it expires.
    connect(_messageTimer, &QTimer::timeout, this, [this] {
        _message.reset();
        _syncPreview();
    });
    // Has to come before the text is set and before _sync, since both work on widgets created
    // here. Setting the text may already run _syncPreview through textChanged, which reads _about
    // and writes to _banner.
    _build();
    _about->setText(about);
    // Only the title follows the chat; everything else was read once.
    connect(&_providers.client().chats(), &ChatsModel::changed, this, [this] {
        // The model's signal names no chat here, so the title is compared first and the preview is
        // left alone when another chat changed. If this chat has vanished from the model, the last
        // known title stays.
        const std::optional<ChatDto> now = _providers.client().chats().byId(_chatId);
        if (now && now->title.value_or(QString()) != _title) {
            _title = now->title.value_or(QString());
            _syncPreview();
        }
    });
    _sync();
}

GroupStudio::~GroupStudio() {
    _messageTimer->stop();
}

Json GroupStudio::saveMap(const QString &about, const GroupFace &face, const GroupPolicy &policy,
                          std::optional<InviteChange> invite) {
    Json map = Json::object();
    map["about"] = jsonValue(about);
    map["face"] = faceJson(face);
    map["policy"] = policy.toJson();
    // Without a change the key is left out altogether, which is different from false: false asks
    // to close the link.
    if (invite) {
        map["invite"] = inviteJson(*invite);
    }
    return map;
}

bool GroupStudio::takesProgress(std::optional<double> current, double next) {
    // A negative current value is the "busy, fraction unknown" mark set by _reports, so the first
    // real fraction replaces it. From 0.50, a report of 0.51 is dropped and 0.53 is taken; from
    // 0.99, a report of 1 is taken although the step is only 0.01. The distance is absolute, so a
    // fall of that size is taken as well.
    return !current || *current < 0 || next >= 1 || std::abs(next - *current) >= kProgressStep;
}

GroupFace GroupStudio::face() const {
    // Built anew from the fields on each call, so it includes colours that were picked but not yet
    // saved.
    GroupFace face;
    face.bg = _colors;
    face.avatar = _avatarId;
    face.avatarAnim = _avatarAnimId;
    face.cover = _coverId;
    return face;
}

bool GroupStudio::locked() const {
    // A progress value of any kind locks, even -1 or 1. Whoever ends an upload therefore has to
    // reset it, or the page would stay locked after _saving and _picking are cleared.
    return _saving || _picking || _avatarProgress.has_value() || _coverProgress.has_value();
}

void GroupStudio::_build() {
    _bar = new AppBar(kStudioTitle);
    _bar->setBackVisible(true);
    _saveAction = _bar->addTextAction(kStudioSave);
    _saveAction->setObjectName(QStringLiteral("studioSave"));
    // Going back is not held up by the lock, so the page can disappear in the middle of a request
    // or an upload.
    connect(_bar, &AppBar::backRequested, &_pages, &Navigation::pop);
    connect(_saveAction, &Button::clicked, this, [this] { startDetached(_save(std::nullopt), kStudioWhat); });

    QVBoxLayout *column = addPageColumn(*this, _bar, kStudioColumn, kMargin);

    _banner = new GroupBanner(_providers, GroupBanner::Fields{});
    _banner->setObjectName(QStringLiteral("studioPreview"));
    column->addWidget(_banner);

    auto *aboutBox = new QWidget;
    auto *aboutLayout = new QVBoxLayout(aboutBox);
    aboutLayout->setContentsMargins(kFieldInset, kStudioGap, kFieldInset, 0);
    _about = new TextArea(kAbout, kAboutLines, kAboutMax);
    _about->setObjectName(QStringLiteral("studioAbout"));
    aboutLayout->addWidget(_about);
    column->addWidget(aboutBox);
    // The preview follows the typing. No other control depends on the description, so a full _sync
    // is not needed.
    connect(_about, &TextArea::textChanged, this, &GroupStudio::_syncPreview);

    // Appends to the column at once, so the order of the calls is the order on the page. Subtitle
    // wrapping is turned on only for rows that have a note.
    const auto row = [&](const Icon &icon, const QString &title, const QString &note, const char *name) {
        auto *r = new ListRow(icon, title, note);
        r->setObjectName(QString::fromLatin1(name));
        r->setSubtitleWraps(!note.isEmpty());
        column->addWidget(r);
        return r;
    };

    column->addWidget(new SectionHeader(kAvatarHead));
    _avatarRow = row(Glyphs::addPhoto(), kAvatarRow, kAvatarNote, "studioAvatar");
    connect(_avatarRow, &ListRow::clicked, this, [this] { startDetached(_changePicture(Picture::avatar), kStudioWhat); });
    _removeAvatar = row(Glyphs::trash(), kRemoveAvatar, {}, "studioRemoveAvatar");
    _removeAvatar->setDanger(true);
    connect(_removeAvatar, &ListRow::clicked, this, [this] {
        // _writeFace does not test the lock itself, so the test has to be made here.
        if (!locked()) {
            // The two flags drop the still and the animated part together; leaving one behind
            // would keep the avatar counted as set in _sync and _changePicture.
            startDetached(_writeFace(face().copyWith(std::nullopt, std::nullopt, std::nullopt, true, true)), kStudioWhat);
        }
    });

    column->addWidget(new SectionHeader(kCoverHead));
    auto *swatchBox = new QWidget;
    auto *swatchRow = new QHBoxLayout(swatchBox);
    swatchRow->setContentsMargins(kit::kRowPaddingH, kStudioGap / 2, kit::kRowPaddingH, kStudioGap / 2);
    swatchRow->setSpacing(kStudioGap);
    for (int index = 0; index < kSwatches; ++index) {
        auto *swatch = new Swatch;
        swatch->setObjectName(QStringLiteral("studioSwatch%1").arg(index));
        swatchRow->addWidget(swatch);
        _swatches.append(swatch);
        // The index is captured by value, as the loop variable is gone by the time of a click. The
        // swatches are not disabled while the page is locked; _pick tests the lock instead.
        connect(swatch, &Swatch::clicked, this, [this, index] { startDetached(_pick(index), kStudioWhat); });
    }
    _noColour = new Button(Button::Kind::text, kNoColour);
    _noColour->setObjectName(QStringLiteral("studioNoColour"));
    connect(_noColour, &Button::clicked, this, [this] {
        if (!locked()) {
            // Changes only the local colours; the server learns of it with the next write of the
            // face.
            _colors = {};
            _sync();
        }
    });
    swatchRow->addWidget(_noColour);
    swatchRow->addStretch();
    column->addWidget(swatchBox);
    _coverRow = row(Glyphs::photo(), kCoverRow, kCoverNote, "studioCover");
    connect(_coverRow, &ListRow::clicked, this, [this] { startDetached(_changePicture(Picture::cover), kStudioWhat); });
    _removeCover = row(Glyphs::trash(), kRemoveCover, {}, "studioRemoveCover");
    _removeCover->setDanger(true);
    connect(_removeCover, &ListRow::clicked, this, [this] {
        if (!locked()) {
            startDetached(_writeFace(face().copyWith(std::nullopt, std::nullopt, std::nullopt, false, false, true)),
                          kStudioWhat);
        }
    });

    column->addWidget(new SectionHeader(kWritersHead));
    _adminsOnly = new SwitchRow(Icon(), kAdminsOnly, kAdminsNote);
    _adminsOnly->setObjectName(QStringLiteral("studioAdminsOnly"));
    column->addWidget(_adminsOnly);
    connect(_adminsOnly, &SwitchRow::toggled, this, [this](bool on) {
        // Only the local policy changes here; it is sent with the next _save.
        _policy = _policy.copyWith(on ? QStringLiteral("admins") : QStringLiteral("all"));
    });

    column->addWidget(new SectionHeader(kSendHead));
    auto *noteBox = new QWidget;
    auto *noteLayout = new QVBoxLayout(noteBox);
    noteLayout->setContentsMargins(kit::kRowPaddingH, 0, kit::kRowPaddingH, kStudioGap / 2);
    auto *note = new TextLabel(kSendNote, kNotePx, QFont::Normal, TextLabel::Tone::muted);
    note->setWordWrap(true);
    noteLayout->addWidget(note);
    column->addWidget(noteBox);
    for (const PolicyFlag &flag : kPolicyFlags) {
        auto *flagRow = new SwitchRow(Icon(), flag.title);
        flagRow->setObjectName(QString::fromLatin1(flag.name));
        column->addWidget(flagRow);
        // Kept in the order of kPolicyFlags, because _sync pairs the two lists by index.
        _flags.append(flagRow);
        connect(flagRow, &SwitchRow::toggled, this, [this, field = flag.field](bool on) { _policy.*field = on; });
    }

    column->addWidget(new SectionHeader(kLinkHead));
    _byLink = new SwitchRow(Icon(), kByLink, kClosedNote);
    _byLink->setObjectName(QStringLiteral("studioByLink"));
    column->addWidget(_byLink);
    // All pending edits go with the change of the link.
    connect(_byLink, &SwitchRow::toggled, this, [this](bool on) {
        // Tells a user's tap from _sync putting the switch in line with _invite. With no link, a
        // tap gives on = true against false and asks to open; when _sync sets the switch, both
        // sides agree and no request starts.
        if (on != _invite.has_value()) {
            startDetached(_save(on ? InviteChange::open : InviteChange::close), kStudioWhat);
        }
    });
    _showQrRow = row(Glyphs::qrCode(), kShowQr, {}, "studioShowQr");
    connect(_showQrRow, &ListRow::clicked, this, &GroupStudio::_showQr);
    _rotate = row(Glyphs::refresh(), kRotate, kRotateNote, "studioRotate");
    // Like the switch above, this is a full save: the description, colours and rules as they stand
    // on the page go along with the request for a new link.
    connect(_rotate, &ListRow::clicked, this, [this] { startDetached(_save(InviteChange::rotate), kStudioWhat); });
    column->addSpacing(kStudioGap);
    column->addStretch();
}

void GroupStudio::_sync() {
    // Read once so that all the controls get the same state. The description field is not among
    // them and stays editable while a request runs.
    const bool free = !locked();
    _saveAction->setEnabled(free);
    for (QWidget *control : std::initializer_list<QWidget *>{_avatarRow, _removeAvatar, _noColour, _coverRow,
                                                             _removeCover, _adminsOnly, _byLink, _rotate}) {
        control->setEnabled(free);
    }
    for (SwitchRow *flag : _flags) {
        flag->setEnabled(free);
    }
    // Either id counts as an avatar, the same test by which _changePicture decides whether to
    // offer removal.
    _removeAvatar->setVisible(_avatarId || _avatarAnimId);
    _removeCover->setVisible(_coverId.has_value());
    _noColour->setVisible(!_colors.isEmpty());
    // Positions without a colour show the rainbow. With one colour set, swatch 0 shows it and
    // swatch 1 shows the rainbow.
    for (qsizetype i = 0; i < _swatches.size(); ++i) {
        _swatches[i]->setColors(i < _colors.size() ? QList<QColor>{QColor::fromRgb(kOpaque | _colors[i])}
                                                   : Swatch::rainbow());
    }
    // The rows' handlers see the values they already hold and change nothing.
    _adminsOnly->setChecked(_policy.adminsOnly());
    for (qsizetype i = 0; i < _flags.size(); ++i) {
        _flags[i]->setChecked(_policy.*kPolicyFlags[i].field);
    }
    // While a change of the link runs, the switch keeps showing where it goes.
    if (!_saving) {
        // After a failed change _invite still holds the old value, so this also puts the switch
        // back.
        _byLink->setChecked(_invite.has_value());
    }
    // Taken from the switch and not from _invite, so that the note agrees with the position shown
    // while a change is still running.
    _byLink->setSubtitle(_byLink->isChecked() ? kOpenNote : kClosedNote);
    _showQrRow->setVisible(_invite.has_value());
    _rotate->setVisible(_invite.has_value());
    _syncPreview();
}

void GroupStudio::_syncPreview() {
    GroupBanner::Fields fields;
    fields.chatId = _chatId;
    fields.title = _title.isEmpty() ? kStudioGroup : _title;
    fields.about = _about->text();
    fields.face = face();
    fields.subtitle = kSubtitle;
    // The callbacks stay empty while locked, so the preview offers no picture change then. They
    // are set anew on each call, which is why each change of the lock has to be followed by _sync.
    if (!locked()) {
        fields.onAvatar = [this] { startDetached(_changePicture(Picture::avatar), kStudioWhat); };
        fields.onCover = [this] { startDetached(_changePicture(Picture::cover), kStudioWhat); };
    }
    fields.avatarProgress = _avatarProgress;
    fields.coverProgress = _coverProgress;
    fields.message = _message;
    _banner->setFields(std::move(fields));
}

void GroupStudio::_takeFace(const GroupFace &face) {
    // A fresh list: an emptied one keeps its storage, and Qt compares such lists byte-wise.
    QList<RgbColour> colours;
    for (const RgbColour colour : face.bg) {
        // Drops the alpha bits, so that colours from the server and from the picker are held in
        // the same form.
        colours.append(colour & kRgbMask);
    }
    _colors = colours;
    _avatarId = face.avatar;
    _avatarAnimId = face.avatarAnim;
    _coverId = face.cover;
}

QCoro::Task<void> GroupStudio::_save(std::optional<InviteChange> invite) {
    if (locked()) {
        co_return;
    }
    QPointer<GroupStudio> self(this);
    // Set before _sync, which would otherwise turn the link switch back to the old state that
    // _invite still holds.
    _saving = true;
    _sync();
    GroupsModel &groups = _providers.client().groups();
    // The settings are gathered before the wait. Text typed while the request runs stays in the
    // field but is not part of this save.
    Json map = saveMap(_about->text(), face(), _policy, invite);
    try {
        const ChatDto chat = co_await groups.configure(_chatId, std::move(map));
        // Tested before any member is touched, since the page may have been destroyed during the
        // wait.
        if (!self) {
            co_return;
        }
        // The link and the face are taken from the answer. After a rotation this is what makes the
        // QR dialog show the new link.
        _invite = chat.invite;
        _takeFace(chat.face);
        _snack(kSaved);
    } catch (const ApiError &error) {
        if (self) {
            _snack(error.message());
        }
    } catch (const std::exception &) {
        if (self) {
            // std::current_exception gives the exception only inside the handler, so the text has
            // to be made here.
            _snack(kSaveFailed + errorMessage(std::current_exception()));
        }
    }
    if (self) {
        // Reached after success and failure alike, so a failed save unlocks the page with the
        // local edits still in place.
        _saving = false;
        _sync();
    }
}

// Sends the face alone; the description, rules and link are not in the map. It does not test
// locked(), because _changePicture calls it while _picking already holds the lock; other callers
// test first.
QCoro::Task<void> GroupStudio::_writeFace(GroupFace face) {
    QPointer<GroupStudio> self(this);
    _saving = true;
    // An error from an earlier attempt is cleared as the new one starts, without waiting for its
    // timer.
    _message.reset();
    _sync();
    GroupsModel &groups = _providers.client().groups();
    Json map = Json::object();
    map["face"] = faceJson(face);
    try {
        const ChatDto chat = co_await groups.configure(_chatId, std::move(map));
        if (!self) {
            co_return;
        }
        // The fields change only once the server has answered, so after a failure the preview
        // still shows the earlier picture. The progress is kept until now to cover the write that
        // follows the upload.
        _takeFace(chat.face);
        _avatarProgress.reset();
        _coverProgress.reset();
    } catch (const ApiError &error) {
        if (self) {
            _showError(error.message());
        }
    } catch (const std::exception &) {
        if (self) {
            _showError(kFaceFailed);
        }
    }
    if (self) {
        _saving = false;
        _sync();
    }
}

// Runs the whole change of one picture: ask if one is set, upload or remove, then write the face.
// _picking holds the lock through all of it, including the time in the sheet and the file picker,
// when no progress exists yet.
QCoro::Task<void> GroupStudio::_changePicture(Picture which) {
    if (locked()) {
        co_return;
    }
    const bool avatar = which == Picture::avatar;
    QPointer<GroupStudio> self(this);
    _picking = true;
    _sync();
    try {
        // With no picture set there is nothing to remove, so the sheet is skipped and picking
        // starts directly.
        std::optional<PictureChoice> choice = PictureChoice::pick;
        if (avatar ? (_avatarId || _avatarAnimId) : _coverId.has_value()) {
            auto asking = avatar ? askGroupPicture(*this, kAvatarPick, kRemoveAvatar, kAvatarSheet)
                                 : askGroupPicture(*this, kCoverPick, kRemoveCover, kCoverSheet);
            choice = co_await std::move(asking);
            if (!self) {
                co_return;
            }
        }
        // A dismissed sheet gives an empty choice, which equals neither value; both branches are
        // passed over and the page is just unlocked.
        if (choice == PictureChoice::remove) {
            const GroupFace without = avatar ? face().copyWith(std::nullopt, std::nullopt, std::nullopt, true, true)
                                             : face().copyWith(std::nullopt, std::nullopt, std::nullopt, false,
                                                               false, true);
            // _writeFace reports its own failures on the page, so the handlers below serve the
            // sheet and the upload.
            co_await _writeFace(without);
        } else if (choice == PictureChoice::pick) {
            auto uploading = avatar ? _uploadAvatar() : _uploadCover();
            const std::optional<GroupFace> uploaded = co_await std::move(uploading);
            if (!self) {
                co_return;
            }
            if (uploaded) {
                co_await _writeFace(*uploaded);
            } else {
                // Cancelled after the work may have been marked as under way: a value left here
                // would keep locked() true for good.
                _progressOf(which).reset();
            }
        }
    } catch (const GroupPictureException &error) {
        if (self) {
            _showError(error.message());
        }
    } catch (const ApiError &error) {
        if (self) {
            _showError(error.message());
        }
    } catch (const std::exception &) {
        if (self) {
            _showError(avatar ? kAvatarFailed : kCoverFailed);
        }
    }
    if (self) {
        // _writeFace and _showError clear _saving and the progress but leave _picking alone, so
        // this is the point at which the controls come back.
        _picking = false;
        _sync();
    }
}

QCoro::Task<std::optional<GroupFace>> GroupStudio::_uploadAvatar() {
    QPointer<GroupStudio> self(this);
    auto [onBusy, onProgress] = _reports(Picture::avatar);
    auto uploading = uploadGroupAvatar(*this, _providers, onBusy, onProgress, _hooks);
    const std::optional<GroupAvatarUpload> uploaded = co_await std::move(uploading);
    // The face is read only after the wait, so the new ids are put into the face as it stands
    // then. If the old avatar had an animated part and the new one is a photo, avatarAnim is empty
    // and the last flag becomes true, which removes the old part.
    if (!self || !uploaded) {
        co_return std::nullopt;
    }
    // A photo brings no animated part: an earlier one goes.
    co_return face().copyWith(uploaded->avatar, uploaded->avatarAnim, std::nullopt, false,
                              !uploaded->avatarAnim.has_value());
}

QCoro::Task<std::optional<GroupFace>> GroupStudio::_uploadCover() {
    QPointer<GroupStudio> self(this);
    auto [onBusy, onProgress] = _reports(Picture::cover);
    auto uploading = uploadGroupCover(*this, _providers, onBusy, onProgress, _hooks);
    const std::optional<QString> uploaded = co_await std::move(uploading);
    if (!self || !uploaded) {
        co_return std::nullopt;
    }
    // Only the cover id is replaced; the avatar, its animated part and the colours go on as the
    // page holds them.
    co_return face().copyWith(std::nullopt, std::nullopt, *uploaded);
}

// Both functions carry a QPointer instead of a bare this, because an upload may still report after
// the page is gone; such reports do nothing.
std::pair<std::function<void()>, std::function<void(double)>> GroupStudio::_reports(Picture which) {
    QPointer<GroupStudio> self(this);
    std::function<void()> onBusy = [self, which] {
        if (self) {
            // Written directly, past takesProgress, so a second start can put a known fraction
            // back to unknown. A run may go -1, then 0 (taken, as the current value is negative),
            // 0.01 (dropped), 0.03 (taken) and at last 1.
            self->_progressOf(which) = -1;
            self->_sync();
        }
    };
    std::function<void(double)> onProgress = [self, which](double fraction) {
        if (self) {
            self->_progress(which, fraction);
        }
    };
    return {std::move(onBusy), std::move(onProgress)};
}

std::optional<double> &GroupStudio::_progressOf(Picture which) {
    return which == Picture::avatar ? _avatarProgress : _coverProgress;
}

QCoro::Task<void> GroupStudio::_pick(int index) {
    if (locked()) {
        co_return;
    }
    QPointer<GroupStudio> self(this);
    // An unset position starts the picker at the theme's primary colour.
    const QRgb initial = index < _colors.size() ? kOpaque | _colors[index] : ThemeManager::of(this).scheme.primary;
    const std::optional<QRgb> chosen = co_await pickColor(this, initial);
    if (!self || !chosen) {
        co_return;
    }
    const RgbColour colour = *chosen & kRgbMask;
    // The size is looked at again because the list may have changed while the picker was open.
    // Colours fill up from the front: with none set, a colour picked on swatch 1 is appended at
    // position 0 and appears on swatch 0.
    if (index < _colors.size()) {
        _colors[index] = colour;
    } else {
        _colors.append(colour);
    }
    _sync();
}

void GroupStudio::_progress(Picture which, double fraction) {
    std::optional<double> &value = _progressOf(which);
    // Each accepted value runs a full _sync, so small steps are dropped before they reach the
    // widgets.
    if (!takesProgress(value, fraction)) {
        return;
    }
    value = fraction;
    _sync();
}

void GroupStudio::_showError(const QString &text) {
    // Stopped and started again, so a second error gets its full time and is not cut short by the
    // first one's timer.
    _messageTimer->stop();
    _message = text;
    // Saving and both progress values are cleared before _sync, so that the preview shows the
    // message without a progress value. Called from _changePicture, the page stays locked by
    // _picking until that method ends.
    _saving = false;
    _avatarProgress.reset();
    _coverProgress.reset();
    _sync();
    _messageTimer->start(_timings.message);
}

void GroupStudio::_snack(const QString &text) {
    SnackBarHost::of(*this).show(text);
}

void GroupStudio::_showQr() {
    // The row is hidden without a link, but the test is still needed before the optional is read.
    if (_invite) {
        showGroupQr(*this, groupLink(_providers.client().server(), *_invite));
    }
}

void GroupStudio::paintEvent(QPaintEvent *) {
    QPainter(this).fillRect(rect(), kit::colour(ThemeManager::of(this).scheme.surface));
}

} // namespace tazu
