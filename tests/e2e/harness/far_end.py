"""A far end: build/bin/sip-phone registered as one of the local service's users. Its media
candidates are the machine's own addresses, where the program gathers its own (a phone on
loopback only would never meet it). It prints one JSON object per event on its standard
output."""

import json
import os

from .processes import Fatal, wait_until


class SipPhone:
    def __init__(self, scenario, user, options=(), timeout=120, argv=None, env=None, name=None):
        """A sip-phone of `user` running `options`; or, given `argv`, exactly that command line
        (one that registers as `user`). `env`: another environment, such as a sound server of the
        phone's own. `name` names its log (default: after the user)."""
        service = scenario.service
        self.user = user
        if argv is None:
            argv = [os.path.join(scenario.build_dir, "bin", "sip-phone"), "--ws", service.sip_url,
                    "--user", user.sip_user, "--password-file", user.sip_password_file,
                    "--realm", service.sip_domain, "--ca", service.sip_ca_file,
                    "--timeout", str(timeout), *options]
        self.process = scenario.desktop.spawn(name or f"sip-phone-{user.username}", argv, env)

    def events(self, kind=None):
        found = []
        for line in self.process.output().splitlines():
            if line.startswith("{"):
                try:
                    event = json.loads(line)
                except ValueError:
                    continue
                if kind is None or event.get("event") == kind:
                    found.append(event)
        return found

    def wait_for(self, kind, timeout=30, count=1):
        def reported():
            events = self.events(kind)
            if len(events) >= count:
                return events[count - 1]
            if not self.process.running():
                raise Fatal(f"sip-phone {self.user.username} ended before '{kind}':\n"
                            + self.process.output()[-3000:])
            return None
        return wait_until(reported, timeout, f"sip-phone {self.user.username} to report {kind}")

    def stop(self):
        self.process.stop()
