#!/usr/bin/env bash
# Builds the Debian packages from a build folder and checks them without installing anything:
#
#   packaging/check-packages.sh BUILD_DIR
#
# 1. cpack makes both packages into a folder of this run's own (BUILD_DIR's own packages from
#    `make package` are left alone).
# 2. Contents: every file expected is there with its mode, nothing else is, all root's; the
#    binaries are stripped; the maintainer scripts parse; the Depends name the libraries and
#    tools the programs need, and each of them is installed here in a version that satisfies it.
# 3. The systemd units pass `systemd-analyze verify` (with their programs taken from the
#    unpacked package) and keep their hardening (`systemd-analyze security`).
# 4. The service, unpacked, is started exactly as its unit starts it (the unit's ExecStart with
#    the configuration file's values) on a throw-away SQLite database at a free loopback port;
#    orders go in through HTTP; the backup script (driven by the same configuration file) makes
#    backups while it serves and keeps the number asked for; a backup is restored over a
#    database that has a journal of its own, and a second service on it has the data of the
#    backup and nothing later. A damaged backup is refused. With PostgreSQL installed, the same
#    backup and restore on a throw-away cluster, with the password kept out of every message.
# 5. The desktop program: the launcher makes the user's program folder and the program starts
#    from it (its lock and log appear there, nothing in the installed folder); the launcher's
#    upgrade rules on a stand-in program.
#
# Runs as root or not; needs dpkg-deb, sqlite3, curl and iconv. Steps that need a tool the machine
# lacks (systemd-analyze, desktop-file-validate, PostgreSQL) say so and are skipped.
set -euo pipefail

build=$(cd "${1:?usage: check-packages.sh BUILD_DIR}" && pwd)
source_dir=$(cd "$(dirname "$0")/.." && pwd)
started=$SECONDS

work=$(mktemp -d "${TMPDIR:-/tmp}/lanjie-packages.XXXXXX")
declare -a pids=()
pg_info=""
cleanup() {
    local pid
    for pid in "${pids[@]}"; do
        if kill -0 "$pid" 2>/dev/null; then
            kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
        fi
    done
    if [ -n "$pg_info" ] && [ -f "$pg_info" ]; then
        bash "$source_dir/scripts/pg-cluster.sh" stop "$pg_info" >/dev/null 2>&1 || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
# A failure after which the rest cannot run.
die() {
    echo "FAIL: $*" >&2
    exit 1
}
step_failures=0
# "ok" only when nothing failed since the step began or the last "ok".
ok() {
    if [ $failures -eq $step_failures ]; then echo "ok: $*"; else echo "not ok: $*"; fi
    step_failures=$failures
}
step() {
    step_failures=$failures
    echo "--- $* ($((SECONDS - started)) s)"
}

# wait_until SECONDS WHAT COMMAND...: polls COMMAND until it succeeds; false after SECONDS.
wait_until() {
    local seconds=$1 what=$2
    shift 2
    local deadline=$((SECONDS + seconds))
    until "$@"; do
        if [ $SECONDS -ge $deadline ]; then
            echo "gave up after ${seconds}s waiting for: $what" >&2
            return 1
        fi
        sleep 0.1
    done
}

for tool in cpack dpkg-deb dpkg-query sqlite3 curl iconv readelf; do
    command -v "$tool" >/dev/null || die "$tool is missing (scripts/install-deps.sh installs it)"
done
[ -f "$build/CPackConfig.cmake" ] || die "$build has no CPackConfig.cmake: packaging/Packaging.cmake is not included"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || die "no project version in $build/CMakeCache.txt"
arch=$(dpkg --print-architecture)

# ---- 1. the packages ---------------------------------------------------------------------------

step "cpack"
(cd "$build" && cpack --config CPackConfig.cmake -B "$work/out") >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; die "cpack failed"; }
server_deb=$work/out/lanjie-server_${version}-1_${arch}.deb
desktop_deb=$work/out/lanjie_${version}-1_${arch}.deb
for deb in "$server_deb" "$desktop_deb"; do
    [ -f "$deb" ] || die "cpack made no $(basename "$deb"): $(ls "$work/out")"
