"""Entry module of the sample shop engine.

    commercial_entry --data WORKSPACE         serve JSON lines on stdin/stdout
    commercial_entry --import-company FOLDER  copy a company into Documents/TALVEK POS
"""

import sys
from pathlib import Path

USAGE = "usage: commercial_entry --data WORKSPACE | --import-company FOLDER"


def main() -> None:
    from shop_engine import company_import
    from shop_engine.engine import Engine
    from shop_engine.server import serve

    arguments = sys.argv[1:]
    if len(arguments) == 2 and arguments[0] == "--data":
        engine = Engine(Path(arguments[1]))
        try:
            serve(engine, sys.stdin.buffer, sys.stdout.buffer)
        finally:
            engine.close()
    elif len(arguments) == 2 and arguments[0] == "--import-company":
        company_import.run(arguments[1], sys.stdout, sys.stderr)
    else:
        sys.stderr.write(f"{USAGE}\n")
        raise ValueError(f"unexpected engine arguments: {arguments}")


if __name__ == "__main__":
    main()
