#!/bin/sh
# A throwaway PostgreSQL cluster for the tests and benchmarks.
#
#   pg-cluster.sh start STATE [PORT [TLSDIR]]
#                               initdb into a new temporary folder, start the
#                               server on a Unix socket there (no TCP port) and
#                               write its connection values to the file STATE;
#                               with PORT it also listens on 127.0.0.1:PORT
#                               (password logins), with TLSDIR it offers TLS
#                               there with TLSDIR/server.crt and server.key
#   pg-cluster.sh stop STATE    stop that server and remove its folder and STATE
#   pg-cluster.sh halt STATE    stop the server only, keeping its data
#   pg-cluster.sh resume STATE  start a halted server again
#
# STATE holds shell assignments: PGHOST (the socket folder), PGPORT, PGUSER and
# PGPASSWORD of a superuser that logs in with a password (scram), ORVEK_PG_OSUSER
# (the operating-system user, also a superuser, who logs in through the socket
# without one) and ORVEK_PG_DIR. The server refuses to run as root, so under root it runs as
# `nobody`.
set -eu

usage() { echo "usage: $0 start STATE [PORT [TLSDIR]] | stop|halt|resume STATE" >&2; exit 2; }
[ $# -ge 2 ] && [ $# -le 4 ] || usage
action=$1
state=$2
tcpport=${3:-}
tlsdir=${4:-}

bindir() {
    for dir in "$(pg_config --bindir 2>/dev/null || true)" $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V -r); do
        if [ -n "$dir" ] && [ -x "$dir/initdb" ] && [ -x "$dir/pg_ctl" ]; then
            echo "$dir"
            return
        fi
    done
    echo "pg-cluster: initdb not found (install postgresql)" >&2
    exit 1
}

# Runs a command as the owner of the cluster.
as_owner() {
    if [ "$(id -u)" -eq 0 ]; then
        (cd / && runuser -u nobody -- "$@")
    else
        "$@"
    fi
}

# The TCP port and TLS of a cluster are kept in its folder for a resume.
start_server() {
    listen="-c listen_addresses='' -c port=5432"
    if [ -f "$2/tcpport" ]; then
        listen="-c listen_addresses='127.0.0.1' -c port=$(cat "$2/tcpport")"
    fi
    if [ -f "$2/data/server.key" ]; then
        listen="$listen -c ssl=on"
    fi
    as_owner "$1/pg_ctl" -D "$2/data" -l "$2/server.log" -w -t 60 start \
        -o "$listen -c unix_socket_directories='$2' -c fsync=off \
            -c synchronous_commit=off -c full_page_writes=off -c max_connections=60 -c shared_buffers=32MB" \
        >/dev/null || { cat "$2/server.log" >&2; exit 1; }
}

cluster_dir() {
    [ -f "$state" ] || { echo "pg-cluster: no state file $state" >&2; exit 1; }
    dir=$(sed -n 's/^ORVEK_PG_DIR=//p' "$state")
    case "$dir" in
    /tmp/orvek-pg.*) ;;
    *) echo "pg-cluster: $state names no cluster folder" >&2; exit 1 ;;
    esac
}

case "$action" in
start)
    bin=$(bindir)
    if [ -f "$state" ]; then
        "$0" stop "$state" || true
    fi
    dir=$(mktemp -d /tmp/orvek-pg.XXXXXX)
    chmod 755 "$dir"
    osuser=$(id -un)
    password=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
    printf '%s\n' "$password" > "$dir/pwfile"
    if [ "$(id -u)" -eq 0 ]; then
        chown nobody "$dir" "$dir/pwfile"
    fi
    chmod 600 "$dir/pwfile"
    as_owner "$bin/initdb" -D "$dir/data" -U orvek_admin --pwfile="$dir/pwfile" \
        --auth-local=scram-sha-256 --auth-host=reject -E UTF8 --no-locale >"$dir/initdb.log" 2>&1 \
        || { cat "$dir/initdb.log" >&2; exit 1; }
    rm -f "$dir/pwfile"
    # The operating-system user may log in as the role of its own name without a
    # password (what WinAuth=1 does); everyone else needs one.
    hba="$dir/data/pg_hba.conf"
    as_owner sh -c "{ echo 'local all $osuser peer'; echo 'local all all scram-sha-256'; } > '$hba'"
    port=5432
    if [ -n "$tcpport" ]; then
        port=$tcpport
        echo "$tcpport" > "$dir/tcpport"
        as_owner sh -c "echo 'host all all 127.0.0.1/32 scram-sha-256' >> '$hba'"
    fi
    if [ -n "$tlsdir" ]; then
        cp "$tlsdir/server.crt" "$tlsdir/server.key" "$dir/data/"
        if [ "$(id -u)" -eq 0 ]; then
            chown nobody "$dir/data/server.crt" "$dir/data/server.key"
        fi
        chmod 600 "$dir/data/server.key"
    fi
    start_server "$bin" "$dir"
    PGPASSWORD=$password "$bin/psql" -X -q -h "$dir" -p "$port" -U orvek_admin -d postgres -v ON_ERROR_STOP=1 \
        -c "CREATE ROLE \"$osuser\" LOGIN SUPERUSER" >/dev/null
    cat > "$state" <<STATE
PGHOST=$dir
PGPORT=$port
PGUSER=orvek_admin
PGPASSWORD=$password
ORVEK_PG_OSUSER=$osuser
ORVEK_PG_DIR=$dir
STATE
    chmod 600 "$state"
    ;;
halt)
    cluster_dir
    as_owner "$(bindir)/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null
    ;;
resume)
    cluster_dir
    start_server "$(bindir)" "$dir"
    ;;
stop)
    [ -f "$state" ] || exit 0
    cluster_dir
    if [ -d "$dir/data" ]; then
        as_owner "$(bindir)/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
    rm -rf "$dir"
    rm -f "$state"
    ;;
*)
    usage
    ;;
esac
