"""The company and its staff accounts: set-up, credentials, recovery codes and the
rules on who may hold which role."""

import sqlite3
import unicodedata
from dataclasses import dataclass
from typing import Optional

from . import fields, passwords
from .clock import Clock, timestamp
from .errors import RequestError

ADMIN, STAFF = "admin", "staff"
OWNER_USERNAME, OWNER_NAME = "owner", "Owner"

MIN_PASSWORD, MAX_PASSWORD = 4, 256
MAX_COMPANY_NAME, MAX_USERNAME, MAX_DISPLAY_NAME = 80, 40, 60

WRONG_PASSWORD = "The password is incorrect."
WRONG_RECOVERY_CODE = "The password or recovery code is incorrect."
WRONG_CURRENT_PASSWORD = "Your current password is incorrect."
PASSWORDS_DIFFER = "The passwords do not match."
SHORT_PASSWORD = f"The password must have at least {MIN_PASSWORD} characters."
LONG_PASSWORD = f"The password can have at most {MAX_PASSWORD} characters."
CHOOSE_EMPLOYEE = "Choose an employee to sign in."
ACCOUNT_DISABLED = "This account is disabled. Ask an administrator to enable it."
LAST_ADMINISTRATOR = "At least one enabled administrator must remain."
NO_SUCH_ACCOUNT = "Choose another staff account."
ALREADY_SET_UP = "The company is already set up."
NOT_SET_UP = "The company is not set up yet."


@dataclass(frozen=True)
class User:
    id: int
    username: str
    display_name: str
    role: str
    enabled: bool
    password_hash: str

    def public(self) -> dict:
        return {"id": str(self.id), "role": self.role, "display_name": self.display_name,
                "username": self.username}

    def listed(self) -> dict:
        return {**self.public(), "enabled": int(self.enabled)}


def _user(row: sqlite3.Row) -> User:
    return User(row["id"], row["username"], row["display_name"], row["role"],
                bool(row["enabled"]), row["password_hash"])


def login_key(username: str) -> str:
    """Login names are unique without regard to case or Unicode presentation."""
    return unicodedata.normalize("NFKC", username).casefold()


def new_password(password, confirm) -> str:
    if not isinstance(password, str) or not isinstance(confirm, str):
        raise RequestError("Enter the password twice.")
    length = len(unicodedata.normalize("NFKC", password))
    if length < MIN_PASSWORD:
        raise RequestError(SHORT_PASSWORD)
    if length > MAX_PASSWORD:
        raise RequestError(LONG_PASSWORD)
    if password != confirm:
        raise RequestError(PASSWORDS_DIFFER)
    return password


def role(value) -> str:
    if value not in (ADMIN, STAFF):
        raise RequestError('Access must be "admin" or "staff".')
    return value


def username(value) -> str:
    return fields.clean_text(value, "Login name", MAX_USERNAME)


def display_name(value) -> str:
    return fields.clean_text(value, "Staff name", MAX_DISPLAY_NAME)


