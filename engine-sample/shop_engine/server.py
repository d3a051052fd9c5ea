"""The request loop on the engine's standard input and output."""

import traceback
from typing import BinaryIO, Optional

from .engine import INTERNAL_FAILURE, Engine
from .errors import RequestError
from .protocol import decode_request, encode_response, failure, read_lines


def respond(engine: Engine, line: Optional[bytes]) -> bytes:
    """The response line for one request line."""
    try:
        response = engine.handle(*decode_request(line))
    except RequestError as refusal:
        response = failure(refusal.message)
    except Exception:
        traceback.print_exc(file=engine.log)
        response = failure(INTERNAL_FAILURE)
    try:
        return encode_response(response)
    except (TypeError, ValueError) as cause:
        print(f"response could not be encoded: {cause}", file=engine.log)
        return encode_response(failure(INTERNAL_FAILURE))


def _write_all(writer: BinaryIO, data: bytes) -> None:
    # An unbuffered standard output is a raw stream whose write may be partial.
    view = memoryview(data)
    while view:
        view = view[writer.write(view):]
    writer.flush()


def serve(engine: Engine, reader: BinaryIO, writer: BinaryIO) -> None:
    """Answers each request line with one response line until the input ends or
    the reader of the responses has gone."""
    for line in read_lines(reader):
        try:
            _write_all(writer, respond(engine, line))
        except BrokenPipeError:
            return
