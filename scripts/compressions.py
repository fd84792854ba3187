#!/usr/bin/env python3
"""The table of compressions, digest/compressions.txt, for the scripts that need it, as the
build's own reader (cmake/compressions.cmake) reads it: the same records or the same refusal.

    scripts/compressions.py emulated TARGET   each qemu processor the table names for TARGET and
                                              the compression dispatch must give it, a line each:
                                              CPU<TAB>COMPRESSION
    scripts/compressions.py names TARGET      the compressions of TARGET, in dispatch's order
    scripts/compressions.py field TARGET NAME KEY
                                              the value of KEY in NAME's record for TARGET
    scripts/compressions.py needing TARGET FEATURE
                                              the compressions of TARGET that need FEATURE
    scripts/compressions.py targets           the target families, in the table's order

Imported: targets() gives the families, family(target) one family's record, and
records(target) a target's compression records (dicts of every key, defaults filled in) in
dispatch's order.
"""
import functools
import json
import os
import subprocess
import sys

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
READER = os.path.join(SOURCE, "cmake", "compressions.cmake")


@functools.lru_cache(maxsize=None)
def table():
    """The table as the reader gives it; a refusal ends the program with the reader's words."""
    try:
        done = subprocess.run(["cmake", "-P", READER], capture_output=True, text=True, check=False)
    except FileNotFoundError:
        sys.exit("compressions.py: cmake is needed to read digest/compressions.txt")
    if done.returncode != 0:
        # CMake indents a message by two spaces under its own heading and call stack.
        words = [line.strip() for line in done.stderr.splitlines() if line.startswith("  ")
                 and not line.startswith("  cmake/")]
        sys.exit(" ".join(words) or done.stderr.strip())
    return json.loads(done.stdout)


def targets():
    return [f["family"] for f in table()["families"]]


def family(target):
    if target not in targets():
        sys.exit(f"compressions.py: no target {target!r}; the targets are {', '.join(targets())}")
    return next(f for f in table()["families"] if f["family"] == target)


def records(target):
    family(target)
    return [r for r in table()["records"] if target in r["target"].split()]


def main():
    arguments = sys.argv[1:]
    if arguments == ["targets"]:
        print("\n".join(targets()))
        return
    if arguments[:1] == ["needing"] and len(arguments) == 3:
        if arguments[2] not in family(arguments[1])["features"].split():
            sys.exit(f"compressions.py: {arguments[1]} has no feature {arguments[2]!r}")
        for record in records(arguments[1]):
            if arguments[2] in record["needs"].split():
                print(record["name"])
        return
    if arguments[:1] == ["field"] and len(arguments) == 4:
        found = [r for r in records(arguments[1]) if r["name"] == arguments[2]]
        if not found or arguments[3] not in found[0]:
            sys.exit(f"compressions.py: {arguments[1]} {arguments[2]} has no {arguments[3]}")
        print(found[0][arguments[3]])
        return
    if len(arguments) != 2 or arguments[0] not in ("emulated", "names"):
        sys.exit(__doc__.strip())
    for record in records(arguments[1]):
        if arguments[0] == "names":
            print(record["name"])
            continue
        for cpu in record["emulated"].split():
            print(f"{cpu}\t{record['name']}")


if __name__ == "__main__":
    main()
