#!/usr/bin/env bash
# Checks the Debian package the way a user meets it, on a machine that has nothing else:
#   ../shared/tools/fresh-machine-check -- ./scripts/package-check.sh [PACKAGE.deb]
# Without a package it builds one first (scripts/package.sh). Then it installs the package
# with apt, checks that every library the programs load is there, validates both desktop
# entries, and starts the installed tarvic under Xvfb as an ordinary user twice: the first
# close must save tarvic51.ini into the user's config folder, the second start must read
# it back (a changed setting survives the next close). It also finds tarvic-isp's manual
# page (man -w) and loads its bash completion. Needs root (apt, a test user).
set -euo pipefail
cd "$(dirname "$0")/.."
fail() { echo "package-check: FAIL: $*" >&2; exit 1; }
step() { echo "package-check: $*"; }

export DEBIAN_FRONTEND=noninteractive
deb=${1:-}
if [ -z "$deb" ]; then
  ./scripts/package.sh
  deb=$(ls -t ./tarvic_*_amd64.deb | head -n 1)
fi
deb=$(realpath "$deb")
[ -f "$deb" ] || fail "no package at $deb"

step "installing $(basename "$deb") with apt"
apt-get update -qq
apt-get install -y -qq "$deb" >/dev/null
for f in /usr/bin/tarvic /usr/bin/tarvic-isp /usr/bin/modfinder \
         /usr/share/man/man1/tarvic-isp.1.gz /usr/share/bash-completion/completions/tarvic-isp \
         /usr/share/applications/tarvic.desktop /usr/share/applications/modfinder.desktop \
         /usr/share/icons/hicolor/scalable/apps/tarvic.svg /usr/share/icons/hicolor/scalable/apps/modfinder.svg; do
  [ -e "$f" ] || fail "the package did not install $f"
done
# Before anything else is installed: every shared library must have come with the package's
# dependencies.
if ldd /usr/bin/tarvic /usr/bin/modfinder /usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqxcb.so | grep 'not found'; then
  fail "libraries missing after installing the package"
fi
step "libraries: all found"

step "installing the checking tools (Xvfb, desktop-file-utils, man-db, bash-completion)"
apt-get install -y -qq --no-install-recommends xvfb xauth desktop-file-utils man-db bash-completion >/dev/null
desktop-file-validate /usr/share/applications/tarvic.desktop /usr/share/applications/modfinder.desktop \
  || fail "desktop-file-validate refused a desktop entry"
step "desktop entries: valid"
[ "$(man -w tarvic-isp)" = /usr/share/man/man1/tarvic-isp.1.gz ] || fail "man -w does not find tarvic-isp's page"
man -P cat tarvic-isp 2>/dev/null | grep -q 'EXIT STATUS' || fail "tarvic-isp's manual page does not render"
bash -c 'source /usr/share/bash-completion/bash_completion
         _completion_loader tarvic-isp
         COMP_WORDS=(tarvic-isp stm32 --veri); COMP_CWORD=2
         COMP_LINE="tarvic-isp stm32 --veri"; COMP_POINT=${#COMP_LINE}; _tarvic_isp
         [ "${COMPREPLY[*]}" = "--verify" ]' || fail "the bash completion of tarvic-isp does not load"
tarvic-isp --help >/dev/null || fail "the installed tarvic-isp does not run"
step "tarvic-isp: manual page and bash completion installed"

user=tarvic-check
id "$user" >/dev/null 2>&1 || useradd -m "$user"
# Nothing started here may outlive the check (a leftover X server would keep /dev busy).
stop_all() { pkill -KILL -u "$user" 2>/dev/null || true; }
trap stop_all EXIT
home=$(getent passwd "$user" | cut -d: -f6)
ini="$home/.config/tarvic/tarvic/tarvic51.ini"
rm -rf "$home/.config/tarvic"

# Starts the installed program as the user under Xvfb, lets it settle, closes it with
# SIGTERM (the program closes its window the normal way and saves) and waits for the end.
run_tarvic() {
  runuser -u "$user" -- env HOME="$home" xvfb-run -a -s "-screen 0 1280x1024x24" \
    /usr/bin/tarvic >"/tmp/package-check-tarvic.log" 2>&1 &
  local pid=$!
  local waited=0
  while ! pgrep -u "$user" -x tarvic >/dev/null; do
    sleep 0.2; waited=$((waited + 1)); [ $waited -lt 100 ] || fail "tarvic did not start"
  done
  sleep 3
  pgrep -u "$user" -x tarvic >/dev/null || { cat /tmp/package-check-tarvic.log; fail "tarvic ended by itself"; }
  pkill -TERM -u "$user" -x tarvic
  wait "$pid" || true
}

run_tarvic
[ -s "$ini" ] || { cat /tmp/package-check-tarvic.log; fail "no settings saved at $ini"; }
[ ! -e /usr/bin/tarvic51.ini ] || fail "settings were written into the program folder"
step "first start: settings saved to $ini ($(stat -c %s "$ini") bytes)"

# A changed setting (interface language) must be read at the next start and saved again.
grep -a -q '^N1100=' "$ini" || fail "no language entry in $ini"
LC_ALL=C sed -i 's/^N1100=.*\r$/N1100=,English\r/' "$ini"
run_tarvic
grep -a -q $'^N1100=,English\r$' "$ini" || fail "the changed setting did not survive a start and a close"
step "second start: the changed setting was read back and saved again"

runuser -u "$user" -- env HOME="$home" xvfb-run -a /usr/bin/modfinder >/tmp/package-check-modfinder.log 2>&1 &
mpid=$!
sleep 3
pgrep -u "$user" -x modfinder >/dev/null || { cat /tmp/package-check-modfinder.log; fail "modfinder did not start"; }
pkill -TERM -u "$user" -x modfinder || true
wait "$mpid" || true
step "modfinder starts"
echo "package-check: PASS"
