#!/usr/bin/env bash
# Builds the Debian package from a build folder with CPack and checks it with dpkg-deb: the
# dependencies (the libraries found by dpkg-shlibdeps and the fonts and translations named by
# the build), the descriptions, and that it holds the install layout and nothing else; the
# launchers as absolute links, the copyright file and changelog, programs built with Debian's
# hardening flags (BIND_NOW, _FORTIFY_SOURCE, the stack protector) without .comment; and
# lintian, where it is installed, with no tag but the program folder in /opt.
#
# usage: check-deb.sh BUILD_DIR [OUTPUT_DIR]   (prints the package's path last)
set -euo pipefail
build=$(cd "$1" && pwd)
out=${2:-$build/package}
fail() { echo "check-deb: $*" >&2; exit 1; }
rm -rf "$out"
mkdir -p "$out"
(cd "$build" && cpack -G DEB -B "$out" >/dev/null) || fail "cpack failed"
deb=$(ls "$out"/jxtally_*.deb)
[[ -f $deb ]] || fail "no package made"

info=$(dpkg-deb --info "$deb")
field() { dpkg-deb --field "$deb" "$1"; }
[[ $(field Package) == jxtally ]] || fail "Package: $(field Package)"
[[ -n $(field Maintainer) && -n $(field Section) ]] || fail "no maintainer or section"
depends=$(field Depends)
for dep in fonts-ocr-b fonts-ipafont-gothic qt6-translations-l10n libqt6widgets6 \
    libqt6svg6 libqt6network6 libcups2 libc6 libstdc++6; do
  [[ ", $depends," == *", $dep "* || ", $depends," == *", $dep,"* ]] || fail "Depends lacks $dep: $depends"
done
grep -q 'ペルノアは' <<<"$info" || fail "no Japanese description"
grep -q 'Pernoa (jxtally) prints' <<<"$info" || fail "no English description"

# Every entry is a file of the layout, or a folder on the way to one.
allowed=(
  ./opt/jxtally/jxtally ./opt/jxtally/jxtally-sendkey ./opt/jxtally/jxtally.htm
  ./opt/jxtally/calibration-sheet.png
  ./usr/bin/jxtally ./usr/bin/jxtally-sendkey
  ./usr/share/applications/jxtally.desktop
  ./usr/share/metainfo/jp.example.pernoa.metainfo.xml
  ./usr/share/mime/packages/jxtally.xml
  ./usr/share/icons/hicolor/16x16/apps/jxtally.png ./usr/share/icons/hicolor/32x32/apps/jxtally.png
  ./usr/share/icons/hicolor/48x48/apps/jxtally.png ./usr/share/icons/hicolor/256x256/apps/jxtally.png
  ./usr/share/icons/hicolor/scalable/apps/jxtally.svg
  ./usr/share/man/man1/jxtally.1.gz ./usr/share/man/man1/jxtally-sendkey.1.gz
  ./usr/share/man/ja/man1/jxtally.1.gz ./usr/share/man/ja/man1/jxtally-sendkey.1.gz
  ./usr/share/doc/jxtally/copyright ./usr/share/doc/jxtally/changelog.gz
)
dpkg-deb --contents "$deb" | awk '{ name = $6; for (i = 7; i <= NF; i++) name = name " " $i; print substr($1, 1, 1) " " name }' \
  >"$out/contents"
declare -A seen=()
while read -r kind name; do
  name=${name%% -> *}
  name=${name%/}
  [[ $name == . ]] && continue
  if [[ $kind == d ]]; then
    ok=0
    for a in "${allowed[@]}"; do [[ $a == "$name"/* ]] && ok=1 && break; done
    ((ok)) || fail "folder outside the layout: $name"
    continue
  fi
  ok=0
  for a in "${allowed[@]}"; do [[ $a == "$name" ]] && ok=1 && break; done
  ((ok)) || fail "file outside the layout: $name"
  seen[$name]=1
done <"$out/contents"
for a in "${allowed[@]}"; do [[ -n ${seen[$a]:-} ]] || fail "missing from the package: $a"; done
for name in jxtally jxtally-sendkey; do
  grep -q "^l ./usr/bin/$name -> /opt/jxtally/$name\$" "$out/contents" ||
    fail "/usr/bin/$name is no absolute link into /opt/jxtally"
done

# What the package holds, unpacked.
root=$out/root
dpkg-deb -x "$deb" "$root"
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
  "$root/usr/share/doc/jxtally/copyright" || fail "copyright is not in the machine-readable format"
gzip -t "$root/usr/share/doc/jxtally/changelog.gz" || fail "changelog.gz is no gzip file"
head -n1 < <(gzip -dc "$root/usr/share/doc/jxtally/changelog.gz") |
  grep -q "^jxtally ($(field Version)) " || fail "changelog does not start with this version"
for name in jxtally jxtally-sendkey; do
  elf=$root/opt/jxtally/$name
  sections=$(readelf -S -W "$elf")
  ! grep -q ' \.comment ' <<<"$sections" || fail "$name keeps its .comment section"
  ! grep -q ' \.symtab ' <<<"$sections" || fail "$name is not stripped"
  readelf -d "$elf" | grep -q 'BIND_NOW' || fail "$name is not linked with BIND_NOW"
  readelf -l "$elf" | grep -q 'GNU_RELRO' || fail "$name has no RELRO"
  symbols=$(readelf --dyn-syms -W "$elf")
  grep -q '__stack_chk_fail' <<<"$symbols" || fail "$name is built without the stack protector"
  grep -qE '__[a-z_]+_chk@' <<<"$symbols" || fail "$name is built without _FORTIFY_SOURCE"
done

# The NAME lines as whatis shows them: no escape left over as a stray character.
for page in man/man1/jxtally.1.gz man/ja/man1/jxtally.1.gz; do
  line=$(lexgrog "$root/usr/share/$page" | head -n1)
  [[ $line == *'"jxtally - '* ]] || fail "whatis line of $page: $line"
  description=${line#*\"jxtally - }
  [[ $description != *[:\\]* ]] || fail "stray character in the whatis line of $page: $line"
done

# lintian: nothing but the program folder under /opt, which the program's rules ask for.
if command -v lintian >/dev/null; then
  tags=$(lintian --allow-root "$deb" 2>&1 | grep -E '^[EW]: ' | grep -v ': dir-or-file-in-opt ' || true)
  [[ -z $tags ]] || fail "lintian: $tags"
fi
echo "$deb"
