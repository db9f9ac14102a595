"""Checks the console logging of qx_log_demo against the line format, stream split, per-tag
levels and the UTC clock of `date -u`.

    log_demo_test.py <path of qx_log_demo>
"""

import calendar
import itertools
import os
import re
import subprocess
import sys
import tempfile
import time

DEMO = sys.argv[1]
FAILURES = []

REPORT_KEYS = ["REPORT_TIME_STAMP", "REPORT_CLASS_NAME", "REPORT_FUNCTION_NAME",
               "REPORT_LINE_NUMBER", "REPORT_SEVERITY", "REPORT_TAGNAME"]
STAMP = r"\[(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d):(\d{3})\] "


def check(condition, what):
    if not condition:
        FAILURES.append(what)


def run(preferences, records, env=None):
    with tempfile.NamedTemporaryFile("w", suffix=".conf", delete=False) as file:
        file.write("".join(f"{key} = {value}\n" for key, value in preferences.items()))
        path = file.name
    try:
        arguments = [DEMO, path] + [word for record in records for word in record]
        result = subprocess.run(arguments, capture_output=True, text=True, timeout=60,
                                env=dict(os.environ, **(env or {})))
    finally:
        os.unlink(path)
    check(result.returncode == 0, f"demo exit status {result.returncode}: {result.stderr}")
    return result.stdout.splitlines(), result.stderr.splitlines()


def stream_split():
    records = [("Split", word, f"{word.lower()} text")
               for word in ("FATAL", "ERROR", "WARNING", "INFO", "DEBUG")]
    out, err = run({"TAG_GENERAL": "DEBUG"}, records)
    check(out == [" I/Split: info text", " D/Split: debug text"], f"standard output {out}")
    check(err == [" ::0: F/Split: fatal text", " E/Split: error text", " W/Split: warning text"],
          f"standard error {err}")


def expected_pattern(flags, severity, label, tag, message):
    stamp, class_name, function_name, line_number, show_severity, show_tag = flags
    fatal = severity == "FATAL"
    pattern = STAMP if stamp else ""
    if class_name or fatal:
        pattern += re.escape(" ::")
    if function_name:
        pattern += re.escape("::")
    if line_number or fatal:
        pattern += re.escape("0:")
    if show_severity:
        pattern += re.escape(label)
    if show_tag:
        pattern += re.escape(tag + ": ")
    return pattern + re.escape(message)


def every_report_combination():
    for flags in itertools.product([False, True], repeat=6):
        preferences = {"TAG_GENERAL": "debug"}
        for index, (key, on) in enumerate(zip(REPORT_KEYS, flags)):
            # Values are matched ignoring case: vary the spelling.
            preferences[key] = ("On", "ON", "on")[index % 3] if on else ("oFF", "OFF", "off")[index % 3]
        out, err = run(preferences, [("Combo", "FATAL", "fatal message"),
                                     ("Combo", "WARNING", "warning message"),
                                     ("Combo", "INFO", "info message")])
        name = "".join("1" if flag else "0" for flag in flags)
        cases = [(err[:1], "FATAL", " F/", "fatal message"),
                 (err[1:2], "WARNING", " W/", "warning message"),
                 (out[:1], "INFO", " I/", "info message")]
        check(len(err) == 2 and len(out) == 1, f"flags {name}: {out} {err}")
        for lines, severity, label, message in cases:
            pattern = expected_pattern(flags, severity, label, "Combo", message)
            check(len(lines) == 1 and re.fullmatch(pattern, lines[0]) is not None,
                  f"flags {name}: {lines} does not match {pattern}")


def per_tag_levels():
    preferences = {"TAG_GENERAL": "WARNING", "TAG_Loud": "debug", "TAG_Quiet": "OFF",
                   "TAG_Odd": "verbose", "tag_Other": "DEBUG"}
    records = [(tag, severity, f"{tag} {severity}")
               for tag in ("Loud", "Quiet", "Odd", "Other", "GENERAL")
               for severity in ("FATAL", "WARNING", "DEBUG")]
    out, err = run(preferences, records)
    printed = {line.split(": ")[-1] for line in out + err}
    expected = {"Loud FATAL", "Loud WARNING", "Loud DEBUG", "Other FATAL", "Other WARNING",
                "GENERAL FATAL", "GENERAL WARNING"}
    check(printed == expected, f"per-tag levels printed {sorted(printed)}")

    out, err = run({"TAG_Only": "INFO"}, [("Only", "INFO", "shown"), ("Else", "FATAL", "hidden")])
    check(out == [" I/Only: shown"] and err == [], f"without TAG_GENERAL: {out} {err}")


def utc_stamp():
    before = int(subprocess.run(["date", "-u", "+%s"], capture_output=True, text=True).stdout)
    out, err = run({"TAG_GENERAL": "INFO", "REPORT_TIME_STAMP": "ON"}, [("Clock", "INFO", "now")])
    after = int(subprocess.run(["date", "-u", "+%s"], capture_output=True, text=True).stdout)
    match = re.fullmatch(STAMP + re.escape(" I/Clock: now"), out[0]) if out else None
    check(match is not None, f"time-stamped line {out}")
    if match:
        stamp = calendar.timegm(time.strptime(match.group(1), "%Y-%m-%d %H:%M:%S"))
        check(before <= stamp <= after, f"stamp {match.group(1)} outside date -u {before}..{after}")
        shown = subprocess.run(["date", "-u", "-d", f"@{stamp}", "+%Y-%m-%d %H:%M:%S"],
                               capture_output=True, text=True).stdout.strip()
        check(shown == match.group(1), f"stamp {match.group(1)} against date -u {shown}")


def last_lines_reach_the_console():
    for env in ({}, {"QX_LOG_DEMO_NO_SHUTDOWN": "1"}):
        out, err = run({"TAG_GENERAL": "INFO"}, [("Many", "INFO", "line"), ("Many", "ERROR", "error")],
                       dict(env, QX_LOG_DEMO_REPEAT="2000"))
        check(out == [f" I/Many: line {n}" for n in range(2000)], f"{env}: {len(out)} lines of output")
        check(err == [f" E/Many: error {n}" for n in range(2000)], f"{env}: {len(err)} error lines")


for test in (stream_split, every_report_combination, per_tag_levels, utc_stamp, last_lines_reach_the_console):
    test()

for failure in FAILURES:
    print("FAIL:", failure)
print(f"{len(FAILURES)} failures")
sys.exit(1 if FAILURES else 0)
