"""A database file that was overwritten: the next start moves it aside, starts a new one and
reaches the sign-in screen saying so; the keyring's vault keeps its database key, and signing in
again works."""

from scenarios import shell, start_repairs


def run(s):
    service, before = start_repairs.sign_in_and_stop(s)
    with open(start_repairs.database_path(s), "wb") as database:
        database.write(b"not a database " * 512)

    start_repairs.expect_repaired_start(s, service, "^Your local data could not be opened")
    s.expect(start_repairs.vault(s).get(shell.VAULT_DATABASE_KEY) ==
             before.get(shell.VAULT_DATABASE_KEY), "the vault keeps its database key")
