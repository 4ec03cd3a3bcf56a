#!/usr/bin/python3
"""The whole program's figures, measured as a person would meet them: the real build/bin/Nembra
under Xvfb against local-service, driven through its accessibility tree, with sip-phone far ends.

    bench/app/app_bench.py [--build-dir build] [--calls 50] [--directory-users 5000]

Prints one figure a line: process start to the sign-in form; resident memory signed in and idle
after 60 s; the share of one core during a 30 s call; answer to the far end's first decoded
audio; resident memory after the calls in one process and its growth per call; resident memory
with a large company directory on show. Needs Debian's /usr/bin/python3 (pyatspi)."""

import argparse
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))

from harness.far_end import SipPhone  # noqa: E402
from harness.local_service import LocalService  # noqa: E402
from harness.processes import wait_until  # noqa: E402
from harness.scenario import Scenario  # noqa: E402
from scenarios import shell, sign_in  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")
CALL_LOG_PAGE = 10  # rows the home screen's call log shows at first


def resident_mb(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return float("nan")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def figure(text):
    print(text, flush=True)


def start(name, build_dir, directory_users=0):
    s = Scenario(name, build_dir)
    arguments = ["--directory-users", str(directory_users)] if directory_users else []
    s.service = LocalService(s.desktop, s.build_dir, arguments=arguments)
    s.service.install_deployment(s.desktop.env["XDG_CONFIG_HOME"])
    return s


def sign_in_as_alice(s):
    started = time.monotonic()
    program = s.start_program()
    sign_in.wait_for_form(s.app)
    shown = time.monotonic() - started
    alice = s.service.users["alice"]
    sign_in.fill(s.app, alice.username, alice.password, s.service.account)
    sign_in.submit(s.app)
    shell.wait_for_shell(s.app, alice)
    return program, shown


def ring_and_answer(s, caller, callee, seconds):
    """A call from `caller` that the program answers; returns the far end, the moment of the
    answer and when the far end started."""
    launched = time.monotonic()
    far_end = SipPhone(s, caller, ["--call", callee.extension, "--hangup-after", str(seconds)])
    answer = s.app.find("push button", "Answer", timeout=30)
    answered = time.monotonic()
    answer.press()
    far_end.wait_for("confirmed", timeout=30)
    return far_end, answered, launched


def first_audio_after(far_end, answered, launched):
    """When the far end decoded its first audio from the program, counted from the answer."""
    def decoded():
        for event in far_end.events("media"):
            if event.get("first_audio"):
                return event
        return None
    event = wait_until(decoded, 30, "the far end to decode the program's audio")
    return launched + event["elapsed_ms"] / 1000.0 - answered


def calls_part(args):
    s = start("app-bench", args.build_dir)
    try:
        program, shown = sign_in_as_alice(s)
        figure(f"process start to the sign-in form: {shown * 1000:.0f} ms (goal: first frame "
               "within 1000 ms; build/bin/startup-bench times the frame itself)")
        time.sleep(60)
        figure(f"resident memory signed in, idle 60 s: {resident_mb(program.process.pid):.1f} MB "
               "(goal 80 MB)")

        alice, bob = s.service.users["alice"], s.service.users["bob"]
        far_end, answered, launched = ring_and_answer(s, bob, alice, 32)
        figure(f"answer to the far end's first decoded audio: "
               f"{first_audio_after(far_end, answered, launched) * 1000:.0f} ms (goal 300 ms)")
        time.sleep(1)
        before = cpu_seconds(program.process.pid)
        time.sleep(30)
        used = cpu_seconds(program.process.pid) - before
        figure(f"one core's share during a 30 s call: {used / 30 * 100:.1f} % (goal 5 %)")
        far_end.wait_for("ended", timeout=30)

        first = None
        page_full = None
        for index in range(args.calls):
            far_end, _, _ = ring_and_answer(s, bob, alice, 1)
            far_end.wait_for("ended", timeout=30)
            wait_until(lambda: not s.app.has("push button", "End call"), 30, "the call to end")
            if index == 0:
                first = resident_mb(program.process.pid)
            if index == CALL_LOG_PAGE - 1:
                page_full = resident_mb(program.process.pid)
        last = resident_mb(program.process.pid)
        growth = (last - first) / max(args.calls - 1, 1)
        figure(f"resident memory after {args.calls} calls: {last:.1f} MB, "
               f"{growth:.3f} MB a call after the first (goal 0.1 MB a call)")
        if page_full is not None and args.calls > CALL_LOG_PAGE:
            # Until then every call adds a row to the home screen's call log page, which is
            # memory in use rather than a leak.
            steady = (last - page_full) / (args.calls - CALL_LOG_PAGE)
            figure(f"  of which after the call log's first page of {CALL_LOG_PAGE} rows is full: "
                   f"{steady:.3f} MB a call")
    finally:
        s.close()


def directory_part(args):
    s = start("app-bench-directory", args.build_dir, args.directory_users)
    try:
        program, _ = sign_in_as_alice(s)
        s.app.find("push button", "Contacts").press()
        s.app.find("push button", "All", timeout=60)
        time.sleep(10)
        figure(f"resident memory with {args.directory_users} company users on show: "
               f"{resident_mb(program.process.pid):.1f} MB (goal 120 MB)")
    finally:
        s.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", default=os.path.join(HERE, "..", "..", "build"))
    parser.add_argument("--calls", type=int, default=50)
    parser.add_argument("--directory-users", type=int, default=5000)
    # Each part runs in a process of its own: the accessibility client keeps to the first
    # desktop's bus.
    parser.add_argument("--part", choices=["calls", "directory"])
    args = parser.parse_args()
    if args.part == "calls":
        calls_part(args)
    elif args.part == "directory":
        directory_part(args)
    else:
        for part in ["calls"] + (["directory"] if args.directory_users else []):
            status = subprocess.call([sys.executable, os.path.abspath(__file__), "--part", part,
                                      "--build-dir", args.build_dir, "--calls", str(args.calls),
                                      "--directory-users", str(args.directory_users)])
            if status != 0:
                return status
    return 0


if __name__ == "__main__":
    sys.exit(main())
