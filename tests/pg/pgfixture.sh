#!/usr/bin/env bash
# A private PostgreSQL server for the ledger's tests.
#
#   pgfixture.sh start DIR    initdb into DIR/data and start the server: no TCP at all
#                             (listen_addresses = ''), its socket in DIR/sock; then the role
#                             "jxtally" (password "jx-test-secret") and its database "jxledger"
#   pgfixture.sh halt DIR     stops that server by its process id, keeping its data
#   pgfixture.sh resume DIR   starts it again on the same data
#   pgfixture.sh stop DIR     stops it and removes DIR
#
# PostgreSQL refuses to run as root: initdb and the server run as the unprivileged user
# JX_PG_USER (default "nobody"), through setpriv, which execs: the pid written to DIR/pid is the
# server's own. The administrator role "jxadmin" logs in without a password on the socket; every
# other role needs its password (scram-sha-256). Clients reach it with host=DIR/sock.
set -euo pipefail

cmd=${1:-}
dir=${2:-}
[[ -n $cmd && -n $dir && $dir == /* ]] || { echo "usage: $0 start|halt|resume|stop /abs/dir" >&2; exit 2; }
user=${JX_PG_USER:-nobody}
group=$(id -gn "$user")
bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[[ -n $bindir && -x $bindir/postgres ]] || { echo "PostgreSQL is missing: run scripts/install-deps.sh" >&2; exit 1; }

as_user() { setpriv --reuid="$user" --regid="$group" --clear-groups -- "$@"; }

our_server() {  # the pid of the server this fixture started, if it still runs
  local pid
  [[ -f $dir/pid ]] || return 1
  pid=$(cat "$dir/pid")
  [[ $pid =~ ^[0-9]+$ ]] || return 1
  tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -qF -- "-D $dir/data" || return 1
  echo "$pid"
}

halt() {
  local pid i
  if pid=$(our_server); then
    kill -INT "$pid" 2>/dev/null || true  # fast shutdown: running sessions are ended
    for ((i = 0; i < 150; i++)); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && kill -9 "$pid" 2>/dev/null || true
  fi
  rm -f "$dir/pid"
}

resume() {
  local i
  # setsid + setpriv exec in turn: $! is the server itself.
  setsid setpriv --reuid="$user" --regid="$group" --clear-groups -- \
    "$bindir/postgres" -D "$dir/data" </dev/null >>"$dir/log" 2>&1 &
  echo $! >"$dir/pid"
  for ((i = 0; i < 150; i++)); do
    "$bindir/pg_isready" -q -h "$dir/sock" -U jxadmin -d postgres && return 0
    our_server >/dev/null || { cat "$dir/log" >&2; exit 1; }
    sleep 0.1
  done
  echo "PostgreSQL did not start" >&2
  cat "$dir/log" >&2
  exit 1
}

start() {
  if [[ $(id -u) -ne 0 ]]; then
    echo "the test database server is started as root and runs as $user" >&2
    exit 1
  fi
  if [[ -L $dir ]] || { [[ -e $dir ]] && [[ $(stat -c %u "$dir") -ne 0 ]]; }; then
    echo "$dir exists and is not ours" >&2
    exit 1
  fi
  halt
  rm -rf "$dir"
  mkdir -m 0755 "$dir"
  mkdir -m 0700 "$dir/data"
  mkdir -m 0755 "$dir/sock"
  chown "$user:$group" "$dir/data" "$dir/sock"
  : >"$dir/log"
  chown "$user:$group" "$dir/log"
  as_user "$bindir/initdb" -D "$dir/data" -U jxadmin -A trust -E UTF8 --locale=C.UTF-8 \
    >>"$dir/log" 2>&1 || { cat "$dir/log" >&2; exit 1; }
  cat >>"$dir/data/postgresql.conf" <<CONF
listen_addresses = ''
unix_socket_directories = '$dir/sock'
max_connections = 150
fsync = off
synchronous_commit = off
full_page_writes = off
logging_collector = off
CONF
  cat >"$dir/data/pg_hba.conf" <<CONF
local all jxadmin trust
local all all scram-sha-256
CONF
  chown "$user:$group" "$dir/data/pg_hba.conf"
  resume
  "$bindir/psql" -q -v ON_ERROR_STOP=1 -h "$dir/sock" -U jxadmin -d postgres \
    -c "CREATE ROLE jxtally LOGIN PASSWORD 'jx-test-secret' CREATEDB" \
    -c "CREATE DATABASE jxledger OWNER jxtally" >>"$dir/log" 2>&1 || { cat "$dir/log" >&2; exit 1; }
  echo "database server ready: host=$dir/sock"
}

case $cmd in
  start) start ;;
  halt) halt ;;
  resume) resume ;;
  stop) halt; [[ -d $dir && ! -L $dir && -z ${JX_PG_KEEP:-} ]] && rm -rf "$dir" || true ;;
  *) echo "usage: $0 start|halt|resume|stop DIR" >&2; exit 2 ;;
esac