class Accounts:
    """Store logic over an open connection; callers hold the transaction."""

    def __init__(self, conn: sqlite3.Connection, hasher: passwords.PasswordHasher, clock: Clock):
        self.conn, self.hasher, self.clock = conn, hasher, clock

    # Company

    def company_name(self) -> Optional[str]:
        row = self.conn.execute("SELECT name FROM company WHERE id = 1").fetchone()
        return row["name"] if row else None

    def set_up(self, company_name, password, confirm) -> tuple[User, str]:
        """Creates the company and its owner, an administrator; returns the owner
        and their first recovery code."""
        if self.company_name() is not None:
            raise RequestError(ALREADY_SET_UP)
        name = fields.clean_text(company_name, "Company name", MAX_COMPANY_NAME)
        password = new_password(password, confirm)
        self.conn.execute("INSERT INTO company (id, name, created_at) VALUES (1, ?, ?)",
                          (name, self._now()))
        owner = self._insert(OWNER_USERNAME, OWNER_NAME, ADMIN, password)
        return owner, self.issue_recovery_code(owner)

    # Reading accounts

    def get(self, user_id: int) -> Optional[User]:
        row = self.conn.execute("SELECT * FROM users WHERE id = ?", (user_id,)).fetchone()
        return _user(row) if row else None

    def all(self) -> list[User]:
        return [_user(r) for r in self.conn.execute("SELECT * FROM users ORDER BY id")]

    def sign_in_choices(self) -> list[User]:
        return [u for u in self.all() if u.enabled and passwords.supported(u.password_hash)]

    def credential_migration_required(self) -> bool:
        """True when the company exists but no enabled administrator has a password
        hash this engine can check, so nobody could sign in to fix the accounts."""
        if self.company_name() is None:
            return False
        return not any(u.role == ADMIN for u in self.sign_in_choices())

    # Credentials

    def sign_in(self, name, password) -> User:
        """The account for a login name (or the only account when no name is given)
        whose password matches."""
        if self.company_name() is None:
            raise RequestError(NOT_SET_UP)
        if isinstance(name, str) and name.strip():
            row = self.conn.execute("SELECT * FROM users WHERE login_key = ?",
                                    (login_key(name.strip()),)).fetchone()
            if row is None:
                raise RequestError(f"There is no account with the login name {name.strip()}.")
            user = _user(row)
        else:
            choices = self.sign_in_choices()
            if len(choices) != 1:
                raise RequestError(CHOOSE_EMPLOYEE)
            user = choices[0]
        if not isinstance(password, str) or not self.hasher.verify(password, user.password_hash):
            raise RequestError(WRONG_PASSWORD)
        if not user.enabled:
            raise RequestError(ACCOUNT_DISABLED)
        if self.hasher.outdated(user.password_hash):
            self._set_password(user.id, password)
        return user

    def check_current_password(self, user: User, password) -> None:
        if not isinstance(password, str) or not password:
            raise RequestError("Enter your current password.")
        if not self.hasher.verify(password, user.password_hash):
            raise RequestError(WRONG_CURRENT_PASSWORD)

    def recover(self, code, password, confirm) -> tuple[User, str]:
        """Sets a new password for the account a recovery code belongs to. The code
        is used up: a new one is returned."""
        if not isinstance(code, str) or not code.strip():
            raise RequestError("Enter your recovery code.")
        password = new_password(password, confirm)
        user = self._recovery_account(passwords.recovery_symbols(code))
        if user is None:
            raise RequestError(WRONG_RECOVERY_CODE)
        if not user.enabled:
            raise RequestError(ACCOUNT_DISABLED)
        self._set_password(user.id, password)
        return user, self.issue_recovery_code(user)

    def issue_recovery_code(self, user: User) -> str:
        """A new code for the account; the previous one stops working."""
        code = passwords.new_recovery_code()
        self.conn.execute("UPDATE users SET recovery_hash = ?, updated_at = ? WHERE id = ?",
                          (self.hasher.hash(passwords.recovery_symbols(code)), self._now(),
                           user.id))
        return code

    def _recovery_account(self, symbols: Optional[str]) -> Optional[User]:
        """The account whose stored code hash matches. Salted hashes cannot be looked
        up, so each account's is checked; a shop has few."""
        if symbols is None:
            return None
        rows = self.conn.execute(
            "SELECT * FROM users WHERE recovery_hash IS NOT NULL ORDER BY id").fetchall()
        return next((_user(r) for r in rows if self.hasher.verify(symbols, r["recovery_hash"])),
                    None)

    # Staff management

    def add(self, name, login, access, password, confirm) -> tuple[User, str]:
        user = self._insert(username(login), display_name(name), role(access),
                            new_password(password, confirm))
        return user, self.issue_recovery_code(user)

    def update(self, target: User, *, name=None, login=None, access=None, enabled=None) -> User:
        """Changes the given members (None keeps one). The last enabled administrator
        can neither be demoted nor disabled."""
        new_role = target.role if access is None else role(access)
        new_enabled = target.enabled if enabled is None else fields.flag(enabled, "Sign-in access")
        if target.role == ADMIN and target.enabled and (new_role != ADMIN or not new_enabled):
            others = self.conn.execute(
                "SELECT COUNT(*) FROM users WHERE role = ? AND enabled = 1 AND id != ?",
                (ADMIN, target.id)).fetchone()[0]
            if others == 0:
                raise RequestError(LAST_ADMINISTRATOR)
        self.conn.execute("UPDATE users SET role = ?, enabled = ?, updated_at = ? WHERE id = ?",
                          (new_role, int(new_enabled), self._now(), target.id))
        return self.rename(target, name=name, login=login)

    def rename(self, target: User, *, name=None, login=None) -> User:
        if name is not None:
            self.conn.execute("UPDATE users SET display_name = ?, updated_at = ? WHERE id = ?",
                              (display_name(name), self._now(), target.id))
        if login is not None:
            login = username(login)
            self._check_login_free(login, target.id)
            self.conn.execute(
                "UPDATE users SET username = ?, login_key = ?, updated_at = ? WHERE id = ?",
                (login, login_key(login), self._now(), target.id))
        return self.get(target.id)

    def change_password(self, target: User, password, confirm) -> User:
        self._set_password(target.id, new_password(password, confirm))
        return self.get(target.id)

    # Helpers

    def _insert(self, login: str, name: str, access: str, password: str) -> User:
        self._check_login_free(login, None)
        now = self._now()
        cursor = self.conn.execute(
            """INSERT INTO users (username, login_key, display_name, role, enabled,
                                  password_hash, created_at, updated_at)
               VALUES (?, ?, ?, ?, 1, ?, ?, ?)""",
            (login, login_key(login), name, access, self.hasher.hash(password), now, now))
        return self.get(cursor.lastrowid)

    def _check_login_free(self, login: str, own_id: Optional[int]) -> None:
        row = self.conn.execute("SELECT id FROM users WHERE login_key = ?",
                                (login_key(login),)).fetchone()
        if row is not None and row["id"] != own_id:
            raise RequestError(f"The login name {login} is already in use.")

    def _set_password(self, user_id: int, password: str) -> None:
        self.conn.execute("UPDATE users SET password_hash = ?, updated_at = ? WHERE id = ?",
                          (self.hasher.hash(password), self._now(), user_id))

    def _now(self) -> str:
        return timestamp(self.clock())
