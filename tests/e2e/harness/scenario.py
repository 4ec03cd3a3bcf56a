"""What every scenario runs in: its own desktop, the local service, the program, and a
screenshot of the display at every step (build/e2e-screens/<scenario>-<NN>-<step>.png)."""

import os
import re
import shutil
import signal
import traceback

from . import sanitizer
from .desktop import Desktop
from .local_service import LocalService
from .processes import Fatal, wait_until
from .program import Nembra

APP_NAME = "Nembra"
# Below CTest's timeout, so that a hung scenario still cleans up and reports what it saw. The
# sanitizer build runs slower and gives its own (tests/e2e/CMakeLists.txt).
DEADLINE_SECONDS = int(os.environ.get("NEMBRA_E2E_DEADLINE", "160"))


class Interrupted(Fatal):
    """The scenario ran out of time or was asked to stop."""


class Scenario:
    def __init__(self, name, build_dir):
        self.name = name
        self.build_dir = os.path.abspath(build_dir)
        self.root = os.path.join(self.build_dir, "e2e-runs", name)
        shutil.rmtree(self.root, ignore_errors=True)
        os.makedirs(self.root)
        self.screens = os.path.join(self.build_dir, "e2e-screens")
        os.makedirs(self.screens, exist_ok=True)
        for old in os.listdir(self.screens):
            if old.startswith(name + "-"):
                os.remove(os.path.join(self.screens, old))
        self._steps = 0
        self._programs = []
        self.service = None
        self.app = None
        self.desktop = Desktop(self.root)
        # The AT-SPI client of this process talks to this desktop only.
        os.environ["DISPLAY"] = self.desktop.display
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = self.desktop.bus_address
        from . import accessibility
        self.a11y = accessibility

    # --- what a scenario uses -------------------------------------------------------------

    def start_service(self, *arguments):
        """Starts build/bin/local-service with `arguments` (see its --help)."""
        self.service = LocalService(self.desktop, self.build_dir, arguments=arguments)
        self.service.install_deployment(self.desktop.env["XDG_CONFIG_HOME"])
        return self.service

    def start_program(self, *arguments):
        """Starts build/bin/Nembra and returns it once its window is on the accessibility
        bus; `self.app` is its accessible application."""
        program = self._spawn_program(arguments)
        self.app = self.a11y.Application(APP_NAME, timeout=45)
        program.check_alive()
        return program

    def launch(self, *arguments):
        """Starts another copy of the program without waiting for a window (a second
        instance that hands over and ends)."""
        return self._spawn_program(arguments)

    def _spawn_program(self, arguments):
        program = Nembra(self.desktop, self.build_dir, arguments,
                         f"nembra-{len(self._programs) + 1}")
        self._programs.append(program)
        return program

    def step(self, title):
        """Records a step: prints it and saves a screenshot of the display."""
        self._steps += 1
        slug = re.sub(r"[^a-z0-9]+", "-", title.lower()).strip("-")
        path = os.path.join(self.screens, f"{self.name}-{self._steps:02d}-{slug}.png")
        self.a11y.settle()
        self.desktop.screenshot(path)
        print(f"[{self.name}] step {self._steps}: {title} ({os.path.relpath(path)})", flush=True)
        return path

    def expect(self, condition, message):
        if not condition:
            raise AssertionError(message)

    def wait(self, condition, timeout, what):
        return wait_until(condition, timeout, what)

    # --- end ------------------------------------------------------------------------------

    def report_failure(self):
        print(f"[{self.name}] FAILED; logs in {self.desktop.logs}", flush=True)
        try:
            self.step("failure")
        except Exception as error:
            print(f"no screenshot of the failure: {error}")
        if self.app is not None:
            try:
                print("---- accessibility tree on show ----\n" + self.app.dump())
            except Exception as error:
                print(f"no accessibility tree: {error}")
        for program in self._programs:
            print(f"---- {program.process.name} ----\n" + program.output()[-3000:])

    def close(self):
        for program in self._programs:
            program.stop()
        if self.service is not None:
            self.service.stop()
        self.desktop.close()


def _interrupt(number, _frame):
    raise Interrupted(f"stopped by {signal.Signals(number).name}")


def run(name, build_dir, body):
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGALRM):
        signal.signal(number, _interrupt)
    signal.alarm(DEADLINE_SECONDS)
    scenario = None
    result = 1
    try:
        scenario = Scenario(name, build_dir)
        body(scenario)
        result = 0
    except Exception:
        traceback.print_exc()
        if scenario is not None:
            scenario.report_failure()
    finally:
        signal.alarm(0)
        for number in (signal.SIGTERM, signal.SIGINT):
            signal.signal(number, signal.SIG_IGN)
        if scenario is not None:
            scenario.close()
    # Every process has ended: what the sanitizers reported (in the sanitizer build) is known.
    if scenario is not None and not _sanitizers_quiet(scenario):
        result = 1
    if result == 0:
        print(f"[{name}] passed", flush=True)
    return result


def _sanitizers_quiet(scenario):
    quiet = True
    for log, report, ours in sanitizer.reports(scenario.desktop.logs):
        print(f"---- {'sanitizer report' if ours else 'sanitizer report in the system libraries'}"
              f" in {log} ----\n{report}")
        quiet = quiet and not ours
    return quiet
