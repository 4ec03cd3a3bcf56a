"""A session already signed in: the local service, the program and the shell of one of the
seeded users, for scenarios that start where sign-in ends."""

from scenarios import shell, sign_in


def start(s, username="alice"):
    """Starts the local service and the program, signs `username` in and waits for the shell;
    returns the service and the user."""
    service, _ = sign_in.first_start(s)
    user = service.users[username]
    sign_in.fill(s.app, user.username, user.password, service.account)
    sign_in.submit(s.app)
    shell.wait_for_shell(s.app, user)
    return service, user


def wait_registered(s, timeout=30):
    """Opens Settings and waits until its registration row says the phone is registered."""
    shell.open_section(s.app, "Settings")
    s.app.find("label", shell.REGISTERED, timeout=timeout)
