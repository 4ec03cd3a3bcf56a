"""Links and instances: a second `Nembra tel:+15551234567` hands the link to the running copy
and ends; the running copy fronts its hidden window, holds the number through sign-in and dials
it once the phone has registered. Signed in, a link to a colleague's extension fronts the window
and dials at once; the colleague's sip-phone answers, and End call hangs up."""

import re

from harness.far_end import SipPhone

from scenarios import shell, sign_in

NUMBER = "+15551234567"
UNREACHABLE = "The number or address could not be reached. Check it and try again."


def window(s):
    return s.app.root.children()[0]


def run(s):
    service, first = sign_in.first_start(s)
    alice = service.users["alice"]
    app = s.app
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
    shell.wait_for_shell(app, alice)
    # Once the phone has registered, the held link is dialled: the banner goes and the call
    # is in the call log (the test SIP server knows no such number, so it ends at once).
    app.wait_gone("alert", re.compile(re.escape(NUMBER)), timeout=30)
    app.find("push button", "Call " + NUMBER, timeout=30)
    s.expect(app.has("alert", UNREACHABLE), "the failed call says why")
    s.step("link dialled once registered")

    # Signed in: a link to a colleague's extension fronts the window and dials at once; the
    # far end answers.
    bob = service.users["bob"]
    far_end = SipPhone(s, bob, ["--answer"])
    far_end.wait_for("registered")
    app.find("push button", "Close").press()
    s.wait(lambda: not window(s).showing, 15, "the window to hide")
    s.expect(s.launch("tel:" + bob.extension).wait_exit(30) == 0,
             "the second copy hands over and ends with status 0")
    s.wait(lambda: window(s).showing, 15, "the window to come to the front")
    far_end.wait_for("confirmed", timeout=30)
    end_call = app.find("push button", "End call", timeout=15)
    s.step("far end answered")

    end_call.press()
    far_end.wait_for("ended", timeout=15)
    app.wait_gone("push button", "End call")
    app.find("push button", "Call " + bob.name, timeout=15)
    s.step("call ended and logged")
