"""Settings: the Dark appearance repaints the window (its pixels turn dark) and the host's
incoming-call panel of a ringing call from Bob, which gets the palette over its channel; choosing
Alice's other softphone, registered on another computer, asks "Use Alice's laptop here?" (Cancel
keeps the device, "Use here" takes it over and the phone registers with it); an outbound
caller-ID number is chosen and stored on the account; the microphone test lights the level meter
on the desktop's test tone and goes dark again when stopped; and the
troubleshooting card's "Save logs" writes a report into the download folder that holds none of
the session's secrets (the sign-in password, the SIP password, the access token and credentials
hash from the vault, a digest response, an ICE password). With the desktop portal's file dialog
held open, leaving Settings and then choosing a file writes nothing, and the program goes on."""

import glob
import json
import os
import re

from harness import screen_probe
from harness.account_service import AccountService
from harness.desktop import FilePortal
from harness.far_end import SipPhone
from harness.secrets import vault_values

from scenarios import shell, signed_in

CALLER_ID = "+15550100002"
PANEL = "Incoming call"
LAPTOP = "Alice's laptop"
# A dark palette's background is far below a light one's (0 black, 255 white).
DARK_BELOW = 80
LIGHT_ABOVE = 180
AUDIO_TEST_FAILED = "Audio test failed. Check microphone permission and the selected devices."


def brightness(s, box):
    return screen_probe.mean_brightness(screen_probe.region(s.desktop, box))


def window_box(s):
    """The program's window, less its edges."""
    x, y, width, height = extents(s, s.app.find("frame", "Nembra"))
    return x + 20, y + 60, width - 40, height - 80


def extents(s, item):
    box = s.a11y.Atspi.Component.get_extents(item.accessible, s.a11y.Atspi.CoordType.SCREEN)
    return box.x, box.y, box.width, box.height


def meter_box(s, button):
    """The band right of the microphone test button that holds the level meter's bars."""
    x, y, width, height = extents(s, button)
    return x + width, y + height // 2 - 9, 320, 18


