"""An incoming call from a colleague's sip-phone: the toast in the window, the panel window and
one desktop notification appear together; Answer on the toast connects the call (the far end
reports it confirmed; each end plays what the other's microphone says); digits sent
from the keypad arrive at the far end in order and show in the call's digits box; Hold and
Resume reach it; End call hangs up at the far end; the call log's first row names the caller as
the directory does."""

import re

from scenarios import calls, shell, sign_in

CATEGORY = "nembra.incoming-call"
PANEL = "Incoming call"
DIGITS = "15#"


def run(s):
    service, _ = sign_in.first_start(s)
    alice, bob = service.users["alice"], service.users["bob"]
    app = s.app
    sign_in.fill(app, alice.username, alice.password, service.account)
    sign_in.submit(app)
    shell.wait_for_shell(app, alice)
    shell.open_section(app, "Settings")
    app.find("label", shell.REGISTERED, timeout=30)
    main_window = app.window("Nembra")

    caller = calls.far_end(s, bob, "--call", alice.extension, "--hangup-after", "30",
                           listening=True)
    toast_answer = app.find("push button", "Answer", within=main_window, timeout=30)
    app.find("push button", "Decline", within=main_window)
    panel = app.window(PANEL, timeout=10)
    app.find("push button", "Answer", within=panel)
    s.wait(lambda: [n for n in s.desktop.notifications.posted()
                    if n.get("category") == CATEGORY], 10, "the incoming-call notification")
    posted = [n for n in s.desktop.notifications.posted() if n.get("category") == CATEGORY]
    s.expect(len(posted) == 1, f"one notification for the call, not {len(posted)}")
    s.expect(bob.name in posted[0]["body"], f"the notification names the caller: {posted[0]}")
    s.step("toast, panel and notification")

    toast_answer.press()
    caller.wait_for("confirmed", timeout=20)
    end_call = app.find("push button", "End call", timeout=15)
    s.wait(lambda: not any(w.name == PANEL and w.showing for w in app.root.children()), 10,
           "the panel to close once answered")
    s.step("answered on the toast")

    # Voice both ways: the far end plays the program's microphone, and the program plays the
    # far end's.
    calls.wait_for_voice(s, caller)
    s.step("voice both ways")

    # In the in-call workspace: digits from the keypad arrive at the far end in order, and the
    # call's digits box shows them; hold and resume reach the far end.
    shell.open_section(app, "Home")
    for digit in DIGITS:
        app.find("push button", "Send " + digit).press()
    s.wait(lambda: [e.get("digit") for e in caller.events("dtmf")] == list(DIGITS), 15,
           f"the far end to receive the digits {DIGITS}")
    # Named by the leg the user talks to: "Caller digits" on a call's primary leg.
    digits_box = app.find("text", re.compile("^(Call|Caller) digits$"))
    s.wait(lambda: digits_box.text() == DIGITS, 5, f"the call digits box to show {DIGITS}")
    app.find("push button", "Hold").press()
    caller.wait_for("held", timeout=15)
    resume = app.find("push button", "Resume")
    s.step("held")
    resume.press()
    caller.wait_for("resumed", timeout=15)
    end_call = app.find("push button", "End call")
    app.find("push button", "Hold")
    s.step("resumed")

    end_call.press()
    caller.wait_for("ended", timeout=15)
    app.wait_gone("push button", "End call")
    shell.open_section(app, "Home")
    app.find("push button", "Call " + bob.name, timeout=15)
    rows = app.items("push button", lambda name: name.startswith("Call "))
    s.expect(rows[0].name == "Call " + bob.name,
             f"the caller's row is the call log's first: {[row.name for row in rows]}")
    s.step("call ended and logged")
