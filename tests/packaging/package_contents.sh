#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the Debian package from the built tree, unpacks it into a fresh root
# and checks that every file lies where a Debian desktop looks for it, that
# the package names the libraries the programs need, that the desktop
# entry, the AppStream file and the manual pages pass their checkers, and
# that the package, the programs and the AppStream release give one version.
#
# Usage: package_contents.sh BUILD_DIR PREFIX VERSION APP_ID
set -euo pipefail
build=$1
prefix=$2
version=$3
id=$4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack"; }
deb=$work/out/tolvenor_${version}_amd64.deb
[[ -f $deb ]] || fail "no $(basename "$deb"): $(ls "$work/out")"
dpkg -x "$deb" "$work/root"
root=$work/root$prefix
share=$root/share

# Every file in its place, and nothing outside the prefix.
[[ $(cd "$work/root" && ls) == "${prefix#/}" || $prefix == /*/* ]] || fail "files outside $prefix: $(cd "$work/root" && ls)"
expected=(
  bin/tolvenor bin/tolvenor-cli
  share/tolvenor/help.html share/tolvenor/review-window.png share/doc/tolvenor/copyright
  "share/applications/$id.desktop" "share/metainfo/$id.metainfo.xml"
  share/man/man1/tolvenor.1.gz share/man/man1/tolvenor-cli.1.gz
  share/bash-completion/completions/tolvenor-cli share/bash-completion/completions/tolvenor
  share/zsh/vendor-completions/_tolvenor-cli
  share/fish/vendor_completions.d/tolvenor-cli.fish share/fish/vendor_completions.d/tolvenor.fish
  "share/file-manager/actions/$id.desktop" "share/kio/servicemenus/$id.desktop"
  share/nemo/actions/tolvenor.nemo_action
  "share/icons/hicolor/scalable/apps/$id.svg"
)
for size in $(cat "$(dirname "$0")/../../src/ui/art/icon-sizes"); do
  expected+=("share/icons/hicolor/${size}x${size}/apps/$id.png")
done
for file in "${expected[@]}"; do
  [[ -f $root/$file && ! -L $root/$file ]] || fail "no $prefix/$file"
done
[[ -x $root/bin/tolvenor && -x $root/bin/tolvenor-cli ]] || fail "the programs are not executable"
[[ -x $share/kio/servicemenus/$id.desktop ]] || fail "Dolphin runs no service menu that is not executable"
# The programs were built to look for their page, and to keep no settings,
# where the package puts them.
info=$build/src/generated/build_info.h
data_dir=$(sed -n 's/^#define TOLVENOR_INSTALLED_DATA_DIR "\(.*\)"$/\1/p' "$info")
bin_dir=$(sed -n 's/^#define TOLVENOR_INSTALLED_BIN_DIR "\(.*\)"$/\1/p' "$info")
[[ -f $work/root$data_dir/help.html ]] || fail "the program looks for its page in $data_dir, which the package leaves empty"
[[ -x $work/root$bin_dir/tolvenor ]] || fail "the program was built for $bin_dir, not where the package puts it"

# The dependencies, as dpkg-shlibdeps found them.
depends=$(dpkg-deb --field "$deb" Depends)
for library in libc6 libjpeg62-turbo libexiv2-27 libexpat1 libssl3 libqt6widgets6 libqt6gui6 libxcb1; do
  [[ $depends =~ (^|[ ,])$library([ ,]|$) ]] || fail "Depends lacks $library: $depends"
done
[[ $(dpkg-deb --field "$deb" Package) == tolvenor ]] || fail "the package is not called tolvenor"
[[ $(dpkg-deb --field "$deb" Architecture) == amd64 ]] || fail "not an amd64 package"

# One version.
[[ $(dpkg-deb --field "$deb" Version) == "$version" ]] || fail "the package's version is not $version"
[[ $("$root/bin/tolvenor-cli" --version) == "tolvenor-cli $version" ]] || fail "--version says otherwise"
grep -q "<release version=\"$version\"" "$share/metainfo/$id.metainfo.xml" || fail "the AppStream release is not $version"
for page in tolvenor tolvenor-cli; do
  zcat "$share/man/man1/$page.1.gz" | grep -q "^\.TH .* \"Tolvenor $version\"" || fail "$page(1) names another version"
done

# The checkers Debian's tools and software centres use.
desktop-file-validate "$share/applications/$id.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$share/metainfo/$id.metainfo.xml" >"$work/appstream.log" 2>&1 ||
  { cat "$work/appstream.log"; fail "appstreamcli validate"; }
grep -q "^Icon=$id$" "$share/applications/$id.desktop" || fail "the desktop entry names another icon"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$share/metainfo/$id.metainfo.xml" ||
  fail "the AppStream file launches another desktop entry"
for page in tolvenor tolvenor-cli; do
  said=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [[ -z $said ]] || fail "man --warnings on $page(1): $said"
done

# Each folder action starts the installed program with the chosen folder.
for action in "file-manager/actions/$id.desktop" "kio/servicemenus/$id.desktop" nemo/actions/tolvenor.nemo_action; do
  grep -q "^Name=Turn photos with Tolvenor$" "$share/$action" || fail "$action has another name"
  grep -Eq "^Exec=tolvenor %[fF]$" "$share/$action" || fail "$action does not start tolvenor with the folder"
  grep -Eq "inode/directory|^Extensions=dir;" "$share/$action" || fail "$action is not for folders"
done
echo PASS
