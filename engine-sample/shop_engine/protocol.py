"""The JSON-lines exchange: reading request lines, decoding a request, encoding a
response."""

import json
from typing import Any, BinaryIO, Iterator, Optional

from .errors import RequestError

MAX_LINE_BYTES = 16 << 20
TOO_LARGE = "The request is too large."


def read_lines(reader: BinaryIO) -> Iterator[Optional[bytes]]:
    """Yields each line as bytes until the input ends; None stands for a line longer
    than MAX_LINE_BYTES, which is read to its end and dropped."""
    while line := reader.readline(MAX_LINE_BYTES + 1):
        if len(line) > MAX_LINE_BYTES:
            while not line.endswith(b"\n") and (line := reader.readline(MAX_LINE_BYTES)):
                pass
            yield None
        else:
            yield line


def _no_constant(name: str) -> Any:
    raise ValueError(f"{name} is not a JSON number")


def decode_request(line: Optional[bytes]) -> tuple[str, Any, str]:
    """(path, body, session) of one request line."""
    if line is None:
        raise RequestError(TOO_LARGE)
    try:
        request = json.loads(line.decode("utf-8"), parse_constant=_no_constant)
        # Escapes such as \ud800 decode to unpaired surrogates, which cannot be stored
        # or sent back as UTF-8.
        json.dumps(request, ensure_ascii=False).encode("utf-8")
    except UnicodeError:
        raise RequestError("The request is not valid UTF-8 text.") from None
    except ValueError:
        raise RequestError("The request is not valid JSON.") from None
    except RecursionError:
        raise RequestError("The request is nested too deeply.") from None
    if not isinstance(request, dict):
        raise RequestError("The request must be a JSON object.")
    path, session = request.get("path"), request.get("session")
    if not isinstance(path, str) or not path:
        raise RequestError("The request has no path.")
    if session is not None and not isinstance(session, str):
        raise RequestError("The request's session must be text.")
    return path, request.get("body"), session or ""


def success(result: Any) -> dict:
    return {"ok": True, "result": result}


def failure(error: str) -> dict:
    return {"ok": False, "error": error}


def encode_response(response: dict) -> bytes:
    text = json.dumps(response, ensure_ascii=False, allow_nan=False, sort_keys=True,
                      separators=(",", ":"))
    return text.encode("utf-8") + b"\n"
