"""The one place that knows how build/bin/local-service is started and what it tells: every
server the program talks to, seeded with one account, and the test Kamailio, on loopback. Once
everything listens the service writes a ready file (JSON) naming the deployment settings, the
CA bundles, the servers and the test users."""

import json
import os
import shlex
import shutil
import socket
import ssl
import struct
import subprocess
import threading
import urllib.request
from dataclasses import dataclass

from .processes import Fatal, wait_until

KAMAILIO_PEER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support",
                             "kamailio", "kamailio_peer")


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
        # The machine's temporary folder, not the desktop's: the test Kamailio claims its port
        # there, so that runs at the same time (other scenarios, the interop tests) never take
        # the port of one whose server is down for a restart.
        self._env = dict(desktop.env, TMPDIR=os.environ.get("TMPDIR", "/tmp"))
        ready_file = os.path.join(self.dir, "ready.json")
        self._process = desktop.spawn(
            "local-service", [os.path.join(build_dir, "bin", "local-service"), "--dir", self.dir,
                              "--ready-file", ready_file, *arguments], env=self._env)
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
        self._kamailio_run_dir = description["kamailioRunDir"]
        self._held_ports = []
        self._tls = ssl.create_default_context(cafile=description["caBundle"])

    def printed_call_command(self):
        """The command line the service prints for calling the program from a headless phone,
        as ./scripts/run shows it to a new user (the line after "Call the program ..."),
        split into its arguments."""
        output = wait_until(lambda: self._printed_output(), 10, "local-service to print")
        lines = output.splitlines()
        for number, line in enumerate(lines):
            if line.startswith("Call the program") and number + 1 < len(lines):
                return shlex.split(lines[number + 1])
        raise Fatal("local-service printed no command that calls the program:\n" + output)

    def _printed_output(self):
        output = self._process.output()
        return output if "Stop with Ctrl+C." in output else None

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

    def stop_sip_server(self):
        """Stops the test Kamailio as a server that went away; its port and certificates stay
        for `start_sip_server`, which must follow within 30 s. Meanwhile its ports are held
        here (`PortHolder`), so that no other run on the machine starts a server on them."""
        self._kamailio_peer("down")
        with open(os.path.join(self._kamailio_run_dir, "peer.env")) as env:
            peer = dict(line.strip().partition("=")[::2] for line in env if "=" in line)
        port = int(peer["NEMBRA_KAMAILIO_WSS_URL"].rsplit(":", 1)[1])
        self._held_ports = [PortHolder(port), PortHolder(int(peer["NEMBRA_KAMAILIO_TCP_PORT"]))]

    def start_sip_server(self):
        """Starts the test Kamailio again on the same port, without its registrations."""
        self._release_ports()
        self._kamailio_peer("restart")

    def _release_ports(self):
        for held in self._held_ports:
            held.close()
        self._held_ports = []

    def _kamailio_peer(self, command):
        done = subprocess.run([KAMAILIO_PEER, command, self._kamailio_run_dir],
                              env=self._env, capture_output=True, text=True, timeout=30)
        if done.returncode != 0:
            raise Fatal(f"kamailio_peer {command} failed:\n{done.stdout}{done.stderr}")

    def stop(self):
        self._release_ports()
        self._process.stop(grace=20)


class PortHolder:
    """Listens on a loopback TCP port and resets every connection at once: to a client the
    server is gone, and to another run looking for a free port the port is taken (a socket
    bound without listening cannot take a port that the stopped server's connections still
    hold in TIME_WAIT)."""

    def __init__(self, port):
        self._socket = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._socket.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._socket.bind(("127.0.0.1", port))
        self._socket.listen(16)
        self._socket.settimeout(0.1)
        self._open = True
        self._thread = threading.Thread(target=self._reset_connections, daemon=True)
        self._thread.start()

    def _reset_connections(self):
        while self._open:
            try:
                connection, _ = self._socket.accept()
            except (socket.timeout, OSError):
                continue
            # Linger 0: closing sends a reset, not an orderly end.
            connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            connection.close()

    def close(self):
        self._open = False
        self._thread.join()
        self._socket.close()
