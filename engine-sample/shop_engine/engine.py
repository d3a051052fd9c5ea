"""The shop engine: the open workspace, its sessions, and one request at a time from
path to response."""

import sqlite3
import sys
import traceback
from pathlib import Path
from typing import Any, Optional, TextIO

from . import auth_paths, catalog, drafts, hardware_journal, peripherals, sales
from .accounts import Accounts, User
from .clock import Clock, system_clock
from .database import DATABASE_NAME, open_database
from .errors import RequestError
from .migrations import DatabaseTooNew, schema_version
from .passwords import PasswordHasher
from .protocol import failure, success
from .routing import ADMIN, PUBLIC, SIGN_IN_FIRST, Call, Route
from .sessions import SessionStore
from .transactions import transaction

INTERNAL_FAILURE = ("The local engine could not complete this request. "
                    "The details are in the engine log.")


def state(call: Call) -> dict:
    """The health answer the launcher waits for before it opens the window."""
    return {"ready": True, "schema_version": schema_version(call.conn),
            "setup_required": call.accounts.company_name() is None}


def stop(call: Call) -> dict:
    """Ends every session and folds the write-ahead log into shop.sqlite, so the
    workspace is complete on its own once the process ends."""
    call.sessions.clear()
    call.conn.execute("PRAGMA wal_checkpoint(TRUNCATE)")
    return {"stopped": True}


ROUTES = {
    "state": Route(state, PUBLIC),
    "stop": Route(stop, PUBLIC, in_transaction=False),
    **auth_paths.ROUTES, **peripherals.ROUTES, **hardware_journal.ROUTES,
    **catalog.ROUTES, **sales.ROUTES, **drafts.ROUTES,
}


class Engine:
    def __init__(self, workspace: Path, *, hasher: Optional[PasswordHasher] = None,
                 clock: Clock = system_clock, log: TextIO = sys.stderr):
        self.clock, self.log = clock, log
        self.sessions = SessionStore()
        self.conn: Optional[sqlite3.Connection] = None
        self.open_error = ""
        try:
            workspace.mkdir(mode=0o700, parents=True, exist_ok=True)
            self.conn = open_database(workspace / DATABASE_NAME)
        except (OSError, sqlite3.Error, DatabaseTooNew) as cause:
            self.open_error = f"Could not open the shop database in {workspace}: {cause}"
            print(self.open_error, file=log)
        self.accounts = Accounts(self.conn, hasher or PasswordHasher(), clock)

    def close(self) -> None:
        if self.conn is not None:
            self.conn.close()
            self.conn = None

    def handle(self, path: str, body: Any, session: str) -> dict:
        """The response to one request; never raises for anything a request holds."""
        route = ROUTES.get(path)
        if route is None:
            return failure(f"Unknown request path {path}.")
        if self.conn is None:
            return failure(self.open_error or "The shop database is closed.")
        try:
            if not route.in_transaction:
                return success(self._run(route, body, session))
            with transaction(self.conn):
                return success(self._run(route, body, session))
        except RequestError as refusal:
            return failure(refusal.message)
        except sqlite3.Error as cause:
            print(f"{path}: database error: {cause}", file=self.log)
            return failure(f"The shop database reported an error: {cause}.")
        except Exception:
            print(f"{path}: unexpected failure", file=self.log)
            traceback.print_exc(file=self.log)
            return failure(INTERNAL_FAILURE)

    def _run(self, route: Route, body: Any, session: str) -> Any:
        user = self._session_user(session)
        if route.access != PUBLIC and user is None:
            raise RequestError(SIGN_IN_FIRST)
        if route.access == ADMIN and user.role != ADMIN:
            raise RequestError(route.refusal)
        return route.handler(Call(self.conn, self.accounts, self.sessions, self.clock, body,
                                  user, session))

    def _session_user(self, session: str) -> Optional[User]:
        """The user a session belongs to, while that account exists and is enabled."""
        user_id = self.sessions.user_id(session)
        user = self.accounts.get(user_id) if user_id is not None else None
        if user is None or not user.enabled:
            self.sessions.close(session)
            return None
        return user
