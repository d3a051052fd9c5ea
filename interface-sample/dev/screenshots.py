#!/usr/bin/env python3
"""Screenshots of the main screens in light and dark, each on a fresh seeded workspace,
and the receipt images printed by the "done" and "settings" scenarios.

    python3 interface-sample/dev/screenshots.py OUT_DIR [SCENARIO ...]
"""

import base64
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from headless import scenario_report, screenshot  # noqa: E402
from serve import temporary_server  # noqa: E402

SCREENS = ["signin", "setup", "sale", "payment", "done", "sales", "products", "staffscreen",
           "settingsscreen", "help"]


def main() -> None:
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    for scenario in sys.argv[2:] or SCREENS:
        for theme in ("light", "dark"):
            with temporary_server(seeded=scenario != "setup") as server:
                screenshot(f"{server.url}?scenario={scenario}&theme={theme}", out / f"{scenario}-{theme}.png")
        print(scenario, flush=True)
    with temporary_server() as server:
        screenshot(f"{server.url}?scenario=sale", out / "sale-narrow.png", size="800,700")
    for scenario in ("done", "settings"):
        with temporary_server() as server:
            notes = scenario_report(f"{server.url}?scenario={scenario}")["notes"]
        for key, value in notes.items():
            if isinstance(value, str) and value.startswith("data:image/png;base64,"):
                (out / f"{key}.png").write_bytes(base64.b64decode(value.split(",", 1)[1]))


if __name__ == "__main__":
    main()
