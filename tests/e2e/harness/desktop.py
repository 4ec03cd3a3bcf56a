"""A desktop of a scenario's own: an Xvfb display without a window manager, a temporary home
with its XDG folders, a private session bus with the real gnome-keyring (unlocked) and a fake
notification server on it, and a sound server of its own whose microphone speaks bursts of a
440 Hz tone (PROGRAM_TONE) and whose speaker plays into nothing. The accessibility bus is started by the session bus on first use,
with this desktop's environment."""

import json
import os
import signal
import subprocess
import sys

import dbus

from . import sound
from .processes import ChildProcess, wait_until

SCREEN_SIZE = "1600x1000x24"
PROGRAM_TONE = 440
HERE = os.path.dirname(os.path.abspath(__file__))


class Desktop:
    def __init__(self, root):
        self.root = root
        self.logs = os.path.join(root, "logs")
        os.makedirs(self.logs, exist_ok=True)
        self._children = []
        self._voice = None
        self.env = self._base_environment()
        self.display = self._start_display()
        self.env["DISPLAY"] = self.display
        self.bus_address = self._start_session_bus()
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        self.bus = dbus.bus.BusConnection(self.bus_address)
        self._start_keyring()
        self._start_sound_server()
        self.notifications = NotificationServer(self)

    # --- the pieces -----------------------------------------------------------------------

    def _base_environment(self):
        env = {
            key: value
            for key, value in os.environ.items()
            # ./scripts/test renders the other suites offscreen on its own bus; not here.
            if key not in ("QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS", "DISPLAY",
                           "WAYLAND_DISPLAY", "XAUTHORITY", "SESSION_MANAGER")
        }
        home = os.path.join(self.root, "home")
        folders = {
            "HOME": home,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_STATE_HOME": os.path.join(home, ".local", "state"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_RUNTIME_DIR": os.path.join(self.root, "runtime"),
            "TMPDIR": os.path.join(self.root, "tmp"),
        }
        for path in folders.values():
            os.makedirs(path, mode=0o700, exist_ok=True)
        env.update(folders)
        env["XDG_DATA_DIRS"] = "/usr/local/share:/usr/share"
        env["XDG_CONFIG_DIRS"] = "/etc/xdg"
        return env

    def spawn(self, name, argv, env=None, stdin=None, pass_fds=()):
        child = ChildProcess(name, argv, self.logs, env or self.env, stdin, pass_fds)
        self._children.append(child)
        return child

    def _spawn_announcing(self, name, argv):
        """Starts a child that writes one line (where it can be reached) to a pipe whose number
        replaces "{fd}" in its arguments, and returns that line."""
        read_end, write_end = os.pipe()
        child = self.spawn(name, [arg.format(fd=write_end) for arg in argv],
                           pass_fds=(write_end,))
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            line = pipe.readline().strip()
        if not line:
            raise RuntimeError(f"{name} did not start:\n" + child.output())
        return line

    def _start_display(self):
        return ":" + self._spawn_announcing("xvfb", ["Xvfb", "-displayfd", "{fd}", "-screen", "0",
                                                     SCREEN_SIZE, "-nolisten", "tcp", "-noreset"])

    def _start_session_bus(self):
        return self._spawn_announcing("session-bus", ["dbus-daemon", "--session", "--nofork",
                                                      "--print-address={fd}"])

    def _start_keyring(self):
        # The unlock password is a line; an empty line is fine.
        self._keyring = self.spawn("gnome-keyring",
                                   ["gnome-keyring-daemon", "--foreground", "--unlock",
                                    "--components=secrets"], stdin=b"\n")
        wait_until(lambda: self.bus.name_has_owner("org.freedesktop.secrets"), 15,
                   "gnome-keyring on the session bus")

    def pause_keyring(self):
        """Freezes gnome-keyring: it keeps its name on the bus and answers nothing, as a
        keyring waiting for its unlock dialog does."""
        os.kill(self._keyring.pid, signal.SIGSTOP)

    def resume_keyring(self):
        os.kill(self._keyring.pid, signal.SIGCONT)

    def _start_sound_server(self):
        socket = os.path.join(self.env["XDG_RUNTIME_DIR"], "pulse", "native")
        self.spawn("sound-server", [
            "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
            "--load=module-native-protocol-unix",
            "--load=module-null-sink sink_name=speaker",
            # A microphone in a common device format, fed in real time by `_voice`.
            "--load=module-null-sink sink_name=mouth format=float32le rate=44100 channels=1"])
        wait_until(lambda: os.path.exists(socket), 15, "the sound server to listen")
        for default in (["set-default-source", "mouth.monitor"],
                        ["set-default-sink", "speaker"]):
            subprocess.run(["pactl", *default], env=self.env, check=True, timeout=15)
        samples, _ = sound.tone_loop([PROGRAM_TONE], 10)
        self._voice = sound.Playback(self.env, samples, repeat=True)

    # --- end ------------------------------------------------------------------------------

    def close(self):
        if self._keyring.running():
            self.resume_keyring()  # a frozen process would not end on SIGTERM
        if self._voice:
            self._voice.stop()
        for child in reversed(self._children):
            child.stop()
        self._children.clear()

    def screenshot(self, path):
        subprocess.run(["import", "-display", self.display, "-window", "root", path],
                       check=True, env=self.env, timeout=30)


class NotificationServer:
    """The fake freedesktop notification server (fake_notifications.py) on the desktop's bus.
    Every Notify it answers is a JSON line in its record file."""

    SERVICE = "org.freedesktop.Notifications"

    def __init__(self, desktop):
        self._desktop = desktop
        self.record = os.path.join(desktop.root, "notifications.jsonl")
        desktop.spawn("notifications", [sys.executable, os.path.join(HERE, "fake_notifications.py"),
                                        self.record])
        wait_until(lambda: desktop.bus.name_has_owner(self.SERVICE), 15,
                   "the fake notification server on the session bus")

    def posted(self):
        if not os.path.exists(self.record):
            return []
        with open(self.record) as record:
            return [json.loads(line) for line in record if line.strip()]

    def invoke(self, notification_id, action):
        control = self._desktop.bus.get_object(self.SERVICE, "/org/freedesktop/Notifications")
        control.InvokeAction(dbus.UInt32(notification_id), action,
                             dbus_interface="org.nembra.e2e.NotificationsControl")


class FilePortal:
    """The fake file chooser of the desktop portal (fake_portal.py) on the desktop's bus, for a
    scenario that wants to hold a file dialog open; without it the program has no portal."""

    SERVICE = "org.freedesktop.portal.Desktop"

    def __init__(self, desktop):
        self._desktop = desktop
        self.record = os.path.join(desktop.root, "portal.jsonl")
        desktop.spawn("portal", [sys.executable, os.path.join(HERE, "fake_portal.py"),
                                 self.record])
        wait_until(lambda: desktop.bus.name_has_owner(self.SERVICE), 15,
                   "the fake file chooser on the session bus")

    def requests(self):
        if not os.path.exists(self.record):
            return []
        with open(self.record) as record:
            return [json.loads(line) for line in record if line.strip()]

    def answer(self, path):
        """Answers the newest open dialog with `path`; an empty path cancels it."""
        control = self._desktop.bus.get_object(self.SERVICE, "/org/freedesktop/portal/desktop")
        control.Answer(path, dbus_interface="org.nembra.e2e.PortalControl")

