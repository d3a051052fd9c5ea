"""Local time as the shop sees it: timestamps with their offset and business days."""

from datetime import datetime
from typing import Callable

Clock = Callable[[], datetime]


def system_clock() -> datetime:
    return datetime.now().astimezone()


def timestamp(moment: datetime) -> str:
    return moment.isoformat(timespec="seconds")


def business_day(moment: datetime) -> str:
    return moment.date().isoformat()
