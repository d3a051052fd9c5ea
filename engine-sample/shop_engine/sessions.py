"""Sign-in sessions: random tokens held in memory only, so every session ends when
the engine process ends."""

import secrets
from typing import Optional


class SessionStore:
    def __init__(self) -> None:
        self._user_by_token: dict[str, int] = {}

    def open(self, user_id: int) -> str:
        token = secrets.token_urlsafe(32)
        self._user_by_token[token] = user_id
        return token

    def user_id(self, token: str) -> Optional[int]:
        return self._user_by_token.get(token) if isinstance(token, str) and token else None

    def close(self, token: str) -> None:
        self._user_by_token.pop(token, None)

    def close_user(self, user_id: int, keep: str = "") -> None:
        """Ends every session of a user except `keep` (the caller's own)."""
        for token in [t for t, u in self._user_by_token.items() if u == user_id and t != keep]:
            del self._user_by_token[token]

    def clear(self) -> None:
        self._user_by_token.clear()
