"""Every screen of the signed-in window in the light and the dark appearance, each found by
what a screen-reader user meets first on it: home, contacts with both sources, voicemail,
feature codes, settings, and the account and settings menus."""

from harness.accessibility import press_keys

from scenarios import shell, sign_in

# What each screen shows once it is ready, as (role, accessible name).
SCREENS = [
    ("Home", ("push button", "Calls per page")),
    ("Contacts", ("push button", "Company Directory")),
    ("Voicemail", ("push button", "Listened")),
    ("Feature Codes", ("label", "Call Center")),
    ("Settings", ("label", shell.REGISTERED)),
]


def visit_every_screen(s, appearance):
    app = s.app
    for section, (role, name) in SCREENS:
        shell.open_section(app, section)
        app.find(role, name, timeout=30)
        s.step(f"{section.lower()} {appearance}")
    shell.open_section(app, "Contacts")
    app.find("push button", "Cloud Contacts").press()
    app.find("text", "Search cloud contacts", timeout=30)
    s.step(f"cloud contacts {appearance}")
    app.find("push button", "Company Directory").press()
    shell.account_menu(app).press()
    app.find("push button", "Sign out", within_role="dialog")
    s.step(f"account menu {appearance}")
    press_keys("Escape")
    app.wait_gone("push button", "Sign out")


def run(s):
    service, _ = sign_in.first_start(s)
    alice = service.users["alice"]
    sign_in.fill(s.app, alice.username, alice.password, service.account)
    sign_in.submit(s.app)
    shell.wait_for_shell(s.app, alice)
    visit_every_screen(s, "light")

    shell.open_section(s.app, "Settings")
    s.app.find("push button", "Dark").press()
    visit_every_screen(s, "dark")
