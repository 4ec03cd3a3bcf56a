"""The desktop shell after sign-in, its sections and menus, and the vault entries a signed-in
session keeps."""

import re

VAULT_ITEM = "com.nembra.kolvane.secure_vault.v1"
VAULT_ACCESS_TOKEN = "com.nembra.kolvane.auth.access_token"
VAULT_ACCOUNT_NAME = "com.nembra.kolvane.auth.account_name"
VAULT_SESSION_KEYS = (
    VAULT_ACCESS_TOKEN,
    "com.nembra.kolvane.auth.hash",
    VAULT_ACCOUNT_NAME,
    "com.nembra.kolvane.device.id",
    "com.nembra.kolvane.device.username",
    "com.nembra.kolvane.device.password",
)
VAULT_DATABASE_KEY = "com.nembra.kolvane.database.key"
REGISTERED = "Softphone registration, Registered"


def account_menu(app, user=None, timeout=45):
    name = "Account menu for " + user.name if user else re.compile("^Account menu for ")
    return app.find("push button", name, timeout=timeout)


def wait_for_shell(app, user=None, timeout=45):
    """The sign-in form has gone and the shell's account menu is on show."""
    app.wait_gone("push button", "Log In", timeout=timeout)
    return account_menu(app, user, timeout)


def open_section(app, label):
    """A section of the sidebar's PHONE group, or an item of its settings menu (Settings,
    Feature Codes)."""
    if label in ("Home", "Contacts", "Voicemail"):
        app.find("push button", label).press()
        return
    app.find("push button", "Settings").press()
    app.find("push button", label, within_role="dialog").press()


def sign_out(app, user):
    account_menu(app, user).press()
    app.find("push button", "Sign out", within_role="dialog").press()
