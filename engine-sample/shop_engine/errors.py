"""The one exception type whose message reaches the user unchanged."""


class RequestError(Exception):
    """A refused request; the message is the response's `error` text."""

    @property
    def message(self) -> str:
        return str(self.args[0]) if self.args else "The request was refused."
