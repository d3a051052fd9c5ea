class ToolError(Exception):
    """A failure the tools report to the user as one clear sentence."""
