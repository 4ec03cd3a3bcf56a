"""Answer from the desktop notification: with the window closed to the background, a
colleague's call posts the incoming-call notification; its Answer button connects the call and
brings the window forward, where the call shows; End call hangs up at the far end."""

from harness.far_end import SipPhone

from scenarios import incoming_call, shell, sign_in

ANSWER = "nembra.incoming-call.answer"


def window(s):
    """The main window, shown or not."""
    return next(w for w in s.app.root.children() if w.name == "Nembra")


def run(s):
    service, _ = sign_in.first_start(s)
    alice, bob = service.users["alice"], service.users["bob"]
    app = s.app
    sign_in.fill(app, alice.username, alice.password, service.account)
    sign_in.submit(app)
    shell.wait_for_shell(app, alice)
    shell.open_section(app, "Settings")
    app.find("label", shell.REGISTERED, timeout=30)

    app.find("push button", "Close").press()
    s.wait(lambda: not window(s).showing, 15, "the window to hide")
    s.step("window closed to the background")

    caller = SipPhone(s, bob, ["--call", alice.extension, "--hangup-after", "30"])
    s.wait(lambda: [n for n in s.desktop.notifications.posted()
                    if n.get("category") == incoming_call.CATEGORY], 30,
           "the incoming-call notification")
    posted = [n for n in s.desktop.notifications.posted()
              if n.get("category") == incoming_call.CATEGORY][-1]
    s.expect(ANSWER in posted["actions"], f"the notification offers Answer: {posted}")
    s.desktop.notifications.invoke(posted["id"], ANSWER)

    caller.wait_for("confirmed", timeout=20)
    s.wait(lambda: window(s).showing, 15, "the window to come forward")
    end_call = app.find("push button", "End call", within=app.window("Nembra"), timeout=15)
    s.step("answered from the notification, window in front")
    end_call.press()
    caller.wait_for("ended", timeout=15)
