"""The desktop portal's file chooser for the scenarios' private session bus: it owns
org.freedesktop.portal.Desktop and answers SaveFile and OpenFile with a request object, as the
real portal does while its dialog is open; it appends each request as a JSON line to the file
named on the command line, and answers the newest one when a scenario asks through
org.nembra.e2e.PortalControl (a path chooses that file, an empty one cancels)."""

import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

SERVICE = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
CHOOSER = "org.freedesktop.portal.FileChooser"
REQUEST = "org.freedesktop.portal.Request"
CONTROL = "org.nembra.e2e.PortalControl"


class Request(dbus.service.Object):
    @dbus.service.signal(REQUEST, signature="ua{sv}")
    def Response(self, response, results):
        pass


class Portal(dbus.service.Object):
    def __init__(self, bus, record_path):
        super().__init__(bus, PATH)
        self._bus = bus
        self._record_path = record_path
        self._requests = []

    def _open(self, method, title, options, sender):
        caller = sender[1:].replace(".", "_")
        handle = f"{PATH}/request/{caller}/{options.get('handle_token', 'request')}"
        self._requests.append(Request(self._bus, handle))
        with open(self._record_path, "a") as record:
            record.write(json.dumps({"method": method, "title": str(title),
                                     "name": str(options.get("current_name", ""))}) + "\n")
        return dbus.ObjectPath(handle)

    @dbus.service.method(CHOOSER, in_signature="ssa{sv}", out_signature="o",
                         sender_keyword="sender")
    def SaveFile(self, parent_window, title, options, sender=None):
        return self._open("SaveFile", title, options, sender)

    @dbus.service.method(CHOOSER, in_signature="ssa{sv}", out_signature="o",
                         sender_keyword="sender")
    def OpenFile(self, parent_window, title, options, sender=None):
        return self._open("OpenFile", title, options, sender)

    @dbus.service.method(CONTROL, in_signature="s")
    def Answer(self, path):
        request = self._requests.pop()
        if path:
            request.Response(dbus.UInt32(0), {"uris": dbus.Array(["file://" + path],
                                                                 signature="s")})
        else:
            request.Response(dbus.UInt32(1), dbus.Dictionary({}, signature="sv"))


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    portal = Portal(bus, sys.argv[1])
    name = dbus.service.BusName(SERVICE, bus, do_not_queue=True)
    GLib.MainLoop().run()
    del portal, name


if __name__ == "__main__":
    main()
