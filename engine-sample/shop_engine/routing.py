"""What a request handler receives and how a path is bound to its handler."""

import sqlite3
from dataclasses import dataclass
from typing import Any, Callable, Optional

from . import fields
from .accounts import Accounts, User
from .clock import Clock
from .sessions import SessionStore

PUBLIC, SIGNED_IN, ADMIN = "public", "signed-in", "admin"
SIGN_IN_FIRST = "Sign in to continue."


@dataclass
class Call:
    """One request as a handler sees it: the shop's services, the body, the signed-in
    user (None when there is none) and the session token the request carried."""

    conn: sqlite3.Connection
    accounts: Accounts
    sessions: SessionStore
    clock: Clock
    body: Any
    user: Optional[User]
    session: str

    @property
    def members(self) -> dict:
        return fields.body_object(self.body)

    def signed_in(self, user: User) -> str:
        """Opens a session for the user in place of the one the request carried."""
        self.sessions.close(self.session)
        return self.sessions.open(user.id)


Handler = Callable[[Call], Any]


@dataclass(frozen=True)
class Route:
    handler: Handler
    access: str = SIGNED_IN
    refusal: str = ""  # the error for signed-in users without the ADMIN role
    in_transaction: bool = True
