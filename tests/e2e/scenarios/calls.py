"""What the call scenarios share: a signed-in, registered phone, the in-call workspace's
controls and the far ends' reports."""

from harness import accessibility
from harness.far_end import SipPhone

from scenarios import shell, sign_in


def sign_in_registered(s, user_name="alice"):
    """Starts the service and the program, signs in and waits until Settings reads the phone
    registered; returns the service and the signed-in user."""
    service, _ = sign_in.first_start(s)
    user = service.users[user_name]
    sign_in.fill(s.app, user.username, user.password, service.account)
    sign_in.submit(s.app)
    shell.wait_for_shell(s.app, user)
    shell.open_section(s.app, "Settings")
    s.app.find("label", shell.REGISTERED, timeout=30)
    return service, user


def dial(app, number):
    """Types `number` into the dialer of Home and sends it with Enter."""
    shell.open_section(app, "Home")
    field = app.find("text", "Dial a name or number")
    field.type_text(number)
    accessibility.press_keys("Return")


def far_end(s, user, *options):
    """A registered sip-phone of `user` running `options`."""
    phone = SipPhone(s, user, list(options))
    phone.wait_for("registered")
    return phone


def media_flowing(phone, call="call"):
    """Whether the far end's leg `call` both sends and receives audio packets and has decoded
    the program's audio."""
    media = [e for e in phone.events("media") if e.get("call") == call]
    counted = [e for e in media if "packets_received" in e]
    return (any(e.get("first_audio") for e in media) and counted
            and counted[-1]["packets_received"] > 0 and counted[-1]["packets_sent"] > 0)


def wait_for_media(s, phone, call="call", timeout=20):
    s.wait(lambda: media_flowing(phone, call), timeout,
           f"audio both ways on {phone.user.username}'s {call} leg")


def call_log_rows(app):
    return app.items("push button", lambda name: name.startswith("Call "))
