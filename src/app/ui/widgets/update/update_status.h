#pragma once

#include <QString>

class QWidget;

namespace tazu {

class Button;
class TextLabel;
class UpdateModel;

// The line the banner and the section show under the version: the error,
// the check running, what to do with an update, or that none is needed.
// Empty when there is nothing to say.
[[nodiscard]] QString updateStatusLine(UpdateModel &model);

// The signed file of the update and its SHA-256 in groups of 16 digits,
// for the user to compare with what the download page gives; empty without
// an update.
[[nodiscard]] QString releaseFileLine(UpdateModel &model);

// A muted label for that line, named "updateFile".
[[nodiscard]] TextLabel *makeReleaseFileLabel(QWidget *parent);

// Shows the line in `label`, hidden while it is empty.
void showReleaseFile(UpdateModel &model, TextLabel &label);

// Shows the status line in `label`, in the error colour while the model has an error.
void showUpdateStatus(UpdateModel &model, TextLabel &label);

// "Что нового": opens the release notes of the model's manifest over `parent`'s window.
[[nodiscard]] Button *makeReleaseNotesButton(UpdateModel &model, QWidget *parent);

// The update action, "Скачать", opening the download page; the caller
// shows it only while the model has an update.
[[nodiscard]] Button *makeUpdateAction(UpdateModel &model, QWidget *parent);

} // namespace tazu