done
if ls "$work/out"/*.deb | grep -v -e "/lanjie-server_" -e "/lanjie_" >&2; then
    fail "cpack made packages besides lanjie and lanjie-server (an install rule without COMPONENT?)"
fi
ok "packages: $(cd "$work/out" && stat -c '%n %s bytes' ./*.deb | tr '\n' ' ')"

# ---- 2. contents and control fields ------------------------------------------------------------

step "contents"
# PACKAGE  PATH  MODE
expected=(
    "lanjie-server ./usr/bin/lanjie-server -rwxr-xr-x"
    "lanjie-server ./usr/lib/lanjie-server/lanjie-server-backup -rwxr-xr-x"
    "lanjie-server ./lib/systemd/system/lanjie-server.service -rw-r--r--"
    "lanjie-server ./lib/systemd/system/lanjie-server-backup.service -rw-r--r--"
    "lanjie-server ./lib/systemd/system/lanjie-server-backup.timer -rw-r--r--"
    "lanjie-server ./etc/lanjie-server/lanjie-server.conf -rw-r-----"
    "lanjie ./opt/lanjie/lanjie -rwxr-xr-x"
    "lanjie ./opt/lanjie/libqnvsim.so -rw-r--r--"
    "lanjie ./opt/lanjie/lanjie-phone -rwxr-xr-x"
    "lanjie ./opt/lanjie/lanjie-chat -rwxr-xr-x"
    "lanjie ./opt/lanjie/lanjie-display -rwxr-xr-x"
    "lanjie ./usr/bin/lanjie -rwxr-xr-x"
    "lanjie ./usr/share/applications/lanjie.desktop -rw-r--r--"
    "lanjie ./usr/share/icons/hicolor/scalable/apps/lanjie.svg -rw-r--r--"
    "lanjie ./usr/share/icons/hicolor/256x256/apps/lanjie.png -rw-r--r--"
)
# The program folder has every picture and sound the build puts beside the program.
for asset in "$source_dir"/assets/files/*; do
    expected+=("lanjie ./opt/lanjie/$(basename "$asset") -rw-r--r--")
done

deb_of() { if [ "$1" = lanjie-server ]; then echo "$server_deb"; else echo "$desktop_deb"; fi; }
: >"$work/actual.unsorted"
for package in lanjie-server lanjie; do
    dpkg-deb -c "$(deb_of "$package")" >"$work/$package.list"
    if awk '$2 != "root/root"' "$work/$package.list" | grep . >&2; then
        fail "$package has files not owned by root"
    fi
    # PACKAGE PATH MODE of each file that is not a folder
    awk -v p="$package" '$1 !~ /^d/ { print p, $6, $1 }' "$work/$package.list" >>"$work/actual.unsorted"
done
LC_ALL=C sort "$work/actual.unsorted" >"$work/actual"
printf '%s\n' "${expected[@]}" | LC_ALL=C sort >"$work/expected"
while read -r line; do
    fail "missing, or with another mode: $line"
done < <(LC_ALL=C comm -23 "$work/expected" "$work/actual")
while read -r line; do
    fail "unexpected, or with another mode: $line"
done < <(LC_ALL=C comm -13 "$work/expected" "$work/actual")
ok "contents of both packages"

root=$work/root
mkdir -p "$root"
dpkg-deb -x "$server_deb" "$root"
dpkg-deb -x "$desktop_deb" "$root"
# Stripped: no symbol table, no debug information.
while IFS= read -r -d '' file; do
    if [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ]; then
        if readelf -S --wide "$file" | grep -qE '\.(symtab|debug_info)'; then
            fail "${file#"$root"} is not stripped"
        fi
    fi
done < <(find "$root" -type f -print0)
ok "binaries stripped"

step "control fields"
# PACKAGE  FIELD  VALUE (a regular expression the whole field matches)
fields=(
    "lanjie-server Package lanjie-server"
    "lanjie-server Version ${version//./\\.}-1"
    "lanjie-server Architecture $arch"
    "lanjie-server Section web"
    "lanjie-server Maintainer .+<[^>]+@[^>]+>"
    "lanjie Package lanjie"
    "lanjie Version ${version//./\\.}-1"
    "lanjie Architecture $arch"
    "lanjie Section x11"
    "lanjie Maintainer .+<[^>]+@[^>]+>"
)
for row in "${fields[@]}"; do
    read -r package field pattern <<<"$row"
    value=$(dpkg-deb -f "$(deb_of "$package")" "$field")
    [[ $value =~ ^($pattern)$ ]] || fail "$package: $field is \"$value\", not /$pattern/"
done
# PACKAGE  a package every Depends line must name (the tools the scripts run; the libraries the
# binaries link, found by dpkg-shlibdeps)
needs=(
    "lanjie-server adduser" "lanjie-server sqlite3" "lanjie-server init-system-helpers"
    "lanjie-server libsqlite3-0" "lanjie-server libpq5" "lanjie-server libmicrohttpd12" "lanjie-server libc6"
    "lanjie libqt6widgets6" "lanjie libqt6multimedia6" "lanjie libqt6network6" "lanjie libqt6printsupport6"
    "lanjie libc6"
)
for row in "${needs[@]}"; do
    read -r package name <<<"$row"
    depends=$(dpkg-deb -f "$(deb_of "$package")" Depends)
    [[ ", $depends," =~ ,[[:space:]]*$name([[:space:]]|,) ]] || fail "$package: Depends lacks $name: $depends"
done
# Each dependency (one of its alternatives) is installed here in a version that satisfies it:
# a misspelt or impossible one would make the package uninstallable.
satisfied() {
    local name=$1 op=${2:-} want=${3:-} have
    have=$(dpkg-query -W -f='${Status} ${Version}' "$name" 2>/dev/null) || return 1
    [[ $have == "install ok installed "* ]] || return 1
    [ -z "$op" ] || dpkg --compare-versions "${have##* }" "$op" "$want"
}
for package in lanjie-server lanjie; do
    IFS=',' read -ra entries <<<"$(dpkg-deb -f "$(deb_of "$package")" Depends)"
    for entry in "${entries[@]}"; do
        found=0
        IFS='|' read -ra alternatives <<<"$entry"
        for alternative in "${alternatives[@]}"; do
            if [[ $alternative =~ ^[[:space:]]*([a-z0-9.+:-]+)([[:space:]]*\(([<>=]+)[[:space:]]*([^\)]+)\))?[[:space:]]*$ ]]; then
                if satisfied "${BASH_REMATCH[1]%:*}" "${BASH_REMATCH[3]}" "${BASH_REMATCH[4]}"; then found=1; fi
            fi
        done
        [ $found -eq 1 ] || fail "$package: dependency \"${entry# }\" is not satisfied on this machine"
    done
done
ok "control fields and dependencies"

control=$work/control
dpkg-deb -e "$server_deb" "$control"
for script in postinst prerm postrm; do
    if [ ! -x "$control/$script" ]; then
        fail "lanjie-server has no executable $script"
    elif ! sh -n "$control/$script"; then
        fail "lanjie-server: $script does not parse"
    fi
done
while read -r conffile; do
    grep -q "^lanjie-server \.$conffile " "$work/actual" || fail "conffile $conffile is not in the package"
done <"$control/conffiles"
grep -qx /etc/lanjie-server/lanjie-server.conf "$control/conffiles" || fail "the configuration file is not a conffile"
grep -q 'adduser --system' "$control/postinst" || fail "postinst makes no system account"
ok "maintainer scripts"

# ---- 3. the unit files -------------------------------------------------------------------------

step "systemd units"
units=$work/units
mkdir -p "$units"
for unit in "$root"/lib/systemd/system/*; do
    # The programs are taken from the unpacked package: verify checks that they exist.
    sed -E "s#^(Exec[A-Za-z]*=[-@:+!]*)/#\\1$root/#" "$unit" >"$units/$(basename "$unit")"
done
grep -q "^ExecStart=$root/usr/bin/lanjie-server " "$units/lanjie-server.service" || fail "lanjie-server.service does not start /usr/bin/lanjie-server"
if ! command -v systemd-analyze >/dev/null; then
    echo "skipped: systemd-analyze is not installed (the systemd package); the units are not verified"
else
    # A unit that must pass shows whether systemd-analyze works here at all.
    printf '[Service]\nType=oneshot\nExecStart=/bin/true\n' >"$work/probe.service"
    if ! probe=$(cd "$work" && systemd-analyze verify "$work/probe.service" 2>&1) || [ -n "$probe" ]; then
        echo "skipped: systemd-analyze verify does not work on this machine: $probe"
    else
        # verify reports unknown keys and bad values as messages with a zero exit: any message fails.
        if ! report=$(cd "$units" && systemd-analyze verify "$units"/*.service "$units"/*.timer 2>&1) || [ -n "$report" ]; then
            fail "systemd-analyze verify: $report"
        else
            ok "systemd-analyze verify"
        fi
        for unit in lanjie-server.service lanjie-server-backup.service; do
            # Exposure 2.0 or less ("OK"): the hardening options are in place and understood.
            if systemd-analyze security --offline=true "$units/$unit" >/dev/null 2>&1; then
                if ! systemd-analyze security --offline=true --threshold=20 "$units/$unit" >"$work/security.log" 2>&1; then
                    fail "$unit is exposed: $(grep 'Overall exposure' "$work/security.log")"
                else
                    ok "$unit $(grep -o 'exposure level.*' "$work/security.log")"
                fi
            else
                echo "skipped: systemd-analyze security --offline is not supported here"
            fi
        done
    fi
fi
for key in User=lanjie-server ProtectSystem=strict ProtectHome=yes PrivateTmp=yes NoNewPrivileges=yes \
    StateDirectory=lanjie-server EnvironmentFile=-/etc/lanjie-server/lanjie-server.conf; do
    for unit in lanjie-server.service lanjie-server-backup.service; do
        grep -qxF "$key" "$units/$unit" || fail "$unit lacks $key"
    done
done
grep -qxF "ExecStart=$root/usr/lib/lanjie-server/lanjie-server-backup" "$units/lanjie-server-backup.service" ||
    fail "lanjie-server-backup.service does not run the backup script"
grep -q '^OnCalendar=' "$units/lanjie-server-backup.timer" || fail "the backup timer has no OnCalendar="

# ---- 4. the service, its backups and a restore ---------------------------------------------------

step "service from the unpacked package"
server=$root/usr/bin/lanjie-server
backup=$root/usr/lib/lanjie-server/lanjie-server-backup
mkdir -p "$work/live" "$work/backups" "$work/restored" "$work/run"
db=$work/live/lanjie.db

# The configuration file of the package, with this run's database, backup folder and number of
# copies; each line must be there to be changed.
conf=$work/lanjie-server.conf
cp "$root/etc/lanjie-server/lanjie-server.conf" "$conf"
set_conf() {
    grep -q "^$1=" "$conf" || fail "lanjie-server.conf has no $1= line"
    sed -i "s#^$1=.*#$1=$2#" "$conf"
}
set_conf LANJIE_DB "$db"
set_conf LANJIE_BACKUP_DIR "$work/backups"
set_conf LANJIE_BACKUP_KEEP 2

# The unit's command line, expanded as systemd does: ${NAME} from the configuration file, or
# else from the unit's Environment= defaults.
unit_command() {
    local listen=$1 database=$2 line word name
    declare -A values=()
    for word in $(sed -n 's/^Environment=//p' "$units/lanjie-server.service"); do
        values[${word%%=*}]=${word#*=}
    done
    while IFS= read -r line; do
        [[ $line =~ ^([A-Z_]+)=(.*)$ ]] && values[${BASH_REMATCH[1]}]=${BASH_REMATCH[2]}
    done <"$conf"
    values[LANJIE_LISTEN]=$listen
    values[LANJIE_DB]=$database
    command_words=()
    for word in $(sed -n 's/^ExecStart=//p' "$units/lanjie-server.service"); do
        while [[ $word =~ \$\{([A-Za-z_]+)\} ]]; do
            name=${BASH_REMATCH[1]}
            [ -n "${values[$name]+set}" ] || die "the unit uses \${$name}, which neither the unit nor the configuration sets"
            word=${word//"\${$name}"/${values[$name]}}
        done
        command_words+=("$word")
    done
}

answers() { curl -s -o /dev/null --max-time 2 "http://$1/"; }
# start_server NAME DATABASE: the service as its unit starts it, on a free loopback port (sets
# address_NAME and pid_NAME). A port taken between the choice and the start is tried again.
start_server() {
    local name=$1 database=$2 try port pid
    for try in 1 2 3 4 5; do
        port=$((20000 + (RANDOM * 32768 + RANDOM) % 40000))
        answers "127.0.0.1:$port" && continue
        unit_command "127.0.0.1:$port" "$database"
        setsid "${command_words[@]}" >"$work/$name.log" 2>&1 &
        pid=$!
        pids+=("$pid")
        if wait_until 60 "$name answering on 127.0.0.1:$port" \
            sh -c "curl -s -o /dev/null --max-time 2 http://127.0.0.1:$port/ || ! kill -0 $pid" &&
            kill -0 "$pid" 2>/dev/null; then
            printf -v "address_$name" '%s' "127.0.0.1:$port"
            printf -v "pid_$name" '%s' "$pid"
            return 0
        fi
        kill -TERM "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        grep -q "cannot listen" "$work/$name.log" || { cat "$work/$name.log" >&2; die "$name did not start"; }
    done
    die "$name found no free port"
}
# stop_server NAME: SIGTERM, as systemd stops it; it must end cleanly.
stop_server() {
    local pid_var=pid_$1
    local pid=${!pid_var}
    kill -TERM "$pid"
    wait_until 30 "$1 to stop" sh -c "! kill -0 $pid 2>/dev/null" || fail "$1 did not stop on SIGTERM"
    local status=0
    wait "$pid" || status=$?
    [ $status -eq 0 ] || fail "$1 ended with status $status on SIGTERM"
}

# A password of this run's own; nothing may ever print it.
password=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
printf '%s\n' "$password" | "$server" user add ops --name Ops --level 2 --campus East --unit Repair --db "$db" >/dev/null ||
    die "lanjie-server user add failed"
start_server first "$db"
ok "service started by its unit's command line on $address_first"

gbk() { printf '%s' "$1" | iconv -f UTF-8 -t GBK | od -An -v -tx1 | tr -d ' \n' | sed 's/\(..\)/%\1/g'; }
today="$(date +%Y)年$(date +%-m)月$(date +%-d)日"
# add_order ADDRESS CONTENT MINUTE: an order as a workstation uploads it.
add_order() {
    local reply
    reply=$(curl -s --max-time 10 -u "ops:$password" --data "q=$(gbk "${today}9时$3分0秒")&w=Ward&e=8101&r=Bed&t=$2&yq=East&ks=Repair" \
        "http://$1/dtzx/scjc.php") || true
    [ "$reply" = 1 ] || fail "order $2 was not taken (reply \"$reply\")"
}
# orders ADDRESS: the contents of caller 8101's unfinished orders, one a line.
orders() {
    curl -s --max-time 10 -u "ops:$password" "http://$1/dtzx/Vorna.php?test=a&ks=8101" |
        sed 's/-||-/\n/g' | awk -F'-[|]-' 'NF > 1 { print $2 }' | sort
}
login=$(curl -s --max-time 10 -u "ops:$password" "http://$address_first/dtzx/yzkh.php?index=ops" | iconv -f GBK -t UTF-8) || true
[[ $login == "ops~Ops~$password~2~East~Repair;"* ]] || fail "login answered \"$login\""

# backup_now: one run of the backup script as the timer runs it, driven by the configuration file.
backup_now() {
    LANJIE_SERVER_CONF=$conf LANJIE_BACKUP_AS_OWNER=1 "$backup" >>"$work/backup.log" 2>&1 ||
        { cat "$work/backup.log" >&2; die "the backup script failed"; }
    tail -n 3 "$work/backup.log" | sed -n 's/^lanjie-server-backup: wrote \([^ ]*\) .*/\1/p' | tail -n 1
}
step "backups while serving"
add_order "$address_first" first-order 10
first_backup=$(backup_now)
add_order "$address_first" second-order 11
second_backup=$(backup_now)
third_backup=$(backup_now)
# Written after the last backup: a restore of it must not have this one.
add_order "$address_first" after-backup 12
[ "$(orders "$address_first" | tr '\n' ' ')" = "after-backup first-order second-order " ] ||
    fail "the service holds \"$(orders "$address_first" | tr '\n' ' ')\""