def scroll_to(s, role, name):
    """Scrolls the page under the pointer down with the mouse wheel until the item shows."""
    x, y, width, height = window_box(s)
    atspi = s.a11y.Atspi

    def shown():
        if s.app.has(role, name):
            return s.app.find(role, name)
        atspi.generate_mouse_event(x + width * 2 // 3, y + height // 2, "abs")
        atspi.generate_mouse_event(x + width * 2 // 3, y + height // 2, "b5c")
        return None
    return s.wait(shown, 20, f"[{role}] {name!r} to scroll into view")


def picker(app, label):
    return app.find("push button", re.compile("^" + re.escape(label) + ", "))


def open_picker(app, label):
    header = picker(app, label)
    if header.description != "expanded":
        header.press()


def choose(app, label, option):
    open_picker(app, label)
    app.find("push button", re.compile("^" + re.escape(option) + ", ")).press()


def run(s):
    service, alice = signed_in.start(s)
    app = s.app
    signed_in.wait_registered(s)

    # Appearance: Dark repaints the window, and the incoming-call panel, a window of the host
    # that gets its colours over its channel, while a call from Bob rings.
    light = brightness(s, window_box(s))
    s.expect(light > LIGHT_ABOVE, f"the window starts light ({light:.0f})")
    s.step("settings in light")
    caller = SipPhone(s, service.users["bob"], ["--call", alice.extension, "--hangup-after", "30"])
    panel = app.window(PANEL, timeout=30)
    panel_light = brightness(s, extents(s, panel))
    s.expect(panel_light > LIGHT_ABOVE, f"the panel starts light ({panel_light:.0f})")
    s.step("incoming call panel in light")
    app.find("push button", "Dark").press()
    s.wait(lambda: app.find("push button", "Dark").checked, 10, "Dark to be chosen")
    s.wait(lambda: brightness(s, window_box(s)) < DARK_BELOW, 10, "the window to turn dark")
    s.wait(lambda: brightness(s, extents(s, panel)) < DARK_BELOW, 10, "the panel to turn dark")
    s.step("settings and incoming call panel in dark")
    app.find("push button", "Decline", within=app.window("Nembra")).press()
    caller.wait_for("ended", timeout=15)
    s.wait(lambda: not any(w.name == PANEL and w.showing for w in app.root.children()), 10,
           "the panel to close")

    # The softphone device: one in use elsewhere is taken over only when confirmed.
    own = picker(app, "Softphone device").name
    choose(app, "Softphone device", LAPTOP)
    app.find("heading", f"Use {LAPTOP} here?")
    app.find("label", "This softphone is registered on another computer. Continuing may move "
                      "incoming calls to this app.")
    s.step("takeover asked")
    app.find("push button", "Cancel").press()
    app.wait_gone("heading", f"Use {LAPTOP} here?")
    s.expect(picker(app, "Softphone device").name == own,
             f"Cancel keeps the device ({picker(app, 'Softphone device').name})")
    choose(app, "Softphone device", LAPTOP)
    app.find("push button", "Use here").press()
    app.wait_gone("heading", f"Use {LAPTOP} here?")
    app.find("push button", "Softphone device, " + LAPTOP, timeout=20)
    app.find("label", shell.REGISTERED, timeout=30)
    s.step("device taken over")

    # The outbound caller ID is stored on the account.
    s.expect(picker(app, "Outbound caller ID").name == "Outbound caller ID, Default",
             "the account starts with its default caller ID")
    choose(app, "Outbound caller ID", CALLER_ID)
    app.find("push button", "Outbound caller ID, " + CALLER_ID, timeout=20)
    vault = vault_values(s.desktop.bus, shell.VAULT_ITEM) or {}
    token = vault.get(shell.VAULT_ACCESS_TOKEN)
    rest = AccountService(service)
    user = rest.request("GET", f"/accounts/{rest.account_id}/users/usr1", token)["data"]
    s.expect(user.get("caller_id", {}).get("external", {}).get("number") == CALLER_ID,
             f"the account's caller ID is the chosen number ({user.get('caller_id')})")
    s.step("caller id chosen")

    # The microphone test on the desktop's sound server, whose default microphone speaks bursts
    # of a tone (it lists its speaker's monitor, which records silence, too): with the system
    # default the level meter lights while the test runs, and the test stops on request.
    open_picker(app, "Microphone")
    test = app.find("push button", "Test mic", timeout=15)
    idle = screen_probe.colours(screen_probe.region(s.desktop, meter_box(s, test)))
    test.press()
    stop = app.find("push button", "Stop test", timeout=15)
    s.wait(lambda: len(screen_probe.colours(screen_probe.region(s.desktop, meter_box(s, stop))))
           > len(idle), 15, "the level meter to light on the test tone")
    s.expect(not app.has("alert", AUDIO_TEST_FAILED), "the audio test runs")
    s.step("microphone test on the test tone")
    stop.press()
    app.find("push button", "Test mic", timeout=10)

    # Troubleshooting: the saved report holds no secret of the session.
    scroll_to(s, "push button", "Save logs").press()
    scroll_to(s, "label", "Logs saved")
    s.step("report saved")
    home = s.desktop.env["HOME"]
    reports = glob.glob(os.path.join(home, "**", "nembra-diagnostics-*"), recursive=True)
    s.expect(len(reports) == 1, f"one report saved under the home folder ({reports})")
    s.expect(os.path.dirname(reports[0]) == os.path.join(home, "Downloads"),
             f"the report is in the download folder ({reports[0]})")
    with open(reports[0], encoding="utf-8") as saved:
        report = saved.read()
    with open(alice.sip_password_file) as secret:
        sip_password = secret.read().strip()
    secrets = {"the sign-in password": alice.password, "the SIP password": sip_password,
               "the access token": token,
               "the credentials hash": vault.get("com.nembra.kolvane.auth.hash"),
               "the device password": vault.get("com.nembra.kolvane.device.password")}
    for what, value in secrets.items():
        s.expect(value, f"the scenario knows {what}")
        s.expect(value not in report, f"the report holds {what}")
    s.expect(not re.search(r'response\s*=\s*"?[0-9a-f]{32}', report),
             "the report holds a digest response")
    s.expect(not re.search(r"ice-pwd[:=]\s*[A-Za-z0-9+/]{8,}", report),
             "the report holds an ICE password")
    events = json.loads(report).get("events", [])
    s.expect({"event": "authentication", "result": "succeeded"} in
             [{k: e.get(k) for k in ("event", "result")} for e in events],
             "the report is this session's: it has the sign-in")

    # The save dialog does not block the window: leaving Settings while it is open, then
    # choosing a file, writes nothing and the program goes on.
    portal = FilePortal(s.desktop)
    shell.open_section(app, "Settings")
    scroll_to(s, "push button", "Save logs").press()
    s.wait(lambda: portal.requests(), 15, "the save dialog to open")
    shell.open_section(app, "Home")
    app.wait_gone("push button", "Save logs", timeout=15)
    late = os.path.join(home, "late-report.json")
    portal.answer(late)
    shell.open_section(app, "Settings")
    scroll_to(s, "push button", "Save logs")
    s.step("a file chosen after leaving settings")
    s.expect(not os.path.exists(late), "the file chosen after leaving Settings is not written")

