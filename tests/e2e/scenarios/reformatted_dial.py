"""A number typed with a blank or a dash: the dialer's field shows it without them, the call
goes to that number, and the field is empty once the call has started. Once in the page
header's dial search (sent with Enter), once in the dial pad's field, whose first digit comes
from the pad's own key at the cursor, called with the pad's call button."""

from harness import accessibility

from scenarios import calls, shell

FIELD = "Dial a name or number"


def dial_fields(app):
    """The page header's dial search and the dial pad's field, top to bottom."""
    fields = sorted(app.items("text", FIELD), key=lambda item: item.center()[1])
    return fields[0], fields[-1]


def wait_for_text(s, field, text, what):
    s.wait(lambda: field.text() == text, 10, f"{what} to read {text!r} (it reads {field.text()!r})")


def hang_up(s, app, phone):
    app.find("push button", "End call", timeout=15).press()
    phone.process.wait(20)
    app.wait_gone("push button", "End call", timeout=15)


def run(s):
    service, _ = calls.sign_in_registered(s)
    app = s.app
    bob = service.users["bob"]
    typed = bob.extension[:3] + " " + bob.extension[3:]
    shell.open_section(app, "Home")
    header, _ = dial_fields(app)

    # The header's search, sent with Enter.
    phone = calls.far_end(s, bob, "--answer")
    header.type_text(typed)
    wait_for_text(s, header, bob.extension, "the header's dial search")
    s.step("typed with a blank")
    accessibility.press_keys("Return")
    confirmed = phone.wait_for("confirmed", timeout=20)
    s.expect(confirmed, f"Bob's phone answered the call to {bob.extension}")
    wait_for_text(s, header, "", "the header's dial search once the call started")
    s.step("called from the header")
    hang_up(s, app, phone)

    # The dial pad's field: typed without its first digit and with a dash, the cursor moved to
    # the start, the first digit given on the pad, called with the pad's call key.
    phone = calls.far_end(s, bob, "--answer")
    _, pad_field = dial_fields(app)
    first, rest = bob.extension[0], bob.extension[1:]
    pad_field.type_text(rest[:-1] + "-" + rest[-1])
    wait_for_text(s, pad_field, rest, "the dial pad's field")
    accessibility.press_keys("Escape")
    accessibility.press_keys("Home")
    app.find("push button", lambda name: name.split(" ")[0] == first).press()
    wait_for_text(s, pad_field, bob.extension, "the dial pad's field after the pad's key")
    s.step("typed with a dash and completed on the pad")
    app.find("push button", "Call " + bob.extension).press()
    phone.wait_for("confirmed", timeout=20)
    hang_up(s, app, phone)
    _, pad_field = dial_fields(app)
    wait_for_text(s, pad_field, "", "the dial pad's field after the call")
    s.step("called from the pad")
    rows = calls.call_log_rows(app)
    s.expect(rows and rows[0].name == "Call " + bob.name,
             f"the call log's first row calls Bob: {[row.name for row in rows[:2]]}")