for b in "$first_backup" "$second_backup" "$third_backup"; do
    [[ $b == "$work/backups/lanjie-"*".db.gz" ]] || fail "the backup script named no backup file (\"$b\")"
done
kept=$(find "$work/backups" -mindepth 1 | sort)
[ "$kept" = "$(printf '%s\n' "$second_backup" "$third_backup" | sort)" ] ||
    fail "LANJIE_BACKUP_KEEP=2 kept: $(echo "$kept" | tr '\n' ' ')"
[ "$(LANJIE_SERVER_CONF=$conf "$backup" list)" = "$(printf '%s\n' "$second_backup" "$third_backup")" ] ||
    fail "lanjie-server-backup list does not show the two backups oldest first"
[ "$(stat -c %a "$third_backup")" = 600 ] || fail "a backup (password hashes) is readable by others: $(stat -c %a "$third_backup")"
ok "three backups made while serving, the newest two kept"

step "restore"
restored=$work/restored/lanjie.db
# The database restored over has a journal of its own (the live service's, holding the order
# written after the backup): read with the restored file it would bring that order back.
cp "$db" "$restored"
cp "$db-wal" "$restored-wal" 2>/dev/null || true
mkdir -p "$work/probe" && cp "$restored" "$work/probe/p.db" && cp "$restored-wal" "$work/probe/p.db-wal" 2>/dev/null || true
[ "$(sqlite3 "$work/probe/p.db" "SELECT count(*) FROM orders WHERE content = 'after-backup'")" = 1 ] ||
    fail "the live database's copy lacks the order written after the backup; the restore cannot be judged"
