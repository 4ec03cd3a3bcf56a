"""Queue agent: Alice begins a queue session from the page header's pill, goes Ready, then
Away, is set Ready again from outside the program (another client of the queue platform, whose
event reaches the pill over the queue WebSocket), and ends the session. Each change shows in the
pill only once the queue server's event has confirmed it."""

import re

from harness.account_service import AccountService
from harness.secrets import vault_values

from scenarios import shell, signed_in

LIVE = "Live queue updates"
NO_SESSION = "--:--:--"
CLOCK = re.compile(r"^\d\d:\d\d:\d\d$")


def status_button(app, label):
    return app.find("push button", label)


def wait_selected(s, label, timeout=20):
    s.wait(lambda: status_button(s.app, label).checked, timeout, f"{label!r} to be chosen")


def elapsed(app):
    return app.find("label", "Queue session elapsed time").description


def run(s):
    service, alice = signed_in.start(s)
    app = s.app
    app.find("label", LIVE, timeout=30)
    begin = app.find("push button", "Begin session")
    s.expect(elapsed(app) == NO_SESSION, f"no session clock before a session ({elapsed(app)})")
    s.step("agent without a session")

    begin.press()
    wait_selected(s, "Ready")
    app.find("push button", "End session")
    app.find("label", LIVE)
    s.expect(not status_button(app, "Away").checked, "Away is not chosen")
    started = s.wait(lambda: CLOCK.match(elapsed(app)) and elapsed(app), 10, "a session clock")
    s.wait(lambda: elapsed(app) != started, 5, "the session clock to run")
    s.step("session begun ready")

    status_button(app, "Away").press()
    wait_selected(s, "Away")
    s.expect(not status_button(app, "Ready").checked, "Ready is no longer chosen")
    app.find("label", LIVE)
    s.step("away")

    # The queue platform's own event, not a click of the program, makes the agent ready.
    token = (vault_values(s.desktop.bus, shell.VAULT_ITEM) or {}).get(shell.VAULT_ACCESS_TOKEN)
    s.expect(token, "the vault holds the session's token")
    rest = AccountService(service)
    recipient = f"/accounts/{rest.account_id}/qubicle_recipients/usr1/status"
    rest.request("POST", recipient, token, {"status": "ready"})
    wait_selected(s, "Ready")
    s.step("made ready by the queue platform")

    app.find("push button", "End session").press()
    app.find("push button", "Begin session", timeout=20)
    s.wait(lambda: elapsed(app) == NO_SESSION, 10, "the session clock to stop")
    s.expect(not app.has("push button", "Away"), "no status commands without a session")
    s.step("session ended")
