#!/usr/bin/env bash
# Starts the program from build/bin on its embedded defaults. Without a display it runs under
# Xvfb and says so.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/bin
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run: no display found; starting the program under Xvfb (screen :99)."
    exec xvfb-run -n 99 -s "-screen 0 1600x1000x24" "$bin/lanjie"
fi
exec "$bin/lanjie"