checksum() { sha256sum "$restored" | cut -d' ' -f1; }
before=$(checksum)
# A backup cut short (a disk that filled up, a copy broken off) is refused and changes nothing.
head -c "$(($(stat -c %s "$third_backup") / 2))" "$third_backup" >"$work/broken.db.gz"
if LANJIE_SERVER_CONF=$conf LANJIE_DB=$restored LANJIE_SERVICE_UNIT=lanjie-packaging-test.service \
    "$backup" restore "$work/broken.db.gz" >"$work/broken.log" 2>&1; then
    fail "a broken backup was restored"
fi
[ "$(checksum)" = "$before" ] || fail "a refused restore changed the database"
[ -z "$(find "$work/restored" -name '*.restore.*')" ] || fail "a refused restore left its temporary file"
LANJIE_SERVER_CONF=$conf LANJIE_DB=$restored LANJIE_SERVICE_UNIT=lanjie-packaging-test.service \
    "$backup" restore "$third_backup" >"$work/restore.log" 2>&1 || { cat "$work/restore.log" >&2; fail "the restore failed"; }
[ -n "$(find "$work/restored" -name 'lanjie.db.before-restore-*' ! -name '*-wal')" ] || fail "the replaced database was not kept"
start_server second "$restored"
[ "$(orders "$address_second" | tr '\n' ' ')" = "first-order second-order " ] ||
    fail "the restored service holds \"$(orders "$address_second" | tr '\n' ' ')\", not the two orders of the backup"
