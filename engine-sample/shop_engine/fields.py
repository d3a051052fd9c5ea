"""Readers for the members of a request body. Each returns a checked value or raises
RequestError with a sentence that names the member by its label."""

import unicodedata
from datetime import date
from typing import Any, Optional

from .errors import RequestError

MAX_INTEGER = 10**12


def body_object(body: Any) -> dict:
    if body is None:
        return {}
    if not isinstance(body, dict):
        raise RequestError("The request body must be a JSON object.")
    return body


def clean_text(value: Any, label: str, max_length: int, *, required: bool = True) -> str:
    """Text with surrounding white space removed; control characters and unpaired
    surrogates are refused because they cannot be stored or shown reliably."""
    if value is None:
        value = ""
    if not isinstance(value, str):
        raise RequestError(f"{label} must be text.")
    value = value.strip()
    if not value and required:
        raise RequestError(f"{label} is required.")
    if len(value) > max_length:
        raise RequestError(f"{label} can have at most {max_length} characters.")
    if any(unicodedata.category(c) in ("Cc", "Cs") for c in value):
        raise RequestError(f"{label} contains characters that are not allowed.")
    return value


def text(body: dict, name: str, label: str, max_length: int, *, required: bool = True) -> str:
    return clean_text(body.get(name), label, max_length, required=required)


def optional_text(body: dict, name: str, label: str, max_length: int) -> Optional[str]:
    """None when the member is absent or null, else the checked text (which may be
    empty)."""
    if body.get(name) is None:
        return None
    return clean_text(body[name], label, max_length, required=False)


def integer(value: Any, label: str, minimum: int, maximum: int = MAX_INTEGER) -> int:
    """A whole number; numbers that went through a 64-bit float (250.0) count too."""
    if isinstance(value, float) and value.is_integer():
        value = int(value)
    if isinstance(value, bool) or not isinstance(value, int):
        raise RequestError(f"{label} must be a whole number.")
    if not minimum <= value <= maximum:
        raise RequestError(f"{label} must be between {minimum} and {maximum}.")
    return value


def flag(value: Any, label: str) -> bool:
    if isinstance(value, bool):
        return value
    if value in (0, 1) and not isinstance(value, float):
        return bool(value)
    raise RequestError(f"{label} must be true or false.")


def record_id(value: Any, label: str) -> int:
    """An id the engine handed out: its text form ("12") or the number itself."""
    if isinstance(value, str) and value.isascii() and value.isdigit() and len(value) <= 18:
        value = int(value)
    elif isinstance(value, float) and value.is_integer():
        value = int(value)
    if isinstance(value, bool) or not isinstance(value, int) or value < 1:
        raise RequestError(f"{label} is not a valid id.")
    return value


def day(value: Any) -> str:
    if isinstance(value, str) and len(value) == 10:
        try:
            return date.fromisoformat(value).isoformat()
        except ValueError:
            pass
    raise RequestError("Write the date as YYYY-MM-DD.")
