"""The engine of the embedded runtime tests.

With --data WORKSPACE it writes one JSON line describing the interpreter it runs in,
then copies every line of its input back to its output until the input ends. With
--import-company FOLDER it fails with an uncaught exception, as an import does.
"""

import json
import sqlite3
import sys


def describe():
    with sqlite3.connect(":memory:") as database:
        sqlite_version = database.execute("select sqlite_version()").fetchone()[0]
    return {
        "argv": sys.argv,
        "path": sys.path,
        "flags": {
            "isolated": sys.flags.isolated,
            "ignore_environment": sys.flags.ignore_environment,
            "no_site": sys.flags.no_site,
            "dont_write_bytecode": sys.flags.dont_write_bytecode,
            "utf8_mode": sys.flags.utf8_mode,
        },
        "encodings": [sys.stdin.encoding, sys.stdout.encoding, sys.stderr.encoding],
        "write_through": sys.stdout.write_through,
        "executable": sys.executable,
        "sqlite": bool(sqlite_version),
        "site": "site" in sys.modules,
    }


def main():
    if sys.argv[1] == "--import-company":
        raise RuntimeError("cannot import " + sys.argv[2])
    print(json.dumps(describe(), ensure_ascii=False))
    for line in sys.stdin:
        sys.stdout.write(line)
