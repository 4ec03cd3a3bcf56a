"""The sign-in screen as a user meets it: its fields by their labels, the "Log In" button and
the failure text."""

FAILED_SIGN_IN = "Invalid username, password, or account name."


def password_field(app):
    # Qt 6.4 gives a field in password mode no accessible name, so a screen reader meets it
    # by its role; the form has one.
    return app.find("password text", None)


def wait_for_form(app, timeout=45):
    app.find("text", "Username", timeout=timeout)
    app.find("push button", "Log In")


def fill(app, username, password, account):
    app.find("text", "Username").type_text(username)
    password_field(app).type_text(password)
    app.find("text", "Account Name").type_text(account)


def submit(app):
    app.find("push button", "Log In").press()


def first_start(s, *service_arguments):
    """Starts the local service (with `service_arguments`) and the program, up to its sign-in
    form; returns the service and the program."""
    service = s.start_service(*service_arguments)
    program = s.start_program()
    wait_for_form(s.app)
    return service, program


def sign_in_remembered(s, app, user, account):
    """Fills the form with "Remember me" checked and submits it."""
    fill(app, user.username, user.password, account)
    remember = app.find("check box", "Remember me")
    if not remember.checked:
        remember.press()
    s.wait(lambda: remember.checked, 5, "Remember me to be checked")
    submit(app)
