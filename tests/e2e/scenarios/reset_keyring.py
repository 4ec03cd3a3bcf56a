"""A keyring whose vault item was deleted (a reset keyring, a cleaned-up login keychain): the
next start makes a new database key, sets the database that key cannot open aside, and reaches
the sign-in screen saying so; signing in again works."""

from harness.secrets import delete_vault

from scenarios import shell, start_repairs


def run(s):
    service, before = start_repairs.sign_in_and_stop(s)
    s.expect(delete_vault(s.desktop.bus, shell.VAULT_ITEM), "the vault item was deleted")

    start_repairs.expect_repaired_start(s, service, "^Your local data could not be opened")
    after = start_repairs.vault(s)
    s.expect(after.get(shell.VAULT_DATABASE_KEY) not in (None, "",
                                                        before.get(shell.VAULT_DATABASE_KEY)),
             "the vault holds a new database key")
