#!/usr/bin/env bash
# Downloads one large file from nginx on 127.0.0.1 through ZubDownloader and with curl, over
# HTTP and HTTPS, alternating, and prints wall time, CPU time, peak RSS and the ratios; then the
# bytes nginx sent for a resume at 50 %; then the time of small calls that each open a new TLS
# connection, through the engine and with curl.
#   bench/run-download-bench.sh [BUILD_DIR] [RUNS] [SIZE_MIB] [disk]
# The file and the downloads lie in /dev/shm unless "disk" is given (then under /var/tmp).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
runs=${2:-5}
size_mib=${3:-2048}
where=${4:-shm}

if [ ! -x "$build/bench/download_throughput" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORVANE_BUILD_GUI=OFF -DTORVANE_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target download_throughput >/dev/null
bench=$build/bench/download_throughput

base=/dev/shm
[ "$where" = disk ] && base=/var/tmp
tmp=$(mktemp -d "$base/torvane-bench.XXXXXX")
nginx_pid=
cleanup() {
  if [ -n "$nginx_pid" ]; then kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT
mkdir -p "$tmp/www" "$tmp/home/.config" "$tmp/home/.cache" "$tmp/home/.local/share" "$tmp/nginx"

echo "generating ${size_mib} MiB in $tmp/www/big.bin"
# A fast stream of pseudo-random bytes (nothing on the way compresses it).
# (head closes the pipe when it has enough: openssl's broken pipe is expected.)
{ openssl enc -aes-128-ctr -nosalt -pass pass:torvane-bench -in /dev/zero 2>/dev/null || true; } \
  | head -c $((size_mib * 1024 * 1024)) > "$tmp/www/big.bin"
if [ "$(stat -c %s "$tmp/www/big.bin")" != $((size_mib * 1024 * 1024)) ]; then
  echo "could not generate the test file" >&2; exit 1
fi

printf '{"code":"000","msg":"","data":[]}' > "$tmp/www/small.json"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=127.0.0.1" \
  -addext "subjectAltName=IP:127.0.0.1,DNS:localhost" -addext "basicConstraints=critical,CA:TRUE" \
  -keyout "$tmp/key.pem" -out "$tmp/cert.pem" 2>/dev/null

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
http_port=$(free_port)
https_port=$(free_port)
user_line=""
[ "$(id -u)" = 0 ] && user_line="user root;"
cat > "$tmp/nginx.conf" <<CONF
$user_line
worker_processes 1;
pid $tmp/nginx/nginx.pid;
error_log $tmp/nginx/error.log warn;
events { worker_connections 64; }
http {
  log_format bench '\$request_uri range="\$http_range" status=\$status body=\$body_bytes_sent total=\$bytes_sent';
  access_log $tmp/nginx/access.log bench;
  client_body_temp_path $tmp/nginx/body; proxy_temp_path $tmp/nginx/proxy;
  fastcgi_temp_path $tmp/nginx/fastcgi; uwsgi_temp_path $tmp/nginx/uwsgi; scgi_temp_path $tmp/nginx/scgi;
  types { application/octet-stream bin; }
  sendfile on;
  tcp_nopush on;
  server {
    listen 127.0.0.1:$http_port;
    listen 127.0.0.1:$https_port ssl;
    ssl_certificate $tmp/cert.pem;
    ssl_certificate_key $tmp/key.pem;
    root $tmp/www;
    # Slow enough that a pause lands near the middle.
    location /slow/ { alias $tmp/www/; limit_rate 200m; }
    # Closes after each answer: every call opens a new connection.
    location /close/ { alias $tmp/www/; keepalive_timeout 0; }
  }
}
CONF
nginx -p "$tmp/nginx" -c "$tmp/nginx.conf" -g 'daemon off;' &
nginx_pid=$!
for _ in $(seq 1 100); do
  curl -s -o /dev/null "http://127.0.0.1:$http_port/" && break
  sleep 0.05
done

export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/home/.config XDG_CACHE_HOME=$tmp/home/.cache \
       XDG_DATA_HOME=$tmp/home/.local/share TORVANE_CA_FILE=$tmp/cert.pem TMPDIR=$tmp
export BENCH_EXPECTED_FILE=$tmp/www/big.bin

echo
echo "== HTTP (nginx 127.0.0.1:$http_port, ${size_mib} MiB, $runs runs each, files in $base) =="
"$bench" compare "http://127.0.0.1:$http_port/big.bin" "$runs"
echo
echo "== HTTPS (nginx 127.0.0.1:$https_port, self-signed certificate trusted through TORVANE_CA_FILE) =="
"$bench" compare "https://127.0.0.1:$https_port/big.bin" "$runs" "$tmp/cert.pem"

echo
echo "== resume at 50 % (HTTP, nginx limit_rate 200 MiB/s) =="
: > "$tmp/nginx/access.log"
"$bench" resume "http://127.0.0.1:$http_port/slow/big.bin"
sleep 0.5
size=$(stat -c %s "$tmp/www/big.bin")
grep '^/slow/big.bin' "$tmp/nginx/access.log" || true
second=$(grep '^/slow/big.bin' "$tmp/nginx/access.log" | sed -n 2p)
from=$(sed -n 's/.*range="bytes=\([0-9]*\)-".*/\1/p' <<<"$second")
body=$(sed -n 's/.* body=\([0-9]*\) .*/\1/p' <<<"$second")
if [ -n "$from" ] && [ -n "$body" ]; then
  echo "resume asked from byte $from of $size; nginx sent $body body bytes; missing part $((size - from)) bytes"
  if [ "$body" = "$((size - from))" ]; then echo "resume sent only the missing part: yes"; else echo "resume sent only the missing part: NO"; fi
else
  echo "no resume request found in the access log"
fi

echo
echo "== new TLS connections (HTTPS, nginx closes after each answer; curl trusts the system bundle and the certificate, as the engine does) =="
cat /etc/ssl/certs/ca-certificates.crt "$tmp/cert.pem" > "$tmp/trust.pem"
"$bench" connections "https://127.0.0.1:$https_port/close/small.json" 50 "$tmp/trust.pem"
