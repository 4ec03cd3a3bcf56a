"""A caller whose display name is markup: a phone unknown to the directory calls Alice with a
name that holds a picture from a local web server, bold type and a link. The incoming-call toast,
the call view and the call log show the name as it is, letter for letter, in what is drawn and in
the accessible names, and the program never asks the web server for anything."""

import socket
import threading

from harness.far_end import SipPhone

from scenarios import calls, shell


class CountingServer:
    """A TCP listener on loopback that counts the connections made to it."""

    def __init__(self):
        self._socket = socket.socket()
        self._socket.bind(("127.0.0.1", 0))
        self._socket.listen(16)
        self.port = self._socket.getsockname()[1]
        self.connections = 0
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                connection, _ = self._socket.accept()
            except OSError:
                return
            self.connections += 1
            connection.close()

    def close(self):
        self._socket.close()


def run(s):
    service, alice = calls.sign_in_registered(s)
    app = s.app
    main_window = app.window("Nembra")

    server = CountingServer()
    origin = f"http://127.0.0.1:{server.port}"
    name = (f"<img src='{origin}/p.png'><b>Eve</b> <i>of</i> "
            f"<a href='{origin}/l'>Accounts</a>")

    def nothing_fetched(where):
        s.expect(server.connections == 0,
                 f"{where}: the program fetched {server.connections} time(s) from the name's "
                 "web server")

    # The conference bridge's phone user is in no directory, so its own name is the caller's.
    caller = SipPhone(s, service.bridge, ["--call", alice.extension, "--display-name", name,
                                          "--hangup-after", "30"])
    answer = app.find("push button", "Answer", within=main_window, timeout=30)
    app.find("label", name, within=main_window)
    s.step("the toast shows the name as it is")
    nothing_fetched("the toast")

    answer.press()
    caller.wait_for("confirmed", timeout=20)
    app.find("push button", "End call", timeout=15)
    shell.open_section(app, "Home")
    app.find("label", name, within=main_window)
    s.step("the call view shows the name as it is")
    nothing_fetched("the call view")

    app.find("push button", "End call").press()
    caller.wait_for("ended", timeout=15)
    app.wait_gone("push button", "End call")
    app.find("push button", "Call " + name, timeout=15)
    s.step("the call log shows the name as it is")
    # The row is drawn again as the page changes and comes back.
    shell.open_section(app, "Contacts")
    shell.open_section(app, "Home")
    app.find("push button", "Call " + name)
    nothing_fetched("the call log")
    server.close()
