#!/usr/bin/env python3
"""Checks a profiler capture against the Chrome trace-event JSON format and prints a summary.

Usage: check_trace.py TRACE_FILE [--pid PID]

Exits 1 with a message on standard error when the file is not a well-formed trace: not JSON, not
an object with a "traceEvents" list, an event with missing or mistyped fields, another process id
than PID, or blocks of one thread that overlap without nesting. Otherwise prints one line per item:
  thread <tid> <name>            a thread-name entry
  X <thread name> <path>         a block; path = enclosing blocks' names and its own, joined by "/"
  i <thread name> <path>         an instant event; path as for blocks
  dropped <n>                    records the capture had to drop
Numbers are read as decimals so that nesting is checked exactly.
"""
import argparse
import decimal
import json
import sys


def fail(message):
    print(message, file=sys.stderr)
    sys.exit(1)


def require(event, key, kind):
    if key not in event or not isinstance(event[key], kind) or isinstance(event[key], bool):
        fail(f"event without a valid {key!r}: {event}")
    return event[key]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("trace")
    parser.add_argument("--pid", type=int)
    args = parser.parse_args()

    with open(args.trace, encoding="utf-8") as file:
        try:
            document = json.load(file, parse_float=decimal.Decimal)
        except ValueError as error:
            fail(f"not JSON: {error}")
    if not isinstance(document, dict) or not isinstance(document.get("traceEvents"), list):
        fail("not an object with a traceEvents list")

    number = (int, decimal.Decimal)
    names = {}
    timed = {}
    for event in document["traceEvents"]:
        if not isinstance(event, dict):
            fail(f"event is not an object: {event}")
        phase = require(event, "ph", str)
        pid = require(event, "pid", int)
        tid = require(event, "tid", int)
        if args.pid is not None and pid != args.pid:
            fail(f"pid {pid} is not the capturing process {args.pid}")
        name = require(event, "name", str)
        if phase == "M":
            if name != "thread_name" or not isinstance(event.get("args", {}).get("name"), str):
                fail(f"unexpected metadata: {event}")
            names[tid] = event["args"]["name"]
        elif phase == "X":
            ts = require(event, "ts", number)
            dur = require(event, "dur", number)
            if dur < 0:
                fail(f"negative duration: {event}")
            timed.setdefault(tid, []).append((decimal.Decimal(ts), decimal.Decimal(dur), "X", name))
        elif phase == "i":
            ts = require(event, "ts", number)
            if event.get("s") != "t":
                fail(f"instant event without thread scope: {event}")
            timed.setdefault(tid, []).append((decimal.Decimal(ts), decimal.Decimal(-1), "i", name))
        else:
            fail(f"unexpected phase {phase!r}")

    for tid, name in sorted(names.items()):
        print(f"thread {tid} {name}")
    for tid, events in timed.items():
        thread = names.get(tid, str(tid))
        # Outer blocks first at equal starts; an instant event after the blocks starting with it.
        events.sort(key=lambda e: (e[0], e[2] == "i", -e[1]))
        stack = []  # (end, path)
        for ts, dur, phase, name in events:
            while stack and stack[-1][0] <= ts and not (phase == "i" and stack[-1][0] == ts):
                stack.pop()
            parent = stack[-1][1] + "/" if stack else ""
            if phase == "X":
                end = ts + dur
                if stack and end > stack[-1][0]:
                    fail(f"block {name!r} of thread {thread} overlaps {stack[-1][1]!r} without nesting")
                stack.append((end, parent + name))
            print(f"{phase} {thread} {parent}{name}")

    other = document.get("otherData", {})
    print(f"dropped {other.get('droppedRecords', 0)}")


if __name__ == "__main__":
    main()
