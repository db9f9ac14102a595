#!/usr/bin/env python3
"""Date texts with the seconds that Python's own parsers give for them, one case per line,
fields separated by tabs.

  rfc1123 COUNT SEED         seconds, RFC 1123 text (GMT from email.utils.formatdate, or a US zone
                             name, read back by email.utils.parsedate_tz)
  iso8601 COUNT SEED         seconds, ISO 8601 text with an offset or Z (datetime.fromisoformat)
  local COUNT SEED ZONE      seconds, local ISO text, local RFC 1123 text without a zone, weekday
                             (0 Sunday), GMT text: the zone's wall time of the seconds by zoneinfo,
                             skipping wall times that a change of offset makes ambiguous or missing
"""
import email.utils
import random
import sys
from datetime import datetime, timedelta, timezone
from zoneinfo import ZoneInfo

# Hours east of UTC of the zone names email.utils understands.
US_ZONES = {"GMT": 0, "UTC": 0, "Z": 0, "AST": -4, "ADT": -3, "EST": -5, "EDT": -4, "CST": -6,
            "CDT": -5, "MST": -7, "MDT": -6, "PST": -8, "PDT": -7}
LAST = 32503680000  # 3000-01-01T00:00:00Z


def rfc_text(wall, zone):
    return wall.strftime("%a, %d %b %Y %H:%M:%S") + (" " + zone if zone else "")


def rfc1123(count, rng):
    for _ in range(count):
        seconds = rng.randrange(86400, LAST)
        if rng.random() < 0.5:
            text = email.utils.formatdate(seconds, usegmt=True)
        else:
            zone = rng.choice(sorted(US_ZONES))
            wall = datetime.fromtimestamp(seconds, timezone(timedelta(hours=US_ZONES[zone])))
            text = rfc_text(wall, zone)
        expected = email.utils.mktime_tz(email.utils.parsedate_tz(text))
        print(f"{expected}\t{text}")


def iso8601(count, rng):
    for _ in range(count):
        seconds = rng.randrange(86400, LAST)
        minutes = rng.randrange(-12 * 60, 14 * 60 + 1, 15)
        wall = datetime.fromtimestamp(seconds, timezone(timedelta(minutes=minutes)))
        text = wall.isoformat()
        if minutes == 0 and rng.random() < 0.5:
            text = text[:-6] + "Z"
        expected = int(datetime.fromisoformat(text).timestamp())
        print(f"{expected}\t{text}")


def local(count, rng, zone_name):
    zone = ZoneInfo(zone_name)
    printed = 0
    while printed < count:
        seconds = rng.randrange(86400, 4102444800)  # up to 2100
        wall = datetime.fromtimestamp(seconds, zone)
        naive = wall.replace(tzinfo=None)
        fold0 = naive.replace(tzinfo=zone, fold=0)
        fold1 = naive.replace(tzinfo=zone, fold=1)
        if fold0.utcoffset() != fold1.utcoffset():
            continue
        weekday = (wall.weekday() + 1) % 7
        print(f"{seconds}\t{naive.strftime('%Y-%m-%dT%H:%M:%S')}\t{rfc_text(naive, '')}\t{weekday}\t"
              f"{email.utils.formatdate(seconds, usegmt=True)}")
        printed += 1


def main():
    mode, count, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    rng = random.Random(seed)
    if mode == "rfc1123":
        rfc1123(count, rng)
    elif mode == "iso8601":
        iso8601(count, rng)
    elif mode == "local":
        local(count, rng, sys.argv[4])
    else:
        sys.exit(f"unknown mode {mode}")


if __name__ == "__main__":
    main()
