#!/usr/bin/env bash
# `make run`: the department web service and the program together.
#
# 1. Starts lanjie-server on 127.0.0.1:8080 (LANJIE_PORT overrides the port) over data/lanjie.db
#    at the top of the repository. On the first start the database is made and filled with
#    `lanjie-server seed-demo`: account "demo" with the password of LANJIE_DEMO_PASSWORD
#    (default "demo"), campus 东院, unit 维修中心, today's orders in all three states,
#    consumables with prices and two finished repairs awaiting settlement.
# 2. Points the program at it: [服务器] 地址 in build/bin/系统配置.ini (a GBK file; every other
#    line is kept). Where the file has none yet, it also fills in the demo account as the
#    remembered user, three technicians with their numbers (so the dispatch windows have someone
#    to send), an item catalogue for 选择项目 and a location list.
# 3. Starts build/bin/lanjie (under Xvfb when there is no display, and says so), and stops the
#    server when the program exits.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bin=$root/build/bin
port=${LANJIE_PORT:-8080}
address=127.0.0.1:$port
data=$root/data
db=$data/lanjie.db
ini=$bin/系统配置.ini

# ---- INI editing: GBK on disk, UTF-8 while awk works on it ------------------------------------

# ini_edit FILE SECTION KEY VALUE MODE: MODE "set" writes the key, "default" only adds it when it
# is missing. Keeps every other line and the file's line ends; replaces the file atomically.
ini_edit() {
    local file=$1 section=$2 key=$3 value=$4 mode=$5
    local work
    work=$(mktemp "$(dirname "$file")/.ini-edit.XXXXXX")
    local utf8=0
    if [ -f "$file" ]; then
        if [ "$(head -c 3 "$file" | od -An -tx1 | tr -d ' \n')" = "efbbbf" ]; then
            utf8=1 # a file with a UTF-8 byte-order mark is read and written as UTF-8
            cp "$file" "$work.in"
        elif ! iconv -f GBK -t UTF-8 "$file" >"$work.in"; then
            echo "run: $file is not a GBK text; leaving it alone." >&2
            rm -f "$work" "$work.in"
            return 1
        fi
    else
        : >"$work.in"
    fi
    awk -v sec="$section" -v key="$key" -v val="$value" -v mode="$mode" '
        function trim(s) { sub(/^[ \t]+/, "", s); sub(/[ \t]+$/, "", s); return s }
        { line = $0; if (line ~ /\r$/) { crlf = 1; sub(/\r$/, "", line) } lines[++n] = line }
        END {
            eol = crlf ? "\r" : ""
            start = 0; stop = n; at = 0
            for (i = 1; i <= n; i++) {
                t = trim(lines[i])
                if (substr(t, 1, 1) == "[") {
                    if (start) { stop = i - 1; break }
                    name = t; sub(/^\[/, "", name); sub(/\].*$/, "", name)
                    if (trim(name) == sec) start = i
                } else if (start && index(t, "=") > 1 && substr(t, 1, 1) != ";") {
                    if (trim(substr(t, 1, index(t, "=") - 1)) == key && !at) at = i
                }
            }
            if (at && mode == "default") { for (i = 1; i <= n; i++) print lines[i] eol; exit }
            if (at) lines[at] = key "=" val
            for (i = 1; i <= n; i++) {
                print lines[i] eol
                if (!at && start && i == last_in_section()) print key "=" val eol
            }
            if (!start) {
                if (n > 0 && trim(lines[n]) != "") print eol
                print "[" sec "]" eol
                print key "=" val eol
            }
        }
        function last_in_section(   j) {
            for (j = stop; j > start; j--) if (trim(lines[j]) != "") return j
            return start
        }
    ' "$work.in" >"$work.out"
    if [ $utf8 -eq 1 ]; then
        mv "$work.out" "$work"
    else
        iconv -f UTF-8 -t GBK "$work.out" >"$work"
        rm -f "$work.out"
    fi
    rm -f "$work.in"
    # mktemp makes the file private; the settings file keeps the permissions it had.
    if [ -f "$file" ]; then chmod --reference="$file" "$work"; else chmod 644 "$work"; fi
    mv "$work" "$file"
}

# ---- the web service ----------------------------------------------------------------------

