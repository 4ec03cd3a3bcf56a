"""A stand-in system bus with a fake logind on it (fake_logind.py), for the program's sleep and
wake relay. Start it before the program: the program finds it through DBUS_SYSTEM_BUS_ADDRESS
in the desktop's environment."""

import os
import sys

import dbus

from .processes import wait_until

HERE = os.path.dirname(os.path.abspath(__file__))
SERVICE = "org.freedesktop.login1"
CONTROL = "org.nembra.e2e.LogindControl"


class FakeLogind:
    def __init__(self, desktop):
        address = desktop._spawn_announcing("system-bus", ["dbus-daemon", "--session", "--nofork",
                                                           "--print-address={fd}"])
        desktop.env["DBUS_SYSTEM_BUS_ADDRESS"] = address
        self.bus = dbus.bus.BusConnection(address)
        desktop.spawn("logind", [sys.executable, os.path.join(HERE, "fake_logind.py"), address])
        wait_until(lambda: self.bus.name_has_owner(SERVICE), 15,
                   "the fake logind on the system bus")
        self._control = self.bus.get_object(SERVICE, "/org/freedesktop/login1")

    def prepare_for_sleep(self, sleeping):
        """Tells the system goes to sleep (true) or woke (false), as logind does."""
        self._control.EmitPrepareForSleep(dbus.Boolean(sleeping), dbus_interface=CONTROL)

    def held_inhibitors(self):
        return int(self._control.HeldInhibitors(dbus_interface=CONTROL))

    def inhibit_calls(self):
        return [str(call) for call in self._control.InhibitCalls(dbus_interface=CONTROL)]
