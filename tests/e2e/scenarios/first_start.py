"""First start: the sign-in screen, a wrong password's failure text, then the right password
reaches the desktop shell with a session in the keyring's vault; the device registers (the
registration row of Settings says so), the contacts screen lists the seeded company directory
and the voicemail screen the seeded messages."""

import re

from harness.secrets import vault_values

from scenarios import shell, sign_in


def run(s):
    service, _ = sign_in.first_start(s)
    alice = service.users["alice"]
    app = s.app
    s.expect(app.focused() is not None and app.focused().name == "Username",
             "the sign-in screen starts with the keyboard in the Username field")
    s.step("sign-in screen")

    sign_in.fill(app, alice.username, "not-" + alice.password, service.account)
    s.step("filled with a wrong password")
    sign_in.submit(app)
    app.find("alert", sign_in.FAILED_SIGN_IN)
    s.expect(app.has("text", "Username"), "the form stays after a failed sign-in")
    s.step("wrong password refused")

    sign_in.password_field(app).type_text(alice.password)
    sign_in.submit(app)
    shell.wait_for_shell(app, alice)
    s.expect(not app.has("alert", sign_in.FAILED_SIGN_IN), "the failure text is gone")
    s.step("signed in")

    vault = vault_values(s.desktop.bus, shell.VAULT_ITEM) or {}
    s.expect(vault.get(shell.VAULT_ACCESS_TOKEN), "the vault holds the session's token")
    s.expect(vault.get(shell.VAULT_ACCOUNT_NAME) == service.account,
             "the vault holds the account name signed in to")

    shell.open_section(app, "Settings")
    app.find("label", shell.REGISTERED, timeout=30)
    s.step("settings show the device registered")

    shell.open_section(app, "Contacts")
    for user in service.users.values():
        app.find("push button", "Call " + user.name)
    s.step("contacts list the company directory")

    shell.open_section(app, "Voicemail")
    for caller in ("Bob Jones", "Carol White"):
        app.find("push button", re.compile("^" + caller + ", "))
    s.step("voicemail lists the messages")
