#!/usr/bin/env bash
# The administrator's guide's reverse-proxy set-up, run on loopback with the example configs of
# docs/examples: three vnd-server processes on one PostgreSQL behind the central haproxy (TLS),
# reached through the store-side haproxy as vnd-host reaches it. Calls keep being served when one
# server is killed, and every write that was answered as done is in the database.
# Usage: proxy_test.sh VND_SERVER DOCS_EXAMPLES   (PostgreSQL from VND_TEST_PG; exit 77: skipped)
set -euo pipefail
server_exe=$1
examples=$2
if [ -z "${VND_TEST_PG:-}" ]; then
  [ "${VND_REQUIRE_PG:-}" = 1 ] && { echo "FAIL: VND_TEST_PG is not set" >&2; exit 1; }
  echo "skipped: no PostgreSQL (VND_TEST_PG)"; exit 77
fi
tmp=$(mktemp -d /tmp/vnd-proxy-test.XXXXXX)
schema=proxy_$$_$RANDOM
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  psql -q "$VND_TEST_PG" -c "DROP SCHEMA IF EXISTS $schema CASCADE" >/dev/null 2>&1 || true
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; for f in "$tmp"/*.log; do echo "== $f" >&2; tail -5 "$f" >&2; done; exit 1; }
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
sql() { psql -qtA "$VND_TEST_PG" -c "SET search_path TO $schema; $1"; }

psql -q "$VND_TEST_PG" -c "CREATE SCHEMA $schema" >/dev/null
case "$VND_TEST_PG" in *\?*) db="$VND_TEST_PG&options=-csearch_path%3D$schema" ;; *) db="$VND_TEST_PG?options=-csearch_path%3D$schema" ;; esac
"$server_exe" init --db "$db" --demo --products 50 >/dev/null
"$server_exe" new-token loja todas escrita >"$tmp/new-token"
sed -n 's/^linha: //p' "$tmp/new-token" >"$tmp/identidades"
sed -n 's/^token: //p' "$tmp/new-token" >"$tmp/token"
chmod 600 "$tmp/identidades" "$tmp/token"

ports=()
for n in 1 2 3; do
  "$server_exe" --db "$db" --listen 127.0.0.1:0 --token-file "$tmp/identidades" --threads 4 >"$tmp/server$n.out" 2>"$tmp/server$n.log" &
  pids+=($!)
  for _ in $(seq 100); do grep -q 'escutando em' "$tmp/server$n.out" && break; sleep 0.05; done
  port=$(sed -n 's/.*escutando em 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$tmp/server$n.out")
  [ -n "$port" ] || fail "server $n did not start"
  ports+=("$port")
done

# A certificate for the central name, which the store side checks.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=vnd.test" -addext "subjectAltName=DNS:vnd.test" \
  -keyout "$tmp/key.pem" -out "$tmp/cert.pem" 2>/dev/null
cat "$tmp/cert.pem" "$tmp/key.pem" >"$tmp/vnd.pem"
tls_port=$(free_port)
local_port=$(free_port)
VND_TLS_BIND=127.0.0.1:$tls_port VND_TLS_CERT=$tmp/vnd.pem VND_SERVER_1=127.0.0.1:${ports[0]} \
  VND_SERVER_2=127.0.0.1:${ports[1]} VND_SERVER_3=127.0.0.1:${ports[2]} \
  haproxy -db -f "$examples/haproxy-central.cfg" >"$tmp/central.log" 2>&1 &
pids+=($!)
VND_LOCAL_BIND=127.0.0.1:$local_port VND_CENTRAL=127.0.0.1:$tls_port VND_CENTRAL_NAME=vnd.test VND_CA_FILE=$tmp/cert.pem \
  haproxy -db -f "$examples/haproxy-store.cfg" >"$tmp/store.log" 2>&1 &
pids+=($!)
url=http://127.0.0.1:$local_port
for _ in $(seq 100); do
  [ "$(curl -s -o /dev/null -w '%{http_code}' "$url/health")" = 200 ] && break
  sleep 0.1
done

# TLS: the central port answers HTTPS with the certificate for vnd.test, and not plain HTTP.
code=$(curl -s -o /dev/null -w '%{http_code}' --cacert "$tmp/cert.pem" --resolve "vnd.test:$tls_port:127.0.0.1" "https://vnd.test:$tls_port/health" || true)
[ "$code" = 200 ] || fail "https health check: $code"
code=$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$tls_port/health" || true)
[ "$code" != 200 ] || fail "the TLS port answered plain HTTP"
"$server_exe" call --server "$url" --token-file "$tmp/token" Vnd.rdmSessao GetIdentidade | grep -q '"loja"' ||
  fail "call through both proxies"

# Three writers, one minimum-consumption record per call (a day each); server 1 is killed
# while they run.
writer() {
  local k=$1
  for i in $(seq 0 59); do
    local day
    day=$(date -d "2030-01-01 + $((k * 60 + i)) days" +%F)
    if "$server_exe" call --server "$url" --token-file "$tmp/token" Vnd08500.rdmParGeral InsConsumaMin \
      '"0001"' '"0000000001"' "{\"\$date\":\"$day\"}" '"1900"' '"2330"' 10.5 >/dev/null 2>>"$tmp/writer$k.err"; then
      echo "$day ok"
    else
      echo "$day fail"
    fi
  done >"$tmp/writer$k.txt"
}
for k in 0 1 2; do writer $k & wpids[$k]=$!; done
for _ in $(seq 200); do
  [ "$(cat "$tmp"/writer*.txt 2>/dev/null | grep -c ' ok')" -ge 45 ] && break
  sleep 0.05
done
kill -9 "${pids[0]}"
for k in 0 1 2; do wait "${wpids[$k]}"; done

ok=$(cat "$tmp"/writer*.txt | grep -c ' ok' || true)
failed=$(cat "$tmp"/writer*.txt | grep -c ' fail' || true)
rows=$(sql "SELECT COUNT(*) FROM CONSUMAMIN WHERE CDLOJA = '0000000001' AND DTCONSUMAMIN >= '2030-01-01'")
echo "calls answered as done: $ok, failed: $failed, rows written: $rows"
[ $((ok + failed)) -eq 180 ] || fail "writers did not finish"
[ "$ok" -ge 170 ] || fail "too many failed calls ($failed): $(cat "$tmp"/writer*.err | sort | uniq -c)"
# Nothing answered as done is missing; a call cut off by the kill may have committed.
for day in $(cat "$tmp"/writer*.txt | sed -n 's/ ok$//p'); do
  n=$(sql "SELECT COUNT(*) FROM CONSUMAMIN WHERE CDLOJA = '0000000001' AND DTCONSUMAMIN = '$day'")
  [ "$n" = 1 ] || fail "the write of $day was answered as done but is not in the database"
done
[ "$rows" -ge "$ok" ] && [ "$rows" -le $((ok + failed)) ] || fail "$rows rows for $ok done and $failed failed calls"
audit=$(sql "SELECT COUNT(*) FROM AUDITORIA WHERE NMMETODO = 'InsConsumaMin'")
[ "$audit" = "$rows" ] || fail "$audit audit entries for $rows rows"
echo "proxy ok"
