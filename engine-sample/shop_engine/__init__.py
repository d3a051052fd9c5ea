"""The sample shop engine: a SQLite shop served over JSON lines."""
