#!/usr/bin/env bash
# Builds the Debian package and tries it as installed: apt installs it with
# its dependencies, an ordinary user makes, prints and exports a ledger from
# an empty folder, the menu entry starts the application in the ledger folder
# up to its sign-in window, and after a purge nothing of the package is left.
# Runs as root (CI does), since it installs and removes a package.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || exec sudo bash "$0" "$@"

deb=$(bash scripts/package.sh | tail -n 1)
version=$(dpkg-deb --field "$deb" Version)
DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq "./$deb" >/dev/null
mapfile -t files < <(dpkg -L zarn | while read -r f; do [ -d "$f" ] || echo "$f"; done)

fail() { echo "package check: $*" >&2; exit 1; }
desktop-file-validate /usr/share/applications/cn.kestrune.zarn.desktop
appstreamcli validate --no-net /usr/share/metainfo/cn.kestrune.zarn.metainfo.xml >/dev/null
for page in zarn zarn-db zarn-report; do
    [ -f "/usr/share/man/man1/$page.1.gz" ] || fail "no manual page for $page"
done

user=zarn-package-check
id "$user" >/dev/null 2>&1 || useradd --create-home --shell /bin/bash "$user"
home=$(getent passwd "$user" | cut -d: -f6)
as_user() { runuser -u "$user" -- env -i HOME="$home" PATH=/usr/bin:/bin LANG=C.UTF-8 "$@"; }
cleanup() { userdel --remove "$user" 2>/dev/null || true; }
trap cleanup EXIT

# Every program answers with the package's version.
for program in zarn zarn-db zarn-report; do
    answer=$(as_user "$program" --version)
    [ "$answer" = "$program $version" ] || fail "$program --version says '$answer', not '$program $version'"
    as_user "$program" --help >/dev/null || fail "$program --help failed"
done

# An ordinary user's day, from an empty folder.
work=$(as_user mktemp -d)
as_user sh -c "cd '$work' && zarn-db init zarn.mdb --demo && zarn-report -o ledger.pdf 2>/dev/null \
    && zarn-db export ledger.xlsx 2>/dev/null"
text=$(as_user pdftotext "$work/ledger.pdf" -)
[[ $text == *凭证号* ]] || fail "the report has no ledger text"
rows=$(as_user python3 -c "import openpyxl,sys; print(openpyxl.load_workbook(sys.argv[1]).active.max_row)" "$work/ledger.xlsx")
[ "$rows" -gt 1 ] || fail "the export holds no rows"

# The menu entry starts in the ledger folder, where the administrator put the
# demo ledger, and shows the sign-in window.
as_user mkdir -p "$home/账本"
as_user cp "$work/zarn.mdb" "$home/账本/zarn.mdb"
as_user xvfb-run -a sh -c '
    dex /usr/share/applications/cn.kestrune.zarn.desktop &
    window=$(timeout 60 xdotool search --sync --onlyvisible --name "^登录$" | head -n 1)
    [ -n "$window" ] || { echo "no sign-in window" >&2; exit 1; }
    pid=$(xdotool getwindowpid "$window")
    folder=$(readlink "/proc/$pid/cwd")
    kill "$pid"
    [ "$folder" = "$HOME/账本" ] || { echo "started in $folder" >&2; exit 1; }
' || fail "the menu entry did not show the sign-in window in the ledger folder"

# Purged, the package leaves nothing behind.
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq zarn >/dev/null
for f in "${files[@]}"; do
    [ ! -e "$f" ] || fail "$f is left after purge"
done
dpkg-query -W zarn >/dev/null 2>&1 && fail "zarn is still known to dpkg"
echo "package check: $deb installed, used and purged"
