"""A freedesktop.org notification server for the scenarios' private session bus: it owns
org.freedesktop.Notifications, answers Notify with a new id and appends each notification as a
JSON line to the file named on the command line, and emits ActionInvoked or NotificationClosed
when a scenario asks through org.nembra.e2e.NotificationsControl."""

import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

INTERFACE = "org.freedesktop.Notifications"
CONTROL = "org.nembra.e2e.NotificationsControl"


class Server(dbus.service.Object):
    def __init__(self, bus, record_path):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self._record_path = record_path
        self._next_id = 1

    @dbus.service.method(INTERFACE, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, icon, summary, body, actions, hints, timeout):
        notification_id = replaces_id or self._next_id
        if not replaces_id:
            self._next_id += 1
        entry = {"id": int(notification_id), "app": str(app_name), "summary": str(summary),
                 "body": str(body), "actions": [str(a) for a in actions],
                 "category": str(hints.get("category", "")), "replaces": int(replaces_id)}
        with open(self._record_path, "a") as record:
            record.write(json.dumps(entry) + "\n")
        return dbus.UInt32(notification_id)

    @dbus.service.method(INTERFACE, in_signature="u")
    def CloseNotification(self, notification_id):
        with open(self._record_path, "a") as record:
            record.write(json.dumps({"closed": int(notification_id)}) + "\n")
        self.NotificationClosed(notification_id, dbus.UInt32(3))

    @dbus.service.method(INTERFACE, out_signature="as")
    def GetCapabilities(self):
        return ["actions", "body"]

    @dbus.service.method(INTERFACE, out_signature="ssss")
    def GetServerInformation(self):
        return ("nembra-e2e", "nembra", "1", "1.2")

    @dbus.service.signal(INTERFACE, signature="us")
    def ActionInvoked(self, notification_id, action_key):
        pass

    @dbus.service.signal(INTERFACE, signature="uu")
    def NotificationClosed(self, notification_id, reason):
        pass

    @dbus.service.method(CONTROL, in_signature="us")
    def InvokeAction(self, notification_id, action_key):
        self.ActionInvoked(notification_id, action_key)


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    server = Server(bus, sys.argv[1])
    name = dbus.service.BusName(INTERFACE, bus, do_not_queue=True)
    GLib.MainLoop().run()
    del server, name


if __name__ == "__main__":
    main()