login=$(curl -s --max-time 10 -u "ops:$password" "http://$address_second/dtzx/yzkh.php?index=ops" | iconv -f GBK -t UTF-8) || true
[[ $login == "ops~Ops~$password~2~East~Repair;"* ]] || fail "the restored account does not log in: \"$login\""
ok "backup restored; the second service has its data and nothing later"
stop_server first
stop_server second
grep -q "stopped" "$work/first.log" || fail "the service did not report a clean stop"
if grep -rqF "$password" "$work"/*.log; then
    fail "a password appears in the output of the service or the backup script"
fi
ok "services stopped cleanly on SIGTERM; no password in any output"

step "PostgreSQL backup"
if ! ls /usr/lib/postgresql/*/bin/initdb >/dev/null 2>&1 && ! command -v initdb >/dev/null; then
    echo "skipped: PostgreSQL is not installed"
elif ! command -v pg_dump >/dev/null || ! command -v psql >/dev/null; then
    echo "skipped: pg_dump or psql is missing"
else
    pg_info=$work/pg.env
    bash "$source_dir/scripts/pg-cluster.sh" start --fast "$pg_info" >"$work/pg-cluster.log" 2>&1 ||
        { cat "$work/pg-cluster.log" >&2; die "the throw-away PostgreSQL cluster did not start"; }
    # shellcheck disable=SC1090
    . "$pg_info"
    url=$LANJIE_PG_URL
    pg_password=${url#postgresql://*:}
    pg_password=${pg_password%%@*}
    accounts() { psql "$url" -Atc "SELECT account FROM users ORDER BY account" | tr '\n' ' '; }
    printf '%s\n' "$password" | "$server" user add pg-before --name A --campus East --unit Repair --db "$url" >/dev/null
    mkdir -p "$work/pg-backups"
    LANJIE_SERVER_CONF=$conf LANJIE_DB=$url LANJIE_BACKUP_DIR=$work/pg-backups LANJIE_BACKUP_AS_OWNER=1 \
        "$backup" >"$work/pg-backup.log" 2>&1 || { cat "$work/pg-backup.log" >&2; fail "the PostgreSQL backup failed"; }
    dump=$(find "$work/pg-backups" -name 'lanjie-*.dump')
    [ -n "$dump" ] || fail "no PostgreSQL backup was written"
    printf '%s\n' "$password" | "$server" user add pg-after --name B --campus East --unit Repair --db "$url" >/dev/null
    [ "$(accounts)" = "pg-after pg-before " ] || fail "the PostgreSQL database holds $(accounts)"
    LANJIE_SERVER_CONF=$conf LANJIE_DB=$url LANJIE_SERVICE_UNIT=lanjie-packaging-test.service LANJIE_BACKUP_AS_OWNER=1 \
        "$backup" restore "$dump" >"$work/pg-restore.log" 2>&1 || { cat "$work/pg-restore.log" >&2; fail "the PostgreSQL restore failed"; }
    [ "$(accounts)" = "pg-before " ] || fail "after the restore the PostgreSQL database holds $(accounts)"
    if grep -qF "$pg_password" "$work/pg-backup.log" "$work/pg-restore.log"; then
        fail "the backup script printed the database password"
    fi
    ok "pg_dump backup and restore; the password never printed"
fi

# ---- 5. the desktop program ------------------------------------------------------------------------

step "desktop program"
installed=$root/opt/lanjie
desktop_file=$root/usr/share/applications/lanjie.desktop
if command -v desktop-file-validate >/dev/null; then
    report=$(desktop-file-validate "$desktop_file" 2>&1) || fail "desktop-file-validate: $report"
    [ -z "$report" ] || fail "desktop-file-validate: $report"
else
    echo "skipped: desktop-file-validate is not installed (desktop-file-utils)"
fi
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop_file")
[ -x "$root/usr/bin/$exec_name" ] || fail "the menu entry starts \"$exec_name\", which the package does not put in /usr/bin"
icon=$(sed -n 's/^Icon=//p' "$desktop_file")
[ -n "$(find "$root/usr/share/icons/hicolor" -name "$icon.svg" -o -name "$icon.png")" ] || fail "no icon named $icon"

# The real program, started by the launcher for a new user: it must run from the user's copy
# (its lock and log appear there) and write nothing into the installed folder.
home=$work/home
mkdir -p "$home"
before=$(find "$installed" | sort)
HOME=$home XDG_RUNTIME_DIR=$work/run LANJIE_INSTALLED=$installed QT_QPA_PLATFORM=offscreen \
    setsid env -u XDG_DATA_HOME -u LANJIE_FOLDER "$root/usr/bin/lanjie" >"$work/desktop.log" 2>&1 &
program=$!
pids+=("$program")
folder=$home/.local/share/lanjie
if wait_until 60 "the program's lock in $folder" sh -c "[ -e '$folder/lanjie.lock' ] || ! kill -0 $program"; then
    [ -e "$folder/lanjie.lock" ] || { cat "$work/desktop.log" >&2; fail "the program ended at once"; }
fi
[ -d "$folder/logs" ] || fail "the program keeps no log in the user's folder"
[ "$(stat -c %a "$folder")" = 700 ] || fail "the user's program folder is open to others: $(stat -c %a "$folder")"
[ "$(find "$installed" | sort)" = "$before" ] || fail "the program wrote into the installed folder"
for name in lanjie libqnvsim.so $(cd "$source_dir/assets/files" && ls); do
    cmp -s "$installed/$name" "$folder/$name" || fail "the user's folder lacks $name"
done
kill -TERM -- "-$program" 2>/dev/null || true
wait_until 30 "the program to end" sh -c "! kill -0 $program 2>/dev/null" || fail "the program did not end on SIGTERM"
ok "the launcher made the user's folder; the program ran from it"

# The launcher's rules on a stand-in program that notes where it ran from and its arguments:
# program files follow the installed ones, pictures and sounds the user replaced stay.
fake=$work/fake-installed
cp -r "$installed" "$fake"
stand_in() { printf '#!/bin/sh\necho "%s $(cd "$(dirname "$0")" && pwd) $*" >"%s"\n' "$1" "$work/ran"; }
stand_in v1 >"$fake/lanjie"
chmod 755 "$fake/lanjie"
user_data=$work/home2/data
launch() {
    rm -f "$work/ran"
    HOME=$work/home2 XDG_DATA_HOME=$user_data LANJIE_INSTALLED=$fake \
        env -u LANJIE_FOLDER "$root/usr/bin/lanjie" "$@" || fail "the launcher failed"
}
launch --first "two words"
user=$user_data/lanjie
[ "$(cat "$work/ran" 2>/dev/null)" = "v1 $user --first two words" ] || fail "the first start ran \"$(cat "$work/ran" 2>/dev/null)\""
for tool in lanjie-phone lanjie-chat lanjie-display; do
    [ ! -e "$user/$tool" ] || fail "the launcher copied the tool $tool"
done
# What changes between two starts, and what the user's folder must hold afterwards.
# FILE  CHANGE  EXPECTED
cases=(
    "lanjie           upgraded-program   installed"
    "libqnvsim.so     upgraded-library   installed"
    "铃声.MP3         replaced-by-user   user"
    "结束.wav         deleted-by-user    installed"
    "new-picture.png  added-by-upgrade   installed"
    "系统配置.ini     written-by-program user"
)
for row in "${cases[@]}"; do
    read -r name change _ <<<"$row"
    case $change in
    upgraded-program) stand_in v2 >"$fake/lanjie" ;;
    upgraded-library) printf 'upgraded' >>"$fake/$name" ;;
    replaced-by-user | written-by-program) printf 'the user'"'"'s own' >"$user/$name" ;;
    deleted-by-user) rm "$user/$name" ;;
    added-by-upgrade) printf 'new' >"$fake/$name" ;;
    esac
done
launch
[ "$(cat "$work/ran" 2>/dev/null)" = "v2 $user " ] || fail "after an upgrade the launcher ran \"$(cat "$work/ran" 2>/dev/null)\""
for row in "${cases[@]}"; do
    read -r name change expected <<<"$row"
    if [ "$expected" = installed ]; then
        cmp -s "$fake/$name" "$user/$name" || fail "$name ($change): the user's folder does not have the installed file"
    else
        [ "$(cat "$user/$name")" = "the user's own" ] || fail "$name ($change): the launcher overwrote the user's file"
    fi
done
ok "the launcher's upgrade rules"

step "done"
if [ $failures -ne 0 ]; then
    echo "packaging: $failures check(s) failed" >&2
    exit 1
fi
echo "packaging: all checks passed in $((SECONDS - started)) s"
