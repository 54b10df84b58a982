#!/usr/bin/env bash
# Builds the packages from the build tree BUILD, checks them with lintian, unpacks them with
# dpkg-deb -x into a temporary root and runs what they hold from there: the service unit through
# systemd-analyze verify, vnd-server init, a served call and an upgrade, vnd-host --help and
# --version, and the host on its embedded default under Xvfb with a screenshot.
# Usage: package_test.sh BUILD   (VND_KEEP=DIR keeps the screenshot and the packages in DIR)
set -euo pipefail
build=$(realpath "$1")
tmp=$(mktemp -d /tmp/vnd-package-test.XXXXXX)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$tmp/cpack" >"$tmp/cpack.log" 2>&1 || { cat "$tmp/cpack.log"; fail "cpack"; }
debs=("$tmp"/cpack/*.deb)
[ ${#debs[@]} -eq 3 ] || fail "expected 3 packages, got ${debs[*]}"
for d in "${debs[@]}"; do dpkg-deb -I "$d" | grep -E '^ (Package|Depends):'; done

# lintian: every error is a failure (warnings are listed).
lintian --tag-display-limit 0 "${debs[@]}" >"$tmp/lintian.log" 2>&1 || true
grep -v 'running with root privileges' "$tmp/lintian.log" || true
if grep -q '^E:' "$tmp/lintian.log"; then fail "lintian reports errors"; fi

# The server package's maintainer scripts parse, and its settings are a conffile (an upgrade of
# the package keeps the administrator's edits).
dpkg-deb -e "$tmp"/cpack/vnd08500-server_*.deb "$tmp/control"
for script in postinst prerm postrm; do sh -n "$tmp/control/$script" || fail "$script does not parse"; done
grep -qx /etc/vnd08500/vnd-server.env "$tmp/control/conffiles" || fail "the environment file is not a conffile"

root=$tmp/root
for d in "${debs[@]}"; do dpkg-deb -x "$d" "$root"; done
bin=$root/usr/bin
[ -x "$bin/vnd-server" ] && [ -x "$bin/vnd-host" ] || fail "programs missing from the packages"
[ -f "$root/etc/vnd08500/vnd-server.env" ] || fail "no environment file"
[ -f "$root/usr/lib/vnd08500/libPkg_vnd08500.so" ] || fail "no screen package"
[ -f "$root/usr/share/vnd08500/reports/VND085.rep" ] || fail "no report definitions"
# Nothing points back into the build or source tree: every search path is relative.
while IFS= read -r f; do
  if file -b "$f" | grep -q '^ELF'; then
    rp=$(readelf -d "$f" | sed -n 's/.*R\(UN\)\?PATH.*\[\(.*\)\]/\2/p')
    case "$rp" in ''|'$ORIGIN'|'$ORIGIN/../lib/vnd08500') ;; *) fail "$f has search path $rp" ;; esac
  fi
done < <(find "$root/usr" -type f)

# The service unit, as systemd reads it; anything it reports is a failure. The root needs the
# system's targets and kill, which the package rightly does not ship.
mkdir -p "$root/lib/systemd/system" "$root/bin"
cp /lib/systemd/system/*.target "$root/lib/systemd/system/"
cp /bin/kill "$root/bin/kill"
for unit in vnd-server.service vnd-server@8086.service; do
  verify=$(systemd-analyze verify --root="$root" "$unit" 2>&1) || fail "systemd-analyze verify $unit: $verify"
  [ -z "$verify" ] || fail "systemd-analyze verify $unit: $verify"
done

export HOME=$tmp/home XDG_DATA_HOME=$tmp/home/.local/share
mkdir -p "$HOME"
"$bin/vnd-server" --version | grep -q '^vnd-server [0-9]' || fail "vnd-server --version"
"$bin/vnd-host" --version | grep -q '^vnd-host [0-9]' || fail "vnd-host --version"
env -u DISPLAY "$bin/vnd-host" --help | grep -q '^Uso: vnd-host' || fail "vnd-host --help"

db=sqlite:$tmp/vnd.db
"$bin/vnd-server" init --db "$db" --demo --products 50
"$bin/vnd-server" upgrade --db "$db" | grep -q 'nada a fazer' || fail "upgrade of a new database"
token=$tmp/identidades
"$bin/vnd-server" new-token caixa todas escrita >"$tmp/new-token"
sed -n 's/^linha: //p' "$tmp/new-token" >"$token"
sed -n 's/^token: //p' "$tmp/new-token" >"$tmp/token"
chmod 600 "$token" "$tmp/token"
"$bin/vnd-server" --db "$db" --listen 127.0.0.1:0 --token-file "$token" --threads 2 >"$tmp/server.out" 2>"$tmp/server.err" &
server_pid=$!
for _ in $(seq 100); do grep -q 'escutando em' "$tmp/server.out" && break; sleep 0.05; done
port=$(sed -n 's/.*escutando em 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$tmp/server.out")
[ -n "$port" ] || fail "server did not start: $(cat "$tmp/server.out" "$tmp/server.err")"
grep -q "$root/usr/lib/vnd08500/libvnd_server.so" "/proc/$server_pid/maps" || fail "server not running on the unpacked libraries"
"$bin/vnd-server" call --server "http://127.0.0.1:$port" --token-file "$tmp/token" Vnd.rdmSessao GetIdentidade >"$tmp/call.out"
grep -q '"caixa"' "$tmp/call.out" || fail "served call: $(cat "$tmp/call.out")"
kill -TERM "$server_pid"
wait "$server_pid" || fail "server did not stop cleanly"
server_pid=
"$bin/vnd-server" backup --db "$db" --to "$tmp/copia.db" | grep -q 'cópia gravada' || fail "backup"

# The host on its embedded default (a data file it creates), under Xvfb, with a screenshot.
shot=$tmp/host.png
xvfb-run -a -s "-screen 0 1280x800x24" "$bin/vnd-host" --screenshot "$shot" >"$tmp/host.out" 2>"$tmp/host.err" ||
  fail "vnd-host: $(cat "$tmp/host.err")"
grep -q 'criado .*/vnd08500/vnd.db com dados de demonstração' "$tmp/host.err" || fail "host data file: $(cat "$tmp/host.err")"
[ "$(head -c 4 "$shot" | od -An -c | tr -d ' ')" = "211PNG" ] || fail "no screenshot"
[ "$(stat -c %s "$shot")" -gt 10000 ] || fail "screenshot too small"
if [ -n "${VND_KEEP:-}" ]; then mkdir -p "$VND_KEEP" && cp "$shot" "${debs[@]}" "$VND_KEEP/"; fi
echo "packages ok"
