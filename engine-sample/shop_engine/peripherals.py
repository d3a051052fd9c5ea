"""The saved peripheral configuration: receipt paper, printer and cash drawer, in the
JSON shape the launcher reads (groups Receipt, Printer, Drawer)."""

import json
import string
from typing import Any, Callable

from . import fields
from .clock import timestamp
from .errors import RequestError
from .routing import ADMIN, Call, Route

SETTING_NAME = "peripherals"
PAPERS = ("58", "80", "A4", "A4-landscape", "A5", "Letter")

DEFAULTS = {
    "Receipt": {"paper": "80"},
    "Printer": {"Mode": "driver", "Name": "", "Copies": 1, "Cut": True},
    "Drawer": {"Enabled": False, "Connection": "printer", "Printer": "", "Port": "",
               "Command": "", "Baud": 9600, "Pin": 0, "On": 25, "Off": 250},
}


def _choice(*allowed: str) -> Callable[[Any, str], str]:
    def check(value: Any, label: str) -> str:
        if value not in allowed:
            raise RequestError(f"{label} must be one of: {', '.join(allowed)}.")
        return value
    return check


def _text(limit: int) -> Callable[[Any, str], str]:
    return lambda value, label: fields.clean_text(value, label, limit, required=False)


def _number(minimum: int, maximum: int) -> Callable[[Any, str], int]:
    return lambda value, label: fields.integer(value, label, minimum, maximum)


def _command(value: Any, label: str) -> str:
    """Hexadecimal bytes, white space allowed anywhere; checked as the launcher will
    decode it so that a bad command is refused when saved, not when the drawer opens."""
    text = fields.clean_text(value, label, 512, required=False)
    digits = "".join(text.split())
    if len(digits) % 2 or any(c not in string.hexdigits for c in digits):
        raise RequestError(f"{label} must be hexadecimal bytes, for example 1B 70 00 19 FA.")
    return text


RULES = {
    "Receipt": {"paper": _choice(*PAPERS)},
    "Printer": {"Mode": _choice("driver", "escpos"), "Name": _text(256),
                "Copies": _number(1, 10), "Cut": fields.flag},
    "Drawer": {"Enabled": fields.flag, "Connection": _choice("printer", "usb-serial"),
               "Printer": _text(256), "Port": _text(64), "Command": _command,
               "Baud": _number(50, 4_000_000), "Pin": _number(0, 255), "On": _number(0, 255),
               "Off": _number(0, 255)},
}


def _by_name(names, given: str):
    """Member names are matched without regard to case, as the launcher reads them."""
    return next((n for n in names if n.lower() == given.lower()), None)


def normalized(config: Any) -> dict:
    """A full, checked configuration with the canonical member names; members left
    out take their defaults, unknown ones are refused."""
    config = fields.body_object(config)
    result = {group: dict(members) for group, members in DEFAULTS.items()}
    for given_group, members in config.items():
        group = _by_name(RULES, given_group)
        if group is None:
            raise RequestError(f"Unknown peripheral setting group {given_group}.")
        if not isinstance(members, dict):
            raise RequestError(f"Peripheral setting group {group} must be an object.")
        for given, value in members.items():
            member = _by_name(RULES[group], given)
            if member is None:
                raise RequestError(f"Unknown peripheral setting {group}.{given}.")
            result[group][member] = RULES[group][member](value, f"{group}.{member}")
    return result


def peripheral_settings(call: Call) -> dict:
    row = call.conn.execute("SELECT value FROM settings WHERE name = ?", (SETTING_NAME,)).fetchone()
    return normalized(json.loads(row["value"]) if row else {})


def peripheral_settings_save(call: Call) -> dict:
    config = normalized(call.body)
    call.conn.execute(
        """INSERT INTO settings (name, value, updated_at) VALUES (?, ?, ?)
           ON CONFLICT (name) DO UPDATE SET value = excluded.value,
                                            updated_at = excluded.updated_at""",
        (SETTING_NAME, json.dumps(config, sort_keys=True), timestamp(call.clock())))
    return config


ROUTES = {
    "peripheral-settings": Route(peripheral_settings),
    "peripheral-settings-save": Route(peripheral_settings_save, ADMIN,
                                      "Only administrators can change peripheral settings."),
}
