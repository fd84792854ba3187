#!/usr/bin/env python3
"""The table of compressions, digest/compressions.txt, for the scripts that need it.

    scripts/compressions.py emulated TARGET   each qemu processor the table names for TARGET and
                                              the compression dispatch must give it, a line each:
                                              CPU<TAB>COMPRESSION
    scripts/compressions.py names TARGET      the compressions of TARGET, in dispatch's order
    scripts/compressions.py field TARGET NAME KEY
                                              the value of KEY in NAME's record for TARGET

Imported, records(target) gives the table's records (dicts of the table's keys) for one target
(x86_64, aarch64, arm32, riscv64, other) in dispatch's order.
"""
import os
import sys

TABLE = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "digest",
                     "compressions.txt")
TARGETS = ["x86_64", "aarch64", "arm32", "riscv64", "other"]


def all_records(path=TABLE):
    """Every record of the table, in its order."""
    found, record = [], {}
    with open(path, encoding="utf-8") as file:
        for number, line in enumerate(file.read().splitlines() + [""], 1):
            if line.startswith("#"):
                continue
            if not line:
                if record:
                    found.append(record)
                record = {}
                continue
            key, colon, value = line.partition(": ")
            if not colon:
                sys.exit(f"{path}:{number}: not a \"key: value\" line")
            # a key given again adds a line
            record[key] = record[key] + "\n" + value if key in record else value
    return found


def records(target):
    if target not in TARGETS:
        sys.exit(f"compressions.py: no target {target!r}; the targets are {', '.join(TARGETS)}")
    return [r for r in all_records() if target in r["target"].split()]


def main():
    if sys.argv[1:2] == ["field"] and len(sys.argv) == 5:
        found = [r for r in records(sys.argv[2]) if r["name"] == sys.argv[3]]
        if not found or sys.argv[4] not in found[0]:
            sys.exit(f"compressions.py: {sys.argv[2]} {sys.argv[3]} has no {sys.argv[4]}")
        print(found[0][sys.argv[4]])
        return
    if len(sys.argv) != 3 or sys.argv[1] not in ("emulated", "names"):
        sys.exit(__doc__.strip())
    for record in records(sys.argv[2]):
        if sys.argv[1] == "names":
            print(record["name"])
            continue
        for cpu in record.get("emulated", "").split():
            print(f"{cpu}\t{record['name']}")


if __name__ == "__main__":
    main()
