"""logind's sleep side for a scenario's stand-in system bus: owns org.freedesktop.login1 on the
bus whose address is the first argument, answers Inhibit with the write end of a pipe (so it
can tell whether the taker still holds it), and emits PrepareForSleep when a scenario asks
through org.nembra.e2e.LogindControl."""

import os
import select
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

SERVICE = "org.freedesktop.login1"
PATH = "/org/freedesktop/login1"
MANAGER = "org.freedesktop.login1.Manager"
CONTROL = "org.nembra.e2e.LogindControl"


class Logind(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, PATH)
        self._read_ends = []
        self._inhibit_calls = []

    @dbus.service.method(MANAGER, in_signature="ssss", out_signature="h")
    def Inhibit(self, what, who, why, mode):
        self._inhibit_calls.append("|".join((what, who, why, mode)))
        read_end, write_end = os.pipe()
        self._read_ends.append(read_end)
        # The message carries a duplicate; ours goes once it is sent.
        handed_out = dbus.types.UnixFd(write_end)
        os.close(write_end)
        return handed_out

    @dbus.service.signal(MANAGER, signature="b")
    def PrepareForSleep(self, sleeping):
        pass

    @dbus.service.method(CONTROL, in_signature="b")
    def EmitPrepareForSleep(self, sleeping):
        self.PrepareForSleep(sleeping)

    @dbus.service.method(CONTROL, out_signature="as")
    def InhibitCalls(self):
        return self._inhibit_calls

    @dbus.service.method(CONTROL, out_signature="i")
    def HeldInhibitors(self):
        # A pipe whose every write end is closed reads as ready (end of file).
        held = 0
        for read_end in self._read_ends:
            ready, _, _ = select.select([read_end], [], [], 0)
            held += 0 if ready else 1
        return held


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(sys.argv[1])
    logind = Logind(bus)
    name = dbus.service.BusName(SERVICE, bus, do_not_queue=True)
    GLib.MainLoop().run()
    del logind, name


if __name__ == "__main__":
    main()
