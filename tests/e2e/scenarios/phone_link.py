"""Links and instances: a second `Nembra tel:+15551234567` hands the link to the running copy
and ends; the running copy fronts its hidden window and holds the number until it can dial."""

import re

from scenarios import shell, sign_in

NUMBER = "+15551234567"


def window(s):
    return s.app.root.children()[0]


def run(s):
    service = s.start_service()
    alice = service.users["alice"]
    first = s.start_program()
    app = s.app
    sign_in.wait_for_form(app)
    s.step("first copy shows the sign-in screen")

    # Closing the window hides it; the copy keeps running.
    app.find("push button", "Close").press()
    s.wait(lambda: not window(s).showing, 15, "the window to hide")
    s.expect(first.running(), "closing the window leaves the program running")
    s.step("window closed to the background")

    second = s.launch("tel:" + NUMBER)
    s.expect(second.wait_exit(30) == 0, "the second copy hands over and ends with status 0")
    s.wait(lambda: window(s).showing, 15, "the first copy's window to come to the front")
    banner = app.find("alert", re.compile(re.escape(NUMBER) + " — Sign in to call"))
    s.step("link held until sign-in")

    sign_in.fill(app, alice.username, alice.password, service.account)
    sign_in.submit(app)
    shell.wait_for_shell(app)
    app.find("alert", f"{NUMBER} — Waiting for the phone to connect…")
    s.expect(app.has("push button", "Cancel"), "the waiting link can be cancelled")
    s.step("signed in with the link waiting for the phone")
    del banner
