#!/usr/bin/env bash
# Builds the Debian package qv-jvx-analyzer_<version>_<arch>.deb from a
# release tree: both programs side by side under /usr/lib/qv-jvx-analyzer
# (stripped), the launcher as /usr/bin/qv-jvx-analyzer, the desktop entry,
# the icon, the manual page, copyright, changelog and md5sums; its Depends
# come from dpkg-shlibdeps. Prints the package's path.
#
#   scripts/package-deb.sh [--bin DIR] [--app PROGRAM] [--out DIR]
#
# --bin: the tree's bin folder (default build/release/bin), which holds the
# launcher qv-jvx-launcher and the filter program qv_jvx_filters_tarn;
# --app: the application program (default DIR/qv-jvx-analyzer);
# --out: where the package goes (default build/package).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="$root/build/release/bin"
app=""
out="$root/build/package"
while (($# > 0)); do
  case "$1" in
    --bin) bin="$2"; shift 2 ;;
    --app) app="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    *) echo "package-deb.sh: unknown argument $1 (see the script's head)" >&2; exit 2 ;;
  esac
done
app="${app:-$bin/qv-jvx-analyzer}"
for program in "$bin/qv-jvx-launcher" "$app" "$bin/qv_jvx_filters_tarn"; do
  [[ -x "$program" ]] || { echo "package-deb.sh: $program is missing: build the release tree first" >&2; exit 1; }
done

name=qv-jvx-analyzer
packaging="$root/packaging"
version="$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["version"])' "$root/app.conf.json")"
arch="$(dpkg --print-architecture)"
# The changelog's newest entry must be this version.
logged="$(sed -n '1s/^[^ ]* (\([^)]*\)).*/\1/p' "$packaging/changelog")"
if [[ "$logged" != "$version" ]]; then
  echo "package-deb.sh: packaging/changelog starts with version '$logged', the application is $version" >&2
  exit 1
fi

umask 022
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
pkg="$work/$name"
lib="$pkg/usr/lib/$name"
doc="$pkg/usr/share/doc/$name"
install -d "$pkg/DEBIAN" "$pkg/usr/bin" "$lib" "$pkg/usr/share/applications" \
  "$pkg/usr/share/icons/hicolor/256x256/apps" "$doc" "$pkg/usr/share/man/man1" "$pkg/usr/share/lintian/overrides"

install -m 0755 "$bin/qv-jvx-launcher" "$pkg/usr/bin/$name"
install -m 0755 "$app" "$lib/$name"
install -m 0755 "$bin/qv_jvx_filters_tarn" "$lib/qv_jvx_filters_tarn"
for program in "$pkg/usr/bin/$name" "$lib/$name" "$lib/qv_jvx_filters_tarn"; do
  strip --strip-unneeded --remove-section=.comment --remove-section=.note "$program"
done

install -m 0644 "$packaging/$name.desktop" "$pkg/usr/share/applications/$name.desktop"
install -m 0644 "$root/icons/jvx-analyzer.png" "$pkg/usr/share/icons/hicolor/256x256/apps/jvx-analyzer.png"
install -m 0644 "$packaging/copyright" "$doc/copyright"
gzip -9n <"$packaging/changelog" >"$doc/changelog.Debian.gz"
gzip -9n <"$packaging/$name.1" >"$pkg/usr/share/man/man1/$name.1.gz"
install -m 0644 "$packaging/lintian-overrides" "$pkg/usr/share/lintian/overrides/$name"
chmod 0644 "$doc/changelog.Debian.gz" "$pkg/usr/share/man/man1/$name.1.gz"

# dpkg-shlibdeps wants a debian/control that names the package; the
# statically linked filter program needs nothing.
mkdir -p "$work/debian"
printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$name" "$name" >"$work/debian/control"
if ! depends="$(cd "$work" && dpkg-shlibdeps -O --warnings=0 "$pkg/usr/bin/$name" "$lib/$name" 2>"$work/shlibdeps.log")"; then
  cat "$work/shlibdeps.log" >&2
  exit 1
fi
depends="${depends#shlibs:Depends=}"
[[ -n "$depends" ]] || { echo "package-deb.sh: dpkg-shlibdeps found no dependencies" >&2; exit 1; }

(cd "$pkg" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) >"$pkg/DEBIAN/md5sums"
chmod 0644 "$pkg/DEBIAN/md5sums"
size="$(du -sk --apparent-size "$pkg/usr" | cut -f1)"
sed -e "s/@VERSION@/$version/" -e "s/@ARCH@/$arch/" -e "s/@INSTALLED_SIZE@/$size/" -e "s/@DEPENDS@/$depends/" \
  "$packaging/control" >"$pkg/DEBIAN/control"
chmod 0644 "$pkg/DEBIAN/control"

mkdir -p "$out"
deb="$out/${name}_${version}_${arch}.deb"
dpkg-deb --root-owner-group -Zxz --build "$pkg" "$deb" >/dev/null
echo "$deb"
