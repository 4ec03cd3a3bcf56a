"""The desktop shell after sign-in, and the vault entries a signed-in session keeps."""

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


def wait_for_shell(app, timeout=45):
    """The sign-in form has gone and the shell's sidebar is on show."""
    app.wait_gone("push button", "Log In", timeout=timeout)
