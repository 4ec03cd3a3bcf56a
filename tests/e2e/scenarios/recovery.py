"""Recovery: the SIP server goes away mid-session and comes back; the registration row of
Settings' support card shows the loss, and the phone registers again within the connection
supervisor's retry schedule. Then logind says the computer goes to sleep: the row reads
"Suspended" and the program lets go of its sleep inhibitor; on the wake it registers afresh and
takes the inhibitor again. Last, a colleague's call reaches the phone again."""

import datetime
import json
import os
import re
import time

from harness.logind import FakeLogind

from scenarios import calls, shell

ROW = "Softphone registration, "
# The supervisor's waits between failed reconnects, in seconds.
RETRY_DELAYS = (1, 2, 4, 8, 15, 30)
WAKE_RECOVERY_DELAY = 1
# How much later than its delay an attempt may start (the failed attempt's own time included),
# and what one registration takes on loopback once the server answers, at most.
ATTEMPT_SLACK = 1.5
REGISTRATION_SLACK = 5
ATTEMPT = re.compile(r"^Reconnect attempt (\d+)$")


def registration_row(app, phase, timeout=30):
    return app.find("label", ROW + phase if isinstance(phase, str) else phase, timeout=timeout)


def recovery_log(s):
    """The connection supervisor's lines of the program's troubleshooting log, as (time in
    seconds, message)."""
    path = os.path.join(s.desktop.env["XDG_DATA_HOME"], "Nembra", "diagnostics",
                        "troubleshooting", "events.jsonl")
    lines = []
    with open(path, errors="replace") as log:
        for line in log:
            try:
                entry = json.loads(line)
            except ValueError:
                continue
            if entry.get("operation") == "recovery":
                at = datetime.datetime.fromisoformat(entry["at"].replace("Z", "+00:00"))
                lines.append((at.timestamp(), entry["message"]))
    return lines


def attempts_since(s, since):
    """The reconnect attempts logged at or after the line `since`, as (time, number)."""
    lines = recovery_log(s)
    start = next(i for i, (_, message) in enumerate(lines) if message == since)
    return [(at, int(ATTEMPT.match(message)[1])) for at, message in lines[start:]
            if ATTEMPT.match(message)]


def expect_retry_schedule(s, attempts, first_delay_from):
    """Each attempt starts its delay after the one before (the first after `first_delay_from`),
    and no later than the slack allows."""
    previous = first_delay_from
    for at, number in attempts:
        delay = RETRY_DELAYS[min(number - 1, len(RETRY_DELAYS) - 1)]
        gap = at - previous
        s.expect(delay - 0.1 <= gap <= delay + ATTEMPT_SLACK,
                 f"reconnect attempt {number} came {gap:.2f} s after the one before, not "
                 f"{delay} s: {attempts}")
        previous = at


def registers_from(service, user):
    """The REGISTER requests of `user`'s phone that the running Kamailio answered with a
    challenge (the first step of every fresh registration)."""
    log = os.path.join(service.dir, "kamailio", "kamailio.log")
    with open(log, errors="replace") as text:
        lines = text.read().split("---- kamailio_peer: starting on port")[-1].splitlines()
    pattern = re.compile(r"REGISTER .* from sip:" + re.escape(user.extension) + "@.*challenged")
    return sum(1 for line in lines if pattern.search(line))


def run(s):
    logind = FakeLogind(s.desktop)
    service, alice = calls.sign_in_registered(s)
    app = s.app
    s.wait(lambda: logind.held_inhibitors() == 1, 15, "the program to hold a sleep inhibitor")
    s.step("registered")

    # The SIP server goes away: the row shows the loss at once, then the supervisor's retries.
    service.stop_sip_server()
    registration_row(app, re.compile("^" + ROW + "(Offline|Reconnecting)$"), timeout=15)
    s.step("registration lost")
    registration_row(app, "Reconnecting", timeout=15)
    lost = "Connection offline; registration=unregistered, transport=disconnected"
    # The server stays away until a retry has failed and the next one was made.
    s.wait(lambda: len(attempts_since(s, lost)) >= 2, 20, "a second reconnect attempt")
    service.start_sip_server()
    back_at = time.time()
    registration_row(app, "Registered", timeout=60)
    attempts = attempts_since(s, lost)
    lost_at = next(at for at, message in recovery_log(s) if message == lost)
    expect_retry_schedule(s, attempts, lost_at)
    last_at, last = attempts[-1]
    s.expect(last_at - back_at <= RETRY_DELAYS[last - 1] + ATTEMPT_SLACK,
             f"the attempt after the server came back was late: {attempts}, back at {back_at}")
    s.expect(registers_from(service, alice) >= 1, "the restarted server saw a fresh REGISTER")
    s.step("registered again")

    # Sleep and wake, as logind tells them.
    before_sleep = registers_from(service, alice)
    logind.prepare_for_sleep(True)
    registration_row(app, "Suspended", timeout=10)
    s.wait(lambda: logind.held_inhibitors() == 0, 10, "the program to let go of its inhibitor")
    s.step("asleep")
    logind.prepare_for_sleep(False)
    s.wait(lambda: registers_from(service, alice) > before_sleep, 15,
           "a fresh REGISTER after the wake")
    registration_row(app, "Registered", timeout=15)
    woke = "Wake detected; registration requires a fresh connection"
    woke_at = [at for at, message in recovery_log(s) if message == woke][-1]
    attempts = attempts_since(s, woke)
    s.expect(attempts and attempts[0][1] == 1 and
             WAKE_RECOVERY_DELAY - 0.1 <= attempts[0][0] - woke_at <= WAKE_RECOVERY_DELAY
             + ATTEMPT_SLACK, f"one reconnect {WAKE_RECOVERY_DELAY} s after the wake: {attempts}")
    s.wait(lambda: logind.held_inhibitors() == 1, 10, "the program to take its inhibitor again")
    s.step("registered after the wake")

    # The registrar reaches the phone: Bob's call rings in; Decline refuses it.
    bob_phone = calls.far_end(s, service.users["bob"], "--call", alice.extension)
    app.find("push button", "Decline", timeout=20).press()
    ended = bob_phone.wait_for("ended", timeout=20)
    s.expect(ended.get("status") == 603, f"the call is declined with 603: {ended}")
    shell.open_section(app, "Settings")
    registration_row(app, "Registered")
    s.step("a call reaches the phone again")
