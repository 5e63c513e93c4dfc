/*
 * Takes each issued code and, by two independent switches, prints it to stderr, keeps it in
 * memory, does both or does neither. The lookups walk the kept codes from the newest back and
 * ignore letter case.
 */
#include "auth/mail_sink.h"

#include <cstdio>

namespace tazu::server {

namespace {
constexpr qsizetype kKeptCodes = 200;
}

void MailSink::deliver(const MailedCode &mail) {
    if (_print) {
        std::fprintf(stderr, "почта: код %s для %s\n", qPrintable(mail.code), qPrintable(mail.email));
        std::fflush(stderr);
    }
    if (!_keep) {
        return;
    }
    _kept.append(mail);
    // Each call adds one entry, so removing one holds the limit: the 201st code pushes out the
    // first.
    if (_kept.size() > kKeptCodes) {
        _kept.removeFirst();
    }
}

std::optional<MailedCode> MailSink::lastForEmail(const QString &email) const {
    for (auto it = _kept.crbegin(); it != _kept.crend(); ++it) {
        if (it->email.compare(email, Qt::CaseInsensitive) == 0) {
            return *it;
        }
    }
    return std::nullopt;
}

std::optional<MailedCode> MailSink::lastForUser(const QString &username) const {
    for (auto it = _kept.crbegin(); it != _kept.crend(); ++it) {
        if (it->username.compare(username, Qt::CaseInsensitive) == 0) {
            return *it;
        }
    }
    return std::nullopt;
}

} // namespace tazu::server
