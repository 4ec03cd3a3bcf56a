"""The one place that knows how build/bin/local-service is started and what it tells: the seeded
account service and the test Kamailio on loopback, with the deployment settings file the program
reads (DIR/nembra/deployment.json) and a CA bundle.

Today the service announces itself on its standard output ("Stop with Ctrl+C." once everything
listens) and prints the test sign-ins; where the SIP servers are comes from Kamailio's peer.env.
"""

import os
import re
import shutil
from dataclasses import dataclass

from .processes import Fatal, wait_until

READY_LINE = "Stop with Ctrl+C."
# The SIP passwords of the seeded users' devices, as the test Kamailio checks them
# (tests/support/kamailio/kamailio.cfg); the service does not print them.
SIP_PASSWORDS = {"alice": "alice-interop-pass", "bob": "bob-interop-pass",
                 "carol": "carol-interop-pass"}
# The seeded users' names in the company directory (tests/support/local_account.cpp).
DIRECTORY_NAMES = {"alice": "Alice Smith", "bob": "Bob Jones", "carol": "Carol White"}


@dataclass(frozen=True)
class LocalUser:
    username: str
    password: str
    extension: str
    sip_password: str
    name: str


class LocalService:
    def __init__(self, desktop, build_dir, start_timeout=60):
        self.dir = os.path.join(desktop.root, "local-service")
        os.makedirs(self.dir, exist_ok=True)
        self._process = desktop.spawn(
            "local-service", [os.path.join(build_dir, "bin", "local-service"), "--dir", self.dir])
        wait_until(self._ready, start_timeout, "local-service to listen")
        text = self._process.output()
        self.account = re.search(r'Sign in to account "([^"]+)"', text).group(1)
        self.users = {
            m.group(1): LocalUser(m.group(1), m.group(2), m.group(3),
                                  SIP_PASSWORDS.get(m.group(1), ""),
                                  DIRECTORY_NAMES.get(m.group(1), m.group(1)))
            for m in re.finditer(r"^\s+(\S+) / (\S+)\s+\(extension (\d+)\)", text, re.M)
        }
        peer = self._peer_env()
        self.sip_url = peer["NEMBRA_KAMAILIO_WSS_URL"]
        self.sip_domain = peer.get("NEMBRA_KAMAILIO_DOMAIN", "127.0.0.1")
        self.sip_ca_file = peer["NEMBRA_KAMAILIO_CA_FILE"]
        self.ca_bundle = os.path.join(self.dir, "ca-bundle.pem")

    def install_deployment(self, config_home):
        """Puts the deployment settings where the program looks first: the user's
        configuration folder."""
        target = os.path.join(config_home, "nembra")
        os.makedirs(target, exist_ok=True)
        shutil.copy(os.path.join(self.dir, "nembra", "deployment.json"), target)

    def _ready(self):
        if not self._process.running():
            raise Fatal("local-service ended:\n" + self._process.output())
        return READY_LINE in self._process.output()

    def _peer_env(self):
        values = {}
        with open(os.path.join(self.dir, "kamailio", "peer.env")) as env:
            for line in env:
                key, _, value = line.strip().partition("=")
                if key:
                    values[key] = value
        return values

    def stop(self):
        self._process.stop(grace=20)
