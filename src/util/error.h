#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace tazu {

// The common base of the program's errors: a Russian text for the user.
class TazuError : public std::exception {
public:
    explicit TazuError(QString message) : _message(std::move(message)), _utf8(_message.toUtf8()) {}

    [[nodiscard]] const QString &message() const noexcept { return _message; }
    [[nodiscard]] const char *what() const noexcept override { return _utf8.constData(); }

private:
    QString _message;
    QByteArray _utf8;
};

// Malformed input: JSON, base64, a record or a decoded message.
class FormatError : public TazuError {
public:
    using TazuError::TazuError;
};

// An operation called in a state that does not allow it.
class StateError : public TazuError {
public:
    using TazuError::TazuError;
};

// A value that an operation cannot take; `name` says which one.
class ArgumentError : public TazuError {
public:
    ArgumentError(QString name, QString message) : TazuError(std::move(message)), _name(std::move(name)) {}

    [[nodiscard]] const QString &name() const noexcept { return _name; }

private:
    QString _name;
};

} // namespace tazu
