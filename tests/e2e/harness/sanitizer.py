"""Reports of AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer in the logs of a
scenario's processes (the sanitizer build writes them to stderr, which each log holds). A report
that points into this project's sources fails the scenario; one that stays within the system's
libraries is only shown (their leaks are listed in tests/support/lsan.supp)."""

import os
import re

SOURCE_ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))))

# ASan and LSan reports run from their ERROR line to their SUMMARY line; UBSan's is one line
# (with a stack after it when print_stacktrace is on, up to the next blank line).
_BLOCK = re.compile(r"^=+\d+=+ERROR: (?:Address|Leak)Sanitizer.*?^SUMMARY: [^\n]*$",
                    re.M | re.S)
_UNDEFINED = re.compile(r"^[^\n]*: runtime error: [^\n]*(?:\n +#\d+[^\n]*)*", re.M)


def reports(log_dir):
    """(log name, report text, whether it points into our sources) for every report found."""
    found = []
    for name in sorted(os.listdir(log_dir)):
        path = os.path.join(log_dir, name)
        if not os.path.isfile(path):
            continue
        with open(path, "rb") as log:
            text = log.read().decode("utf-8", "replace")
        for match in list(_BLOCK.finditer(text)) + list(_UNDEFINED.finditer(text)):
            report = match.group(0)
            found.append((name, report, _ours(report)))
    return found


# How deep into each stack a frame of ours still makes the report ours: deeper down, every
# stack reaches main() or the event loop, which are ours whatever went wrong.
_OWN_DEPTH = 6
_FRAME = re.compile(r"^ +#(\d+) ")
# A file of ours as the symbolizer names it: absolute, or relative to the build folder when the
# compiler cache rewrote the paths.
_OWN_FILE = re.compile(r"(?:^|[\s(])(?:%s/|(?:\.\./)+)(?:lib|ortane|host|tools|tests)/\S+:\d+"
                       % re.escape(SOURCE_ROOT))


def _ours(report):
    for line in report.splitlines():
        frame = _FRAME.match(line)
        if frame is None:
            # UBSan's first line names the place it found.
            if "runtime error:" in line and _OWN_FILE.search(line):
                return True
            continue
        if int(frame.group(1)) < _OWN_DEPTH and _OWN_FILE.search(line):
            return True
    return False
