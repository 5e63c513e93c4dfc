/*
 * Assembles the bash script that installs the server on the target machine. Fixed raw-string parts
 * alternate with outside values, each added as one single-quoted word by _q, so that the shell
 * does not read them as syntax. buildHostInstallScript sets the variables first, then adds the
 * tools, engine and source parts, one of two certificate parts, and the ready line last. As kHead
 * turns on set -e, an unguarded failure ends the script before that line. The finished text is
 * checked for carriage returns and for the password before it is returned.
 */
#include "app/host/host_install_script.h"

#include "app/host/host_target.h"
#include "util/error.h"

#include <algorithm>

namespace tazu {

namespace {

// Shortest password, in UTF-16 units, that leaksPassword looks for: one of 11 is skipped, one of
// 12 is searched.
constexpr qsizetype kSearchedPassword = 12;
const QString kHttps = QStringLiteral("https://");

// Fixed parts of the script. Every value from outside is added between them
// through _q only.
const QString kHead = QStringLiteral(R"sh(#!/usr/bin/env bash
# Свой сервер Tazu. Пароль SSH в этот файл не входит.
# Секреты из ~/tazu/.env не печатать и никуда не пересылать.
set -euo pipefail
export GIT_TERMINAL_PROMPT=0
export DEBIAN_FRONTEND=noninteractive
)sh");

// as_root runs its arguments directly for uid 0 and otherwise through sudo -n, which fails instead
// of asking for a password. If at least one of git, curl and openssl is missing, all are requested
// from the first package manager found.
const QString kRootAndTools = QStringLiteral(R"sh(ROOT="$HOME/tazu"
SRC="$ROOT/src"

as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
    return
  fi
  if ! sudo -n true </dev/null >/dev/null 2>&1; then
    echo 'Нужны права root или sudo без пароля: пароль SSH в скрипт не передаётся.' >&2
    exit 1
  fi
  sudo -n "$@"
}

if ! command -v git >/dev/null 2>&1 || ! command -v curl >/dev/null 2>&1 \
  || ! command -v openssl >/dev/null 2>&1; then
  if command -v apt-get >/dev/null 2>&1; then
    as_root apt-get update
    as_root apt-get install -y git ca-certificates curl openssl
  elif command -v dnf >/dev/null 2>&1; then
    as_root dnf install -y git ca-certificates curl openssl
  elif command -v yum >/dev/null 2>&1; then
    as_root yum install -y git ca-certificates curl openssl
  elif command -v pacman >/dev/null 2>&1; then
    as_root pacman -Sy --noconfirm git ca-certificates curl openssl
  else
    echo 'Не найдены git, curl или openssl, и нет apt-get, dnf, yum или pacman.' >&2
    exit 1
  fi
fi
)sh");

// The engine's installer runs only with the configured digest, from a file
// only this user can read.
const QString kEngineStart = QStringLiteral(R"sh(
if ! command -v docker >/dev/null 2>&1; then
  engine="$(mktemp)"
  if ! curl -fsSL --proto '=https' -o "$engine" )sh");
// Closes the test of curl that kEngineStart opens, and itself stops in the middle of a comparison,
// so the quoted digest must follow directly. The comparison is of text and sha256sum prints
// lower-case hex: a digest with capital letters would never match.
const QString kEngineCheck = QStringLiteral(R"sh(; then
    rm -f "$engine"
    echo 'Не удалось скачать установщик Docker: проверьте доступ машины к интернету.' >&2
    exit 1
  fi
  if [ "$(sha256sum "$engine" | cut -d ' ' -f 1)" != )sh");
// The installer's status is caught with ||, because set -e would otherwise end the script before
// the temporary file is removed. The docker function is exported so that the bash scripts started
// later use it too. An existing clone is pulled by fast-forward only, so diverged local commits
// stop the run instead of being merged.
const QString kEngineRun = QStringLiteral(R"sh( ]; then
    rm -f "$engine"
    echo 'Установщик Docker не совпал с ожидаемой контрольной суммой и не запущен.' >&2
    exit 1
  fi
  engine_status=0
  as_root sh "$engine" || engine_status=$?
  rm -f "$engine"
  if [ "$engine_status" -ne 0 ]; then
    exit "$engine_status"
  fi
fi

if ! docker compose version >/dev/null 2>&1; then
  if command -v apt-get >/dev/null 2>&1; then
    as_root apt-get update
    as_root apt-get install -y docker-compose-plugin
  else
    echo 'Нет docker compose. Поставьте docker-compose-plugin и повторите.' >&2
    exit 1
  fi
fi

# Группа docker не видна текущему сеансу — команды пойдут через sudo.
if [ "$(id -u)" -ne 0 ]; then
  as_root usermod -aG docker "$(id -un)" || true
  if ! docker info >/dev/null 2>&1; then
    # shellcheck disable=SC2032,SC2033 # the function calls the real docker through sudo
    docker() { sudo -n docker "$@"; }
    export -f docker
  fi
fi

mkdir -p "$ROOT"
if [ -e "$SRC" ] && [ ! -d "$SRC/.git" ]; then
  echo "Папка $SRC есть, но это не клон Tazu. Уберите её и повторите." >&2
  exit 1
fi
if [ -d "$SRC/.git" ]; then
  git -C "$SRC" remote set-url origin "$REPO"
  git -C "$SRC" fetch origin
  branch="$(git -C "$SRC" symbolic-ref --quiet --short refs/remotes/origin/HEAD || true)"
  if [ -n "$branch" ]; then
    branch="${branch#origin/}"
    git -C "$SRC" checkout "$branch"
    git -C "$SRC" pull --ff-only origin "$branch"
  fi
else
  git clone "$REPO" "$SRC"
fi

if [ ! -f "$SRC/deploy/remote-up.sh" ]; then
  echo "В репозитории нет deploy/remote-up.sh (исходники в $SRC)." >&2
  exit 1
fi
bash "$SRC/deploy/remote-up.sh"
)sh");

// Reads SRC from kRootAndTools and DOMAIN from the assignments, so it has to come after both.
const QString kDomainCert = QStringLiteral(R"sh(
bash "$SRC/deploy/get-cert.sh" "$DOMAIN"
)sh");

// Without a domain the self-signed certificate covers the machine's own
// addresses, kept in one TAZU_CERT_EXTRA line of .env without repeats.
const QString kExtraStart = QStringLiteral(R"sh(
envf="$ROOT/.env"
umask 077
extra=""
if [ -f "$envf" ]; then
  extra="$(sed -n 's/^TAZU_CERT_EXTRA=//p' "$envf" | tr -d '"')"
fi

add_extra() {
  local word words
  if [ -z "$1" ]; then
    return 0
  fi
  read -r -a words <<< "$extra"
  for word in "${words[@]}"; do
    if [ "$word" = "$1" ]; then
      return 0
    fi
  done
  extra="${extra:+$extra }$1"
}

case "$CERT_HOST" in
  *:*) ;;
  *) add_extra "$CERT_HOST" ;;
esac
pub="$(curl -4 -fsS --proto '=https' --max-time 8 )sh");
// A failed address lookup does not end the script, and an answer other than four dotted groups of
// digits is dropped. The guard after grep -v is needed because grep reports failure when no other
// line is left. Copying over .env, rather than moving the new file there, keeps the mode and owner
// it had. The final value is exported before make-dev-cert.sh starts.
const QString kExtraEnd = QStringLiteral(R"sh( || true)"
if [[ "$pub" =~ ^[0-9]{1,3}(\.[0-9]{1,3}){3}$ ]]; then
  add_extra "$pub"
fi

if [ -f "$envf" ] && grep -q '^TAZU_CERT_EXTRA=' "$envf"; then
  kept="$(mktemp)"
  grep -v '^TAZU_CERT_EXTRA=' "$envf" > "$kept" || true
  printf 'TAZU_CERT_EXTRA=%s\n' "$extra" >> "$kept"
  cp "$kept" "$envf"
  rm -f "$kept"
else
  printf 'TAZU_CERT_EXTRA=%s\n' "$extra" >> "$envf"
fi
TAZU_CERT_EXTRA="$(sed -n 's/^TAZU_CERT_EXTRA=//p' "$envf" | tr -d '"')"
export TAZU_CERT_EXTRA

bash "$SRC/deploy/make-dev-cert.sh" "$ROOT/data/certs" --missing
docker compose --project-directory "$ROOT" -f "$SRC/deploy/docker-compose.yml" exec -T web nginx -s reload
)sh");

