"""The third-party notices shipped as `_internal/notices.txt`."""

from .runtime import Component

NOTICES = "notices.txt"


def render_notices(components: list[Component]) -> str:
    lines = [
        "TALVEK POS - third-party notices",
        "",
        "This package includes the following third-party software. Each component",
        "remains under its own licence, named below; the full licence texts are",
        "published by the projects that make them.",
        "",
    ]
    for component in components:
        lines += [f"* {component.name}", f"  Licence: {component.licence}",
                  f"  Files: {component.files}", ""]
    if not components:
        lines += ["This package includes no third-party software.", ""]
    return "\n".join(lines)
