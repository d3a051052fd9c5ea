"""The hardware job journal: one row per job id, so that a print or drawer job whose
answer was lost is never run twice."""

from .clock import timestamp
from .errors import RequestError
from .routing import Call, Route

CLAIMED, QUEUED, FAILED = "claimed", "queued", "failed"
MAX_DETAILS = 2000


def _job_id(body: dict) -> str:
    job_id = body.get("id")
    try:
        size = len(job_id.encode("utf-8")) if isinstance(job_id, str) else 0
    except UnicodeEncodeError:
        size = 0
    if not 1 <= size <= 100:
        raise RequestError("A hardware job id is text of 1 to 100 bytes.")
    return job_id


def _details(body: dict) -> str:
    details = body.get("details")
    # Failure texts come from devices and drivers; keep what fits rather than lose the record.
    if not isinstance(details, str):
        return ""
    return details[:MAX_DETAILS].encode("utf-8", "replace").decode("utf-8")


def hardware_begin(call: Call) -> dict:
    """Claims a new job id; a known id answers its recorded status instead."""
    body = call.members
    job_id = _job_id(body)
    kind = body.get("kind")
    if kind not in ("print", "drawer"):
        raise RequestError('A hardware job is of kind "print" or "drawer".')
    claimed = call.conn.execute(
        """INSERT INTO hardware_jobs (id, kind, status, details, user_id, started_at)
           VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (id) DO NOTHING""",
        (job_id, kind, CLAIMED, _details(body), call.user.id, timestamp(call.clock()))).rowcount
    if claimed:
        return {"claimed": True, "status": CLAIMED}
    row = call.conn.execute("SELECT status FROM hardware_jobs WHERE id = ?", (job_id,)).fetchone()
    return {"claimed": False, "status": row["status"]}


def hardware_finish(call: Call) -> dict:
    body = call.members
    job_id = _job_id(body)
    status = body.get("status")
    if status not in (QUEUED, FAILED):
        raise RequestError('A finished hardware job has the status "queued" or "failed".')
    finished = call.conn.execute(
        "UPDATE hardware_jobs SET status = ?, details = ?, finished_at = ? "
        "WHERE id = ? AND status = ?",
        (status, _details(body), timestamp(call.clock()), job_id, CLAIMED)).rowcount
    if not finished:
        known = call.conn.execute("SELECT 1 FROM hardware_jobs WHERE id = ?", (job_id,)).fetchone()
        raise RequestError("This hardware job is already finished." if known
                           else "There is no hardware job with this id.")
    return {"id": job_id, "status": status}


ROUTES = {
    "hardware-begin": Route(hardware_begin),
    "hardware-finish": Route(hardware_finish),
}