QString assignment(const QString &name, const QString &value) {
    return name + QLatin1Char('=') + _q(value) + QLatin1Char('\n');
}

// DOMAIN and CERT_HOST are both always set, though each kind of certificate
// reads only one of them.
QString certificateAssignment(const QString &name, const QString &value) {
    // A shellcheck directive applies to the command after it, so this line must stand directly
    // above the assignment.
    return QStringLiteral("# shellcheck disable=SC2034 # read by one kind of certificate only\n")
           + assignment(name, value);
}

// Only a long password is looked for: a short one turns up in any text by
// chance. One the user typed into another field is no leak either.
bool leaksPassword(const QString &script, const QString &password, const HostTarget &target, const QString &url) {
    if (password.size() < kSearchedPassword) {
        return false;
    }
    for (const QString *field : {&target.host, &target.user, &target.domain, &url}) {
        if (field->contains(password)) {
            return false;
        }
    }
    return script.contains(password);
}

} // namespace

// Inside single quotes the shell treats only the quote itself as special, and it cannot be escaped
// there. Each one therefore closes the word, adds a double-quoted quote and opens the word again:
// a'b becomes 'a'"'"'b', and empty text becomes ''.
QString _q(const QString &text) {
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\"'\"'"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// The scheme is compared with its case, and the scheme alone fails on its length of 8. Codes up to
// 32 are the space and the control characters below it; a blank inside the address would also keep
// _readyUrl from matching the ready line.
bool _plainHttps(const QString &url) {
    if (!url.startsWith(kHttps) || url.size() <= kHttps.size()) {
        return false;
    }
    return std::none_of(url.begin(), url.end(), [](QChar c) {
        return c.unicode() <= 32 || c == u'"' || c == u'\'' || c == u'\\' || c == u'`';
    });
}

QString buildHostInstallScript(const HostTarget &target, const QString &password, const HostInstallConfig &config) {
    const QString url = target.httpsUrl();
    if (!_plainHttps(url)) {
        throw ArgumentError(QStringLiteral("httpsUrl"), QStringLiteral("необычный адрес результата"));
    }
    // The variables come before the parts that use them: under set -u in kHead, reading an unset
    // one is an error.
    QString script = kHead;
    script += assignment(QStringLiteral("REPO"), config.repo);
    script += certificateAssignment(QStringLiteral("DOMAIN"), target.domain);
    script += certificateAssignment(QStringLiteral("CERT_HOST"), target.host);
    script += kRootAndTools;
    script += kEngineStart + _q(config.engineScript) + kEngineCheck + _q(config.engineSha256) + kEngineRun;
    // An empty domain selects the self-signed certificate for the machine's own addresses.
    if (!target.domain.isEmpty()) {
        script += kDomainCert;
    } else {
        script += kExtraStart + _q(config.ipService) + kExtraEnd;
    }
    // _readyUrl searches for this marker at the start of a line, so the two must change together.
    script += QStringLiteral("\necho ") + _q(QStringLiteral("TAZU_READY ") + url) + QLatin1Char('\n');
    // Bash takes a carriage return for an ordinary character, so one at the end of a line would
    // become part of its last word.
    if (script.contains(QLatin1Char('\r'))) {
        throw StateError(QStringLiteral("Скрипт установки должен быть с переводами строк LF"));
    }
    if (leaksPassword(script, password, target, url)) {
        throw StateError(QStringLiteral("Скрипт установки содержит пароль SSH"));
    }
    return script;
}

} // namespace tazu
