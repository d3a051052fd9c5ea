"""Receipt drafts: unfinished receipts the interface keeps across restarts. The
content is the interface's own JSON, stored as it is sent."""

import json
import uuid

from . import fields
from .clock import timestamp
from .errors import RequestError
from .routing import Call, Route

MAX_CONTENT_BYTES = 1 << 20
MAX_DRAFTS = 200


def _id(value) -> str:
    return fields.clean_text(value, "Draft id", 100)


def draft_save(call: Call) -> dict:
    """Creates a draft, or replaces the one with the given `id`."""
    body = call.members
    draft_id = _id(body["id"]) if body.get("id") is not None else str(uuid.uuid4())
    label = fields.text(body, "label", "Draft label", 80, required=False)
    content = json.dumps(body.get("content"), ensure_ascii=True, allow_nan=False,
                         separators=(",", ":"))
    if len(content) > MAX_CONTENT_BYTES:
        raise RequestError("This receipt draft is too large to save.")
    exists = call.conn.execute("SELECT 1 FROM drafts WHERE id = ?", (draft_id,)).fetchone()
    if not exists and call.conn.execute("SELECT COUNT(*) FROM drafts").fetchone()[0] >= MAX_DRAFTS:
        raise RequestError(f"There are already {MAX_DRAFTS} saved receipts. "
                           "Complete or discard some first.")
    updated_at = timestamp(call.clock())
    call.conn.execute(
        """INSERT INTO drafts (id, label, content, user_id, updated_at) VALUES (?, ?, ?, ?, ?)
           ON CONFLICT (id) DO UPDATE SET label = excluded.label, content = excluded.content,
                                          user_id = excluded.user_id,
                                          updated_at = excluded.updated_at""",
        (draft_id, label, content, call.user.id, updated_at))
    return {"draft": {"id": draft_id, "label": label, "updated_at": updated_at}}


def drafts_list(call: Call) -> dict:
    rows = call.conn.execute(
        """SELECT drafts.id, label, content, drafts.updated_at, display_name
           FROM drafts LEFT JOIN users ON users.id = drafts.user_id
           ORDER BY drafts.updated_at DESC, drafts.id""")
    return {"drafts": [{"id": r["id"], "label": r["label"], "content": json.loads(r["content"]),
                        "updated_at": r["updated_at"], "updated_by": r["display_name"] or ""}
                       for r in rows]}


def draft_discard(call: Call) -> dict:
    draft_id = _id(call.members.get("id"))
    removed = call.conn.execute("DELETE FROM drafts WHERE id = ?", (draft_id,)).rowcount
    return {"id": draft_id, "discarded": bool(removed)}


ROUTES = {
    "draft-save": Route(draft_save),
    "drafts-list": Route(drafts_list),
    "draft-discard": Route(draft_discard),
}
