#!/usr/bin/env bash
# Installs the build into a temporary root (DESTDIR, prefix /usr) and starts the installed
# program through its launcher on PATH: it must find its program folder through the link (the
# manual page beside the program file, opened by the toolbar's 説明書 icon), keep its settings
# in the configuration folder's "jxtally" and its layouts at the drive root of its folder.
#
# The program writes its layouts folder at the root of the filesystem holding it. So that this
# stays inside the temporary folder, the test runs in a private mount namespace in which the
# temporary root is a mount point of its own (needs root; skipped otherwise).
#
# usage: installed_run.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)

if [[ -z ${JX_PRIVATE_MOUNTS:-} ]]; then
  if ! unshare -m --propagation private true 2>/dev/null; then
    echo "SKIP: no private mount namespace (needs root)"
    exit 77
  fi
  exec unshare -m --propagation private env JX_PRIVATE_MOUNTS=1 bash "$0" "$@"
fi

fail() { echo "FAIL: $*" >&2; exit 1; }
tmp=$(mktemp -d "${TMPDIR:-/tmp}/jxinstall.XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  umount -l "$tmp/root" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

root=$tmp/root
DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null
mount --bind "$root" "$root"
[[ $(findmnt -n -o TARGET -T "$root/opt/jxtally") == "$root" ]] || fail "the temporary root is no mount point"

# The launchers are relative links into the program folder, so they hold under any root.
for name in jxtally jxtally-sendkey; do
  [[ -L $root/usr/bin/$name ]] || fail "/usr/bin/$name is no link"
  [[ $(readlink "$root/usr/bin/$name") == "../../opt/jxtally/$name" ]] || fail "/usr/bin/$name points elsewhere"
  [[ -x $root/opt/jxtally/$name && ! -L $root/opt/jxtally/$name ]] || fail "/opt/jxtally/$name missing"
done
[[ -f $root/opt/jxtally/jxtally.htm ]] || fail "manual page missing beside the program"

mkdir -p "$tmp/config" "$tmp/data" "$tmp/run" "$tmp/bin"
chmod 700 "$tmp/run"
export XDG_CONFIG_HOME=$tmp/config XDG_DATA_HOME=$tmp/data XDG_RUNTIME_DIR=$tmp/run
export QT_LOGGING_RULES='qt.qpa.*=false'
unset JX_PRIVATE_MOUNTS

# Waits until the window of process $1 answers the key relay of the installed jxtally-sendkey.
wait_window() {
  for _ in $(seq 1 100); do
    kill -0 "$1" 2>/dev/null || fail "the program ended by itself"
    if "$root/usr/bin/jxtally-sendkey" 112_0 2>/dev/null; then return 0; fi
    sleep 0.2
  done
  fail "the window never answered jxtally-sendkey"
}
stop() {
  kill -TERM "$1"
  wait "$1" 2>/dev/null || true
  pids=()
}

# 1. The window, offscreen: its folders.
QT_QPA_PLATFORM=offscreen "$root/usr/bin/jxtally" &
pids=($!)
wait_window "${pids[0]}"
rc=0
"$root/usr/bin/jxtally-sendkey" 2>/dev/null || rc=$?
[[ $rc -eq 2 ]] || fail "jxtally-sendkey without a text exited with $rc, not 2 (wrong use)"
[[ -d $XDG_CONFIG_HOME/jxtally ]] || fail "settings folder \$XDG_CONFIG_HOME/jxtally not created: $(ls "$XDG_CONFIG_HOME")"
[[ $(ls "$XDG_CONFIG_HOME") == jxtally ]] || fail "other folders in \$XDG_CONFIG_HOME: $(ls "$XDG_CONFIG_HOME")"
[[ -d $root/ペルノア_Data ]] || fail "layouts folder not at the drive root of /opt/jxtally"
[[ ! -e $root/usr/ペルノア_Data && ! -e $root/usr/bin/ペルノア_Data ]] || fail "layouts folder beside the link"
stop "${pids[0]}"

# 2. The command line through the launcher: it ends by itself and prints a layout of the
# layouts folder at the drive root.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
[[ $("$root/usr/bin/jxtally" --version) == "ペルノア (jxtally) $version" ]] || fail "jxtally --version"
rc=0
"$root/usr/bin/jxtally" --no-such-option >/dev/null 2>&1 || rc=$?
[[ $rc -eq 2 ]] || fail "jxtally --no-such-option exited with $rc, not 2"
cp "$(dirname "$0")/../fixtures/layouts/windows-layout" "$root/ペルノア_Data/券"
[[ $("$root/usr/bin/jxtally" --list-layouts) == 券 ]] || fail "jxtally --list-layouts does not list the layouts folder"
"$root/usr/bin/jxtally" --print 券 --start 7 --sheets 2 --pdf "$tmp/out.pdf" >"$tmp/summary" || fail "jxtally --print"
grep -q '^印刷しました：' "$tmp/summary" || fail "no summary: $(cat "$tmp/summary")"
[[ $(pdfinfo "$tmp/out.pdf" | sed -n 's/^Pages: *//p') == 2 ]] || fail "the PDF has not 2 pages"
[[ $(pdftotext "$tmp/out.pdf" - | tr -d '\f ' | grep -cx '整理番号00000[78]') == 2 ]] || fail "the PDF lacks the numbers 7 and 8"

# 3. On an X display: the 説明書 icon hands the installed manual page to the desktop's opener.
cat >"$tmp/bin/xdg-open" <<EOF
#!/bin/sh
printf '%s\n' "\$1" >>"$tmp/opened"
EOF
chmod +x "$tmp/bin/xdg-open"
cat >"$tmp/x.sh" <<'EOF'
set -euo pipefail
program=$1 sendkey=$2 opened=$3
"$program" & pid=$!
trap 'kill $pid 2>/dev/null || true; wait $pid 2>/dev/null || true' EXIT
win=
for _ in $(seq 1 100); do
  if "$sendkey" 112_0 2>/dev/null; then
    win=$(xdotool search --onlyvisible --name '^ペルノア$' 2>/dev/null | head -n 1) || true
    [ -n "$win" ] && break
  fi
  sleep 0.2
done
[ -n "$win" ] || { echo "no window on the display" >&2; exit 1; }
# The 説明書 icon: left 9480, top 240 twips of the top band, 32 pixels square.
xdotool mousemove --window "$win" 648 32 click 1
for _ in $(seq 1 50); do [ -s "$opened" ] && break; sleep 0.2; done
sleep 0.5
EOF
env -u QT_QPA_PLATFORM PATH="$tmp/bin:$PATH" xvfb-run -a -s '-screen 0 1024x768x24' \
  bash "$tmp/x.sh" "$root/usr/bin/jxtally" "$root/usr/bin/jxtally-sendkey" "$tmp/opened" || fail "the run on the X display failed"
[[ -s $tmp/opened ]] || fail "the 説明書 icon opened nothing"
[[ $(cat "$tmp/opened") == "file://$root/opt/jxtally/jxtally.htm" ]] || fail "the 説明書 icon opened $(cat "$tmp/opened")"
echo "PASS"
