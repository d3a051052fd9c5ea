"""Password hashes (scrypt with a salt per hash) and recovery codes."""

import base64
import hashlib
import hmac
import secrets
import unicodedata
from typing import Optional

_SCHEME = "scrypt"
_SALT_BYTES = 16
_KEY_BYTES = 32
# Limits for parameters read back from the database, so that a damaged or hostile
# row cannot make verification take unbounded time or memory.
_MAX_N, _MAX_R, _MAX_P = 2**20, 32, 16
_MAX_MEMORY = 1 << 30


def _encode(data: bytes) -> str:
    return base64.b64encode(data).decode("ascii")


def _normalized(password: str) -> bytes:
    """Passwords are compared in NFKC form, so the same text typed on different
    keyboards or input methods matches."""
    return unicodedata.normalize("NFKC", password).encode("utf-8")


class PasswordHasher:
    """Hashes look like scrypt$N$r$p$salt$key (salt and key in Base64); the
    parameters travel with each hash so that older hashes stay verifiable after the
    cost changes."""

    def __init__(self, n: int = 2**14, r: int = 8, p: int = 1):
        self.n, self.r, self.p = n, r, p

    def hash(self, password: str) -> str:
        salt = secrets.token_bytes(_SALT_BYTES)
        key = _scrypt(_normalized(password), salt, self.n, self.r, self.p, _KEY_BYTES)
        return "$".join((_SCHEME, str(self.n), str(self.r), str(self.p), _encode(salt), _encode(key)))

    def verify(self, password: str, stored: str) -> bool:
        parts = _parse(stored)
        if parts is None:
            return False
        n, r, p, salt, key = parts
        return hmac.compare_digest(_scrypt(_normalized(password), salt, n, r, p, len(key)), key)

    def outdated(self, stored: str) -> bool:
        parts = _parse(stored)
        return parts is None or parts[:3] != (self.n, self.r, self.p)


def supported(stored: str) -> bool:
    return _parse(stored) is not None


def _scrypt(password: bytes, salt: bytes, n: int, r: int, p: int, length: int) -> bytes:
    return hashlib.scrypt(password, salt=salt, n=n, r=r, p=p, maxmem=_MAX_MEMORY, dklen=length)


def _parse(stored: str) -> Optional[tuple]:
    fields = stored.split("$") if isinstance(stored, str) else []
    if len(fields) != 6 or fields[0] != _SCHEME or not all(f.isdigit() for f in fields[1:4]):
        return None
    n, r, p = (int(f) for f in fields[1:4])
    if not (1 < n <= _MAX_N and n & (n - 1) == 0 and 1 <= r <= _MAX_R and 1 <= p <= _MAX_P):
        return None
    try:
        salt = base64.b64decode(fields[4], validate=True)
        key = base64.b64decode(fields[5], validate=True)
    except ValueError:
        return None
    if not salt or not 16 <= len(key) <= 128 or 128 * r * (n + p) > _MAX_MEMORY // 2:
        return None
    return n, r, p, salt, key


# Recovery codes: 20 symbols of Crockford's Base32 (100 random bits), shown in groups
# of four. They are stored like passwords, as salted scrypt hashes of their symbols.
_ALPHABET = "0123456789ABCDEFGHJKMNPQRSTVWXYZ"
_SYMBOLS = 20
_READ_AS = str.maketrans({"O": "0", "I": "1", "L": "1"})


def new_recovery_code() -> str:
    symbols = "".join(secrets.choice(_ALPHABET) for _ in range(_SYMBOLS))
    return "-".join(symbols[i : i + 4] for i in range(0, _SYMBOLS, 4))


def recovery_symbols(code) -> Optional[str]:
    """The symbols of a code as typed (any case, with or without separators, O/I/L
    read as 0/1), or None when it cannot be a recovery code."""
    if not isinstance(code, str):
        return None
    symbols = "".join(code.split()).replace("-", "").upper().translate(_READ_AS)
    if len(symbols) != _SYMBOLS or any(c not in _ALPHABET for c in symbols):
        return None
    return symbols
