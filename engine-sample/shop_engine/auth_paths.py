"""The auth-* paths: sign-in state, set-up, sign-in and out, recovery, staff."""

from . import fields
from .accounts import NO_SUCH_ACCOUNT, User
from .errors import RequestError
from .routing import ADMIN, PUBLIC, Call, Route

MANAGE_STAFF = "Only administrators can manage staff."
MIGRATION_MESSAGE = (
    "This company's sign-in data was written by another version of TALVEK POS and cannot "
    "be checked here. Open the company with the version that created it.")


def auth_state(call: Call) -> dict:
    accounts = call.accounts
    migration = accounts.credential_migration_required()
    return {
        "authenticated": call.user is not None,
        "setup_required": accounts.company_name() is None,
        "credential_migration_required": migration,
        "login_message": MIGRATION_MESSAGE if migration else "",
        "company_name": accounts.company_name() or "",
        "login_accounts": [{"username": u.username, "name": u.display_name}
                           for u in accounts.sign_in_choices()],
        "user": call.user.public() if call.user else None,
    }


def _signed_in(call: Call, user: User) -> dict:
    return {"session": call.signed_in(user), "authenticated": True, "user": user.public()}


def _recovery(user: User, code: str) -> dict:
    return {"user": user.public(), "recovery_code": code, "recovery_username": user.username}


def auth_setup(call: Call) -> dict:
    body = call.members
    owner, code = call.accounts.set_up(body.get("company_name"), body.get("password"),
                                       body.get("confirm_password"))
    return {**_signed_in(call, owner), **_recovery(owner, code),
            "company_name": call.accounts.company_name()}


def auth_login(call: Call) -> dict:
    body = call.members
    return _signed_in(call, call.accounts.sign_in(body.get("username"), body.get("password")))


def auth_recover(call: Call) -> dict:
    body = call.members
    user, code = call.accounts.recover(body.get("recovery_code"), body.get("password"),
                                       body.get("confirm_password"))
    call.sessions.close_user(user.id)
    return {**_signed_in(call, user), **_recovery(user, code)}


def auth_logout(call: Call) -> dict:
    call.sessions.close(call.session)
    return {"authenticated": False}


def auth_authorize(call: Call) -> dict:
    action = fields.text(call.members, "action", "Action", 100)
    return {"allowed": True, "action": action}


def _confirmed(call: Call) -> dict:
    """The body, once the signed-in user's current password in it is checked."""
    body = call.members
    call.accounts.check_current_password(call.user, body.get("current_password"))
    return body


def _target(call: Call, body: dict) -> User:
    target = call.accounts.get(fields.record_id(body.get("id"), "Staff account"))
    if target is None:
        raise RequestError(NO_SUCH_ACCOUNT)
    return target


def auth_users(call: Call) -> dict:
    return {"users": [u.listed() for u in call.accounts.all()]}


def auth_add(call: Call) -> dict:
    body = _confirmed(call)
    user, code = call.accounts.add(body.get("display_name"), body.get("username"),
                                   body.get("role"), body.get("password"),
                                   body.get("confirm_password"))
    return _recovery(user, code)


def auth_update(call: Call) -> dict:
    body = _confirmed(call)
    target = _target(call, body)
    user = call.accounts.update(target, name=body.get("display_name"),
                                login=body.get("username"), access=body.get("role"),
                                enabled=body.get("enabled"))
    if not user.enabled:
        call.sessions.close_user(user.id)
    return {"user": user.public()}


def auth_reset(call: Call) -> dict:
    body = _confirmed(call)
    target = _target(call, body)
    user = call.accounts.change_password(target, body.get("password"), body.get("confirm_password"))
    call.sessions.close_user(user.id, keep=call.session)
    return {"user": user.public()}


def auth_change(call: Call) -> dict:
    """The signed-in user's own name, login name and/or password."""
    body = _confirmed(call)
    user = call.accounts.rename(call.user, name=body.get("display_name"),
                                login=body.get("username"))
    if body.get("password") is not None:
        user = call.accounts.change_password(user, body["password"], body.get("confirm_password"))
        call.sessions.close_user(user.id, keep=call.session)
    return {"user": user.public()}


def auth_recovery_code(call: Call) -> dict:
    _confirmed(call)
    return _recovery(call.user, call.accounts.issue_recovery_code(call.user))


ROUTES = {
    "auth-state": Route(auth_state, PUBLIC),
    "auth-setup": Route(auth_setup, PUBLIC),
    "auth-login": Route(auth_login, PUBLIC),
    "auth-recover": Route(auth_recover, PUBLIC),
    "auth-logout": Route(auth_logout),
    "auth-authorize": Route(auth_authorize),
    "auth-users": Route(auth_users, ADMIN, MANAGE_STAFF),
    "auth-add": Route(auth_add, ADMIN, MANAGE_STAFF),
    "auth-update": Route(auth_update, ADMIN, MANAGE_STAFF),
    "auth-reset": Route(auth_reset, ADMIN, MANAGE_STAFF),
    "auth-change": Route(auth_change),
    "auth-recovery-code": Route(auth_recovery_code),
}