if [ ! -x "$bin/lanjie-server" ] || [ ! -x "$bin/lanjie" ]; then
    echo "run: build/bin/lanjie-server or build/bin/lanjie is missing; run 'make build' first." >&2
    exit 1
fi

mkdir -p "$data"
if [ ! -f "$db" ]; then
    echo "run: first start: making $db with the demo data (account demo)."
    if ! printf '%s\n' "${LANJIE_DEMO_PASSWORD:-demo}" | "$bin/lanjie-server" seed-demo --db "$db"; then
        rm -f "$db" "$db-wal" "$db-shm"
        echo "run: seeding the demo database failed." >&2
        exit 1
    fi
fi

if curl -s -o /dev/null --max-time 1 "http://$address/"; then
    echo "run: something already answers on $address; stop it or set LANJIE_PORT." >&2
    exit 1
fi

"$bin/lanjie-server" serve --db "$db" --listen "$address" &
server=$!
client=""
# The program runs in a session of its own, so that it (and Xvfb with it) can be stopped as one
# group when this script is interrupted; the server is stopped whichever way the script ends.
cleanup() {
    if [ -n "$client" ] && kill -0 "$client" 2>/dev/null; then
        kill -- -"$client" 2>/dev/null || true
        wait "$client" 2>/dev/null || true
    fi
    if kill -0 "$server" 2>/dev/null; then
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

for _ in $(seq 1 50); do
    if curl -s -o /dev/null --max-time 1 "http://$address/"; then
        break
    fi
    if ! kill -0 "$server" 2>/dev/null; then
        echo "run: lanjie-server did not start." >&2
        exit 1
    fi
    sleep 0.1
done

# ---- the program's settings -----------------------------------------------------------------

ini_edit "$ini" "服务器" "地址" "http://$address" set
ini_edit "$ini" "系统配置" "用户" "demo" default
if ! { [ -f "$ini" ] && iconv -f GBK -t UTF-8 "$ini" 2>/dev/null | grep -q '^[[:space:]]*派工人数[[:space:]]*='; }; then
    ini_edit "$ini" "派工师傅" "派工人数" "3" set
    i=0
    for name in 张师傅 李师傅 王师傅; do
        i=$((i + 1))
        ini_edit "$ini" "派工师傅" "派工$i" "$name" set
        ini_edit "$ini" "通讯录" "$name" "1380000000$i" default
    done
fi

# The item catalogue of 选择项目 and the location list, where the file has none yet, so every
# window of the demo has something in it.
has_key() { [ -f "$ini" ] && iconv -f GBK -t UTF-8 "$ini" 2>/dev/null | grep -q "^[[:space:]]*$1[[:space:]]*="; }
if ! has_key 分类; then
    categories=(水电 门窗 空调暖气 医疗设备)
    declare -A items=(
        [水电]="水龙头漏水 灯管不亮 插座没电 下水道堵塞"
        [门窗]="门锁坏了 窗户关不上 闭门器损坏"
        [空调暖气]="空调不制冷 暖气片漏水 空调滤网清洗"
        [医疗设备]="床头呼叫器失灵 病床摇杆损坏"
    )
    ini_edit "$ini" "项目分类" "分类" "${#categories[@]}" set
    c=0
    for category in "${categories[@]}"; do
        c=$((c + 1))
        ini_edit "$ini" "项目分类" "分类$c" "$category" set
        n=0
        for item in ${items[$category]}; do
            n=$((n + 1))
            ini_edit "$ini" "项目分类" "$category$n" "$item" set
        done
        ini_edit "$ini" "项目分类" "$category" "$n" set
    done
fi
if ! has_key 位置; then
    n=0
    for place in 门诊楼 住院楼 医技楼 行政楼 后勤楼; do
        n=$((n + 1))
        ini_edit "$ini" "位置" "位置$n" "$place" set
    done
    ini_edit "$ini" "位置" "位置" "$n" set
fi

# ---- the program --------------------------------------------------------------------------

echo "run: lanjie-server serves $db on http://$address; it stops when the program exits."
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run: no display found; starting the program under Xvfb (first free screen from :99)."
    setsid xvfb-run -a -n 99 -s "-screen 0 1600x1000x24" "$bin/lanjie" &
else
    setsid "$bin/lanjie" &
fi
client=$!
status=0
wait "$client" || status=$?
client=""
exit $status
