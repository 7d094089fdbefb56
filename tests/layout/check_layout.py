#!/usr/bin/env python3
"""Checks the include lines of src/ against the layering of the program.

web depends on nothing of ours; core on web; platform on core; ui on platform; the subsystems
(orders, the capability folders, telephony, gateway, display) on those below them, a capability
on orders but never on another capability; app on everything; nothing below app on app.
CMake's split between the logic and the widget library keeps windows out of routines; this
keeps the folders apart, which no target boundary does.
"""
import pathlib
import re
import sys

ALLOWED = {
    "web": set(),
    "core": {"web"},
    "platform": {"web", "core"},
    "ui": {"web", "core", "platform"},
    "orders": {"web", "core", "platform", "ui"},
    "telephony": {"web", "core", "platform", "ui"},
    "gateway": {"web", "core", "platform", "ui"},
    "display": {"web", "core", "platform", "ui"},
}
CAPABILITIES = ["intake", "dispatch", "history", "reflists", "settlement", "consumables", "performance"]
for capability in CAPABILITIES:
    ALLOWED[capability] = {"web", "core", "platform", "ui", "orders"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def main() -> int:
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parents[2] / "src")
    folders = {p.name for p in src.iterdir() if p.is_dir()}
    unknown = folders - set(ALLOWED) - {"app"}
    faults = [f"src/{name}/: a folder the layering does not know; add it to {__file__}" for name in sorted(unknown)]
    for path in sorted(src.rglob("*")):
        if path.suffix not in {".h", ".cpp", ".inc"} or path.parent == src:
            continue
        folder = path.relative_to(src).parts[0]
        if folder == "app" or folder not in ALLOWED:
            continue
        for included in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
            parts = included.split("/")
            if len(parts) < 2 or parts[0] not in folders:
                continue  # a neighbour in the same folder, or a header from outside src
            target = parts[0]
            if target != folder and target not in ALLOWED[folder]:
                faults.append(f"{path.relative_to(src.parent)} includes {included}: {folder} may not use {target}")
    for fault in faults:
        print(fault)
    print(f"{len(faults)} layering faults" if faults else "layering holds")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
