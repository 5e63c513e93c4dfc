#pragma once

#include "store/media_store.h"
#include "unexpected_fault.h"

#include <QHash>
#include <QObject>

#include <optional>

class QTimer;

namespace tazu::server {

class MediaFiles;
struct TestHooks;

struct ClearProgress {
    bool done = false;
    qint64 removed = 0;
    qint64 total = 0;
    qint64 bytes = 0; // of the files removed so far
    qint64 failed = 0;
};

// The owner's clean-up of chat files: a preview gives a single-use token
// for its period, and a confirmed token starts a job that removes the files
// a few at a time, so that progress can be watched. Removed files answer
// "gone"; devices keep their copies.
class ClearJobs final : public QObject {
    Q_OBJECT

public:
    struct Period {
        qint64 from = 0;
        qint64 until = 0;
    };

    ClearJobs(MediaStore &media, MediaFiles &files, const TestHooks &hooks, QObject *parent = nullptr)
        : QObject(parent), _media(media), _files(files), _hooks(hooks) {}
    ~ClearJobs() override;

    // A token for the owner's period, valid ten minutes.
    [[nodiscard]] QString holdPreview(qint64 ownerId, const Period &period);
    // The period of a token made for this owner, used up; nothing when the
    // token is unknown, used, expired or another's.
    [[nodiscard]] std::optional<Period> redeem(const QString &token, qint64 ownerId);
    // Starts removing these files; the job's id.
    [[nodiscard]] QString start(qint64 ownerId, QList<MediaRow> files);
    [[nodiscard]] std::optional<ClearProgress> progress(const QString &jobId, qint64 ownerId) const;
    // Told of a job's step that failed unmeant.
    void setFaultObserver(FaultObserver observer) { _faultObserver = std::move(observer); }

private:
    struct Preview {
        qint64 ownerId = 0;
        Period period;
        qint64 expiresAt = 0;
    };
    struct Job {
        qint64 ownerId = 0;
        QList<MediaRow> files;
        qsizetype next = 0;
        ClearProgress progress;
        QTimer *timer = nullptr;
    };

    void _step(const QString &jobId);

    MediaStore &_media;
    MediaFiles &_files;
    const TestHooks &_hooks;
    QHash<QString, Preview> _previews;
    QHash<QString, Job> _jobs;
    FaultObserver _faultObserver;
};

} // namespace tazu::server
