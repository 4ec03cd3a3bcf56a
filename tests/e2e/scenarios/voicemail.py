"""Voicemail: a new message opened from the list is marked listened (the page's unread count and
the sidebar's badge go down), plays through the program's player to its end (the play control
turns into "Pause voicemail" and back, the position text advances to the message's length),
then is moved to Trash and deleted forever through the permanent-delete dialog."""

import re

from scenarios import shell, signed_in

TIME = re.compile(r"^\d+:\d\d$")
# A new message, not the one the list shows first.
CALLER = "Pat Rivera"


def subtitle(unread, total):
    return f"{unread} unread · {total} messages"


def message_button(app, caller):
    return app.find("push button", re.compile("^" + re.escape(caller) + ", "))


def badge(app):
    """The count on the sidebar's Voicemail item (its accessible description)."""
    return app.find("push button", "Voicemail").description


def player_times(app):
    """The position and the length under the play control, as (position, length) texts."""
    times = [item.name for item in app.items("label", TIME)]
    return (times[0], times[1]) if len(times) >= 2 else None


def seconds(text):
    minutes, secs = text.split(":")
    return int(minutes) * 60 + int(secs)


def run(s):
    signed_in.start(s)
    app = s.app
    shell.open_section(app, "Voicemail")
    app.find("label", subtitle(2, 4), timeout=30)
    s.expect(badge(app) == "2", "the sidebar's badge counts two new messages")
    s.step("voicemail with two new messages")

    # Opening a new message marks it listened.
    # The list shows the newest message by itself, still new; a tap on another new one opens it.
    app.find("push button", "Call Bob Jones")
    message_button(app, CALLER).press()
    app.find("push button", "Call " + CALLER)
    app.find("label", subtitle(1, 4), timeout=20)
    s.wait(lambda: badge(app) == "1", 10, "the sidebar's badge to count one")
    app.find("push button", "Mark as new")
    s.step("new message opened and listened")

    # It plays through to its end.
    app.find("push button", "Play voicemail", timeout=30).press()
    app.find("push button", "Pause voicemail", timeout=10)
    length = s.wait(lambda: player_times(app), 10, "the player's times")[1]
    s.expect(seconds(length) >= 1, f"the message has a length ({length})")
    s.wait(lambda: seconds(player_times(app)[0]) >= 1, 10, "the position to advance")
    s.step("playing")
    app.find("push button", "Play voicemail", timeout=seconds(length) + 15)
    s.expect(player_times(app)[0] == length,
             f"the player ended at the message's end ({player_times(app)})")
    s.step("played to its end")

    # Into Trash, then deleted forever.
    # In Trash it still counts among the messages.
    app.find("push button", "Delete voicemail").press()
    s.wait(lambda: not app.has("push button", re.compile("^" + CALLER + ", ")), 10,
           "the message to leave the list")
    s.step("moved to trash")
    app.find("label", subtitle(1, 4))
    app.find("push button", "Trash").press()
    message_button(app, CALLER).press()
    app.find("push button", "Restore voicemail")
    app.find("push button", "Delete forever").press()
    app.find("heading", "Delete voicemail permanently?")
    app.find("label", "The voicemail from " + CALLER + " cannot be restored after deletion.")
    s.step("permanent delete dialog")
    app.find("push button", "Delete", within_role="dialog").press()
    app.wait_gone("heading", "Delete voicemail permanently?")
    s.wait(lambda: not app.has("push button", re.compile("^" + CALLER + ", ")), 20,
           "the message to leave Trash")
    app.find("label", subtitle(1, 3))
    s.step("deleted forever")
