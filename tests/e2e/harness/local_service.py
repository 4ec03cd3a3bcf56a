"""The one place that knows how build/bin/local-service is started and what it tells: every
server the program talks to, seeded with one account, and the test Kamailio, on loopback. Once
everything listens the service writes a ready file (JSON) naming the deployment settings, the
CA bundles, the servers and the test users."""

import json
import os
import shutil
import ssl
import urllib.request
from dataclasses import dataclass

from .processes import Fatal, wait_until


@dataclass(frozen=True)
class LocalUser:
    username: str
    password: str
    name: str
    extension: str
    sip_user: str
    sip_password_file: str


class LocalService:
    def __init__(self, desktop, build_dir, start_timeout=60, arguments=()):
        self.dir = os.path.join(desktop.root, "local-service")
        os.makedirs(self.dir, exist_ok=True)
        ready_file = os.path.join(self.dir, "ready.json")
        self._process = desktop.spawn(
            "local-service", [os.path.join(build_dir, "bin", "local-service"), "--dir", self.dir,
                              "--ready-file", ready_file, *arguments])
        wait_until(lambda: self._ready(ready_file), start_timeout, "local-service to listen")
        with open(ready_file) as ready:
            description = json.load(ready)
        self.account = description["account"]
        self.users = {
            user["username"]: LocalUser(user["username"], user["password"], user["name"],
                                        user["extension"], user["sipUser"],
                                        user["sipPasswordFile"])
            for user in description["users"]
        }
        self.deployment_settings = description["deploymentSettings"]
        self.sip_url = description["sipWebSocket"]
        self.sip_domain = description["sipDomain"]
        self.sip_ca_file = description["sipCa"]
        bridge = description["conferenceBridge"]
        # The conference bridge's phone user: no sign-in, no directory entry.
        self.bridge = LocalUser("bridge", "", "Conference bridge", "", bridge["sipUser"],
                                bridge["sipPasswordFile"])
        self.bridge_uri = bridge["uri"]
        self._conference = description["conference"]
        self._tls = ssl.create_default_context(cafile=description["caBundle"])

    def _ready(self, ready_file):
        if not self._process.running():
            raise Fatal("local-service ended:\n" + self._process.output())
        return os.path.exists(ready_file)

    def install_deployment(self, config_home):
        """Puts the deployment settings where the program looks first: the user's
        configuration folder."""
        target = os.path.join(config_home, "nembra")
        os.makedirs(target, exist_ok=True)
        shutil.copy(self.deployment_settings, target)

    def move_conference(self, state=None, participants=()):
        """Moves the newest three-way operation on as the bridge's SIP side tells the real
        backend: adds the participants and sets the state."""
        body = json.dumps({"state": state or "", "participants": list(participants)}).encode()
        request = urllib.request.Request(self._conference + "/local/three-way/operations/latest",
                                         data=body, method="POST",
                                         headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, context=self._tls, timeout=10) as answer:
            return json.load(answer)

    def stop(self):
        self._process.stop(grace=20)
