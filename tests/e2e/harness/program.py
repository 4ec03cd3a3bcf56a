"""The installed-layout program, build/bin/Nembra, on the scenario's desktop with its
accessibility bridge always on."""

import os

from .processes import Fatal, wait_until


class Nembra:
    def __init__(self, desktop, build_dir, arguments, name):
        self.desktop = desktop
        env = dict(desktop.env)
        env.update({
            "QT_QPA_PLATFORM": "xcb",
            # Without it no Qt application appears on the accessibility bus.
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            # Animations end at once, so what is on show is what the screenshot shows.
            "NEMBRA_REDUCED_MOTION": "1",
        })
        self.process = desktop.spawn(name,
                                     [os.path.join(build_dir, "bin", "Nembra"), *arguments],
                                     env=env)

    def running(self):
        return self.process.running()

    def output(self):
        return self.process.output()

    def wait_exit(self, timeout):
        def ended():
            return not self.process.running()
        wait_until(ended, timeout, "the program to end")
        return self.process.process.returncode

    def check_alive(self):
        if not self.process.running():
            raise Fatal(f"the program ended (status {self.process.process.returncode}):\n"
                        + self.output()[-4000:])

    def stop(self):
        return self.process.stop(grace=15)
