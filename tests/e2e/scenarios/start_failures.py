"""Start-up failures as a screen reader meets them. A data folder where the database file is a
folder and the troubleshooting log cannot be written: the start-failure view names its title and
says in words where the database is and what to do, beside "Try again"; once the folder is
cleared, Try again reaches the sign-in form, and the troubleshooting card says "Storage: memory
only". A new start while the keyring answers nothing: the loading view names its title, the
"Waiting for secure storage" line and its busy indicator; once the keyring answers, the saved
session is restored."""

import os
import re

from scenarios import settings, shell, sign_in

FAILURE_TITLE = "Nembra couldn’t start"
DATABASE_FAILURE = re.compile(r"^Nembra could not open its local database in .+\. Check that this "
                              r"folder exists and that you may write to it, then try again\.$")
LOADING_TITLE = "Starting Nembra"
WAITING = re.compile(r"^Waiting for secure storage\. ")


def run(s):
    service = s.start_service()
    data = os.path.join(s.desktop.env["XDG_DATA_HOME"], "Nembra")
    database = os.path.join(data, "nembra_kolvane.sqlite")
    os.makedirs(database)
    os.makedirs(os.path.join(data, "diagnostics"))
    with open(os.path.join(data, "diagnostics", "troubleshooting"), "w") as blocker:
        blocker.write("not a folder\n")

    first = s.start_program()
    app = s.app
    app.find("label", FAILURE_TITLE, timeout=45)
    app.find("label", DATABASE_FAILURE)
    retry = app.find("push button", "Try again")
    s.step("the start failure says what is wrong")

    os.rmdir(database)
    retry.press()
    sign_in.wait_for_form(app)
    alice = service.users["alice"]
    sign_in.fill(app, alice.username, alice.password, service.account)
    sign_in.submit(app)
    shell.wait_for_shell(app, alice)
    shell.open_section(app, "Settings")
    settings.scroll_to(s, "label", "Storage: memory only")
    s.step("the troubleshooting card names its storage")

    first.stop()
    s.desktop.pause_keyring()
    try:
        s.start_program()
        app = s.app
        app.find("label", WAITING, timeout=30)
        app.find("label", LOADING_TITLE)
        busy = [item for item in app.items(None, LOADING_TITLE) if item.role != "label"]
        s.expect(busy, "the busy indicator of the loading view is named "
                 f"{LOADING_TITLE!r}: {[(i.role, i.name) for i in app.items()]}")
        s.step("waiting for secure storage")
    finally:
        s.desktop.resume_keyring()
    shell.wait_for_shell(app, alice)
    s.step("restored once the keyring answers")
