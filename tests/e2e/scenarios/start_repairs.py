"""What the damaged-keyring and damaged-database scenarios share: a signed-in period that
leaves a session and a remembered login behind, and the start after the damage, which must
reach the sign-in screen with a notice of what was reset instead of a start-up failure."""

import glob
import os
import re

from harness.secrets import vault_values

from scenarios import shell, sign_in

DATABASE_FILE = "nembra_kolvane.sqlite"
START_FAILED = "Nembra couldn’t start"


def database_path(s):
    return os.path.join(s.desktop.env["XDG_DATA_HOME"], "Nembra", DATABASE_FILE)


def vault(s):
    return vault_values(s.desktop.bus, shell.VAULT_ITEM) or {}


def sign_in_and_stop(s):
    """Signs Alice in with "Remember me", waits until the vault holds the session, and stops
    the program; returns the service and the vault's values as they were."""
    service, program = sign_in.first_start(s)
    alice = service.users["alice"]
    app = s.app
    sign_in.sign_in_remembered(s, app, alice, service.account)
    shell.wait_for_shell(app, alice)
    s.wait(lambda: vault(s).get(shell.VAULT_ACCESS_TOKEN), 15, "the session in the vault")
    s.step("signed in")
    before = vault(s)
    program.stop()
    s.expect(os.path.exists(database_path(s)), "the database file is on disk")
    return service, before


def expect_repaired_start(s, service, notice):
    """The next start reaches the sign-in screen with `notice` shown over it; the old database
    file is kept aside, and a new sign-in works."""
    s.start_program()
    app = s.app
    sign_in.wait_for_form(app)
    s.expect(not app.has("label", START_FAILED), "start-up did not fail")
    shown = app.find("alert", re.compile(notice))
    s.step("sign-in screen with the reset notice")
    aside = glob.glob(database_path(s) + ".unreadable-*")
    s.expect(aside, "the database that did not open is kept aside, not deleted")

    app.find("push button", "Dismiss").press()
    app.wait_gone("alert", shown.name)
    alice = service.users["alice"]
    sign_in.fill(app, alice.username, alice.password, service.account)
    sign_in.submit(app)
    shell.wait_for_shell(app, alice)
    s.wait(lambda: vault(s).get(shell.VAULT_ACCESS_TOKEN), 15, "the new session in the vault")
    s.step("signed in again")
