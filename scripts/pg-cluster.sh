#!/usr/bin/env bash
# A throw-away PostgreSQL cluster in a temporary folder, for tests, benchmarks and trying the
# web service on PostgreSQL:
#
#   scripts/pg-cluster.sh run [--fast] -- COMMAND...   start, run COMMAND with LANJIE_PG set, stop and remove
#   scripts/pg-cluster.sh start [--fast] INFO-FILE     start; write the cluster's details to INFO-FILE
#   scripts/pg-cluster.sh stop INFO-FILE               stop the cluster and remove its folder and INFO-FILE
#
# The cluster answers on a unix socket inside its folder (only its owner may connect, no password)
# and on 127.0.0.1 at a free port (password only). INFO-FILE, readable by its writer alone, is
# shell text:
#   LANJIE_PG="host=/tmp/lanjie-pg.XXXX port=NNNN user=lanjie dbname=lanjie"   (libpq conninfo)
#   LANJIE_PG_URL="postgresql://lanjie:PASSWORD@127.0.0.1:NNNN/lanjie"
#   LANJIE_PG_DIR, LANJIE_PG_PORT
# --fast turns durability off (fsync, synchronous commit): for tests, never for data to keep.
#
# PostgreSQL refuses to run as root; when started by root the cluster runs as the "postgres"
# account (or "nobody" when there is none).
set -euo pipefail

die() {
    echo "pg-cluster: $*" >&2
    exit 1
}

find_bindir() {
    if command -v pg_config >/dev/null 2>&1; then
        local d
        d=$(pg_config --bindir 2>/dev/null || true)
        if [ -x "$d/initdb" ] && [ -x "$d/pg_ctl" ]; then
            echo "$d"
            return
        fi
    fi
    local newest
    newest=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)
    if [ -n "$newest" ] && [ -x "$newest/initdb" ]; then
        echo "$newest"
        return
    fi
    if command -v initdb >/dev/null 2>&1; then
        dirname "$(command -v initdb)"
        return
    fi
    die "initdb not found; install PostgreSQL (scripts/install-deps.sh)"
}

BINDIR=$(find_bindir)
RUN_AS=()
OS_USER=$(id -un)
if [ "$(id -u)" -eq 0 ]; then
    if id -u postgres >/dev/null 2>&1; then OS_USER=postgres; else OS_USER=nobody; fi
    RUN_AS=(runuser -u "$OS_USER" --)
fi

as_owner() {
    "${RUN_AS[@]}" "$@"
}

port_in_use() {
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# start FAST INFO-FILE
start_cluster() {
    local fast=$1 info=$2
    local dir port password
    dir=$(mktemp -d "${TMPDIR:-/tmp}/lanjie-pg.XXXXXX")
    chmod 700 "$dir"
    password=$(head -c 18 /dev/urandom | od -An -tx1 | tr -d ' \n')
    printf '%s\n' "$password" >"$dir/pwfile"
    [ ${#RUN_AS[@]} -eq 0 ] || chown -R "$OS_USER" "$dir"

    if ! as_owner "$BINDIR/initdb" -D "$dir/data" -U lanjie -E UTF8 --no-locale --no-sync --auth-local=trust \
        --auth-host=scram-sha-256 --pwfile="$dir/pwfile" >"$dir/initdb.log" 2>&1; then
        cat "$dir/initdb.log" >&2
        rm -rf "$dir"
        die "initdb failed"
    fi
    rm -f "$dir/pwfile"
    {
        echo "unix_socket_directories = '$dir'"
        echo "unix_socket_permissions = 0700"
        echo "listen_addresses = '127.0.0.1'"
        echo "max_connections = 300"
        echo "shared_buffers = 128MB"
        if [ "$fast" = 1 ]; then
            echo "fsync = off"
            echo "synchronous_commit = off"
            echo "full_page_writes = off"
        fi
    } | as_owner tee -a "$dir/data/postgresql.conf" >/dev/null

    local attempt started=0
    for attempt in 1 2 3 4 5 6 7 8; do
        port=$((20000 + RANDOM % 40000))
        port_in_use "$port" && continue
        if as_owner "$BINDIR/pg_ctl" -D "$dir/data" -l "$dir/server.log" -o "-p $port" -w -t 60 start >/dev/null; then
            started=1
            break
        fi
    done
    if [ "$started" != 1 ]; then
        tail -n 20 "$dir/server.log" >&2 || true
        rm -rf "$dir"
        die "the cluster would not start"
    fi
    if ! as_owner "$BINDIR/createdb" -h "$dir" -p "$port" -U lanjie lanjie; then
        as_owner "$BINDIR/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1 || true
        rm -rf "$dir"
        die "cannot create the database lanjie"
    fi
    (
        umask 077
        cat >"$info" <<EOF
LANJIE_PG="host=$dir port=$port user=lanjie dbname=lanjie"
LANJIE_PG_URL="postgresql://lanjie:$password@127.0.0.1:$port/lanjie"
LANJIE_PG_DIR="$dir"
LANJIE_PG_PORT="$port"
EOF
    )
}

# stop INFO-FILE
stop_cluster() {
    local info=$1
    [ -f "$info" ] || die "$info: no such cluster description"
    local LANJIE_PG_DIR=""
    # shellcheck disable=SC1090
    . "$info"
    case "$LANJIE_PG_DIR" in
    "${TMPDIR:-/tmp}"/lanjie-pg.*) ;;
    *) die "$info does not describe a throw-away cluster" ;;
    esac
    as_owner "$BINDIR/pg_ctl" -D "$LANJIE_PG_DIR/data" -m fast -w -t 60 stop >/dev/null 2>&1 || true
    rm -rf "$LANJIE_PG_DIR"
    rm -f "$info"
}

fast=0
command=${1:-}
[ $# -gt 0 ] && shift
if [ "${1:-}" = "--fast" ]; then
    fast=1
    shift
fi

case "$command" in
start)
    [ $# -eq 1 ] || die "usage: pg-cluster.sh start [--fast] INFO-FILE"
    # A cluster left behind by an interrupted run is stopped before its description is replaced.
    if [ -f "$1" ]; then (stop_cluster "$1") 2>/dev/null || true; fi
    start_cluster "$fast" "$1"
    ;;
stop)
    [ $# -eq 1 ] || die "usage: pg-cluster.sh stop INFO-FILE"
    stop_cluster "$1"
    ;;
run)
    [ "${1:-}" = "--" ] && shift
    [ $# -gt 0 ] || die "usage: pg-cluster.sh run [--fast] -- COMMAND..."
    info=$(mktemp "${TMPDIR:-/tmp}/lanjie-pg-info.XXXXXX")
    start_cluster "$fast" "$info"
    trap 'stop_cluster "$info"' EXIT
    trap 'exit 130' INT TERM
    set -a
    # shellcheck disable=SC1090
    . "$info"
    set +a
    status=0
    "$@" || status=$?
    exit $status
    ;;
*)
    sed -n '2,18p' "$0" >&2
    exit 2
    ;;
esac
