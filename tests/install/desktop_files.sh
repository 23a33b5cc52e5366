#!/usr/bin/env bash
# Installs the build into a temporary root and checks what the desktop reads: the desktop
# entry and the AppStream metadata pass Debian's validators, the entry starts an installed
# launcher and names an installed icon, the icons have their sizes, and the manual pages
# read with man, in English and in Japanese, the sendkey page leading to the same page.
#
# usage: desktop_files.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
tmp=$(mktemp -d "${TMPDIR:-/tmp}/jxdesktop.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
root=$tmp/root
DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null
share=$root/usr/share

entry=$share/applications/jxtally.desktop
desktop-file-validate "$entry" || fail "desktop-file-validate"
metainfo=$(ls "$share"/metainfo/*.metainfo.xml)
appstreamcli validate --no-net --pedantic "$metainfo" || fail "appstreamcli validate"
appstreamcli validate-tree --no-net "$root" || fail "appstreamcli validate-tree"

key() { sed -n "s/^$1=//p" "$entry"; }
exec_line=$(key Exec)
[[ -x $root/usr/bin/${exec_line%% *} ]] || fail "Exec=$exec_line is no installed launcher"
# The file manager hands over the one layout file opened.
[[ $exec_line == "jxtally %f" ]] || fail "Exec=$exec_line does not take a file"
[[ ";$(key MimeType)" == *";application/x-jxtally-layout;"* ]] || fail "MimeType=$(key MimeType)"
[[ $(key 'Name\[ja\]') == ペルノア ]] || fail "Name[ja]"
[[ -n $(key 'Comment\[ja\]') && -n $(key Comment) ]] || fail "Comment in English and Japanese"
[[ ";$(key Categories)" == *";Office;"* ]] || fail "Categories=$(key Categories)"
icon=$(key Icon)
for size in 16 32 48 256; do
  png=$share/icons/hicolor/${size}x${size}/apps/$icon.png
  [[ -f $png ]] || fail "no $size pixel icon"
  file -b "$png" | grep -q "^PNG image data, $size x $size, 8-bit/color RGBA" || fail "$png: $(file -b "$png")"
done
[[ -f $share/icons/hicolor/scalable/apps/$icon.svg ]] || fail "no scalable icon"
grep -q "<launchable type=\"desktop-id\">jxtally.desktop</launchable>" "$metainfo" || fail "metainfo launches another entry"

# The layout file type, installed with the package, as the desktop reads it: a layout without
# extension is known by its first line, a saved copy by .jxl; other text stays text.
mimexml=$share/mime/packages/jxtally.xml
[[ -f $mimexml ]] || fail "no layout file type"
mime=$tmp/mime
mkdir -p "$mime"
cp -r "$share/mime" "$mime/"
XDG_DATA_HOME=$mime update-mime-database "$mime/mime" 2>"$tmp/mime.err" || fail "update-mime-database: $(cat "$tmp/mime.err")"
[[ ! -s $tmp/mime.err ]] || fail "update-mime-database: $(cat "$tmp/mime.err")"
files=$tmp/files
mkdir -p "$files"
printf '1.00(FileVer.)\r\nＡ４　　２１０×２９７\r\nOCRB\r\n' >"$files/はがき用"
printf '1.00(FileVer.)\r\nA4\r\n' >"$files/copy.jxl"
printf 'Not a layout\r\n1.00(FileVer.)\r\n' >"$files/notes"
query() {
  XDG_DATA_HOME=$mime XDG_DATA_DIRS=$mime:/usr/share XDG_CURRENT_DESKTOP=GNOME \
    xdg-mime query filetype "$1" 2>/dev/null
}
[[ $(query "$files/はがき用") == application/x-jxtally-layout ]] || fail "a layout without extension: $(query "$files/はがき用")"
[[ $(query "$files/copy.jxl") == application/x-jxtally-layout ]] || fail "a .jxl layout: $(query "$files/copy.jxl")"
[[ $(query "$files/notes") == text/plain ]] || fail "a text file: $(query "$files/notes")"
grep -q 'xml:lang="ja">ペルノアのレイアウト<' "$mimexml" || fail "no Japanese name of the file type"

# The manual pages, formatted by man from the installed tree.
# At the usual terminal width, with no line too long to break.
export MANWIDTH=80 LANG=C.UTF-8
# The Japanese tree is what man reads first under a Japanese locale (none need be installed).
page() { man -M "$1" "$2" 2>"$tmp/man.err" | col -b; }
en=$(page "$share/man" jxtally)
for word in --print --start --step --sheets --prefix --printer --pdf --paper --up --right \
    --list-printers --list-layouts --help --version jxtally-sendkey jxprtjxtally jxpath.txt \
    'EXIT STATUS'; do
  grep -qF -- "$word" <<<"$en" || fail "man jxtally says nothing of $word"
done
[[ ! -s $tmp/man.err ]] || fail "man jxtally: $(cat "$tmp/man.err")"
[[ $(page "$share/man" jxtally-sendkey) == "$en" ]] || fail "man jxtally-sendkey is not the jxtally page"
ja=$(page "$share/man/ja" jxtally)
[[ ! -s $tmp/man.err ]] || fail "man jxtally in Japanese: $(cat "$tmp/man.err")"
for word in 名前 書式 オプション 終了ステータス ファイル --print --pdf jxprtjxtally; do
  grep -qF -- "$word" <<<"$ja" || fail "the Japanese page says nothing of $word"
done
[[ $(page "$share/man/ja" jxtally-sendkey) == "$ja" ]] || fail "the Japanese jxtally-sendkey page is not the jxtally page"
echo PASS
