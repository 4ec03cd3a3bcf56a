"""Sign out through the account menu: back to the sign-in screen with the remembered login
filled in, the vault's session entries gone (read over the Secret Service) while the database
key stays; a new start shows the sign-in screen, not a restored session. The account service is
slow to answer voicemail changes, and the sign-out comes while one is on its way."""

import time

from harness.secrets import vault_values

from scenarios import shell, sign_in

# Long enough for the sign-out to come first.
SLOW_CHANGE_MS = 6000


def vault(s):
    return vault_values(s.desktop.bus, shell.VAULT_ITEM) or {}


def expect_remembered_login(s, app, user, account):
    username = app.find("text", "Username")
    s.wait(lambda: username.text() == user.username, 10, "the remembered user name")
    s.expect(app.find("text", "Account Name").text() == account,
             "the remembered account name is filled in")
    s.expect(sign_in.password_field(app).text() == "", "the password is not kept")


def run(s):
    service, first = sign_in.first_start(s, "--slow-voicemail-changes", str(SLOW_CHANGE_MS))
    alice = service.users["alice"]
    app = s.app
    sign_in.sign_in_remembered(s, app, alice, service.account)
    shell.wait_for_shell(app, alice)
    s.wait(lambda: vault(s).get(shell.VAULT_ACCESS_TOKEN), 15, "the session in the vault")
    s.step("signed in with remember me")

    # A voicemail goes to Trash; the account service answers only after the sign-out.
    shell.open_section(app, "Voicemail")
    app.find("push button", "Delete voicemail", timeout=30).press()
    answered = time.monotonic() + SLOW_CHANGE_MS / 1000 + 1
    shell.account_menu(app, alice).press()
    app.find("push button", "Sign out", within_role="dialog")
    s.step("account menu open")
    app.find("push button", "Sign out", within_role="dialog").press()
    sign_in.wait_for_form(app)
    expect_remembered_login(s, app, alice, service.account)
    s.step("signed out to the sign-in screen")
    # The late answer of the voicemail change reaches nothing of the signed-in window.
    s.wait(lambda: time.monotonic() > answered, SLOW_CHANGE_MS / 1000 + 10,
           "the account service's late answer to the voicemail change")
    first.check_alive()

    values = vault(s)
    left = [key for key in shell.VAULT_SESSION_KEYS if values.get(key)]
    s.expect(not left, f"the vault's session entries are gone, but {left} remain")
    s.expect(values.get(shell.VAULT_DATABASE_KEY), "the database key stays in the vault")

    # A new start meets no session to restore.
    first.stop()
    s.start_program()
    app = s.app
    sign_in.wait_for_form(app)
    s.expect(not app.has("push button", shell.re.compile("^Account menu for ")),
             "no restored session after the new start")
    expect_remembered_login(s, app, alice, service.account)
    s.step("new start shows the sign-in screen")
