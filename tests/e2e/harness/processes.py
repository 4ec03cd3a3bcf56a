"""Child processes of a scenario: each in a process group of its own, its output in a log file,
stopped by its own pid (and its group) when the scenario ends, whatever happened."""

import ctypes
import os
import signal
import subprocess
import time

_PR_SET_PDEATHSIG = 1


def _end_with_parent():
    """In the child before exec: SIGTERM when the scenario's process dies, however it dies, so
    nothing is left running after a killed run."""
    ctypes.CDLL(None, use_errno=True).prctl(_PR_SET_PDEATHSIG, signal.SIGTERM)


class ChildProcess:
    def __init__(self, name, argv, log_dir, env=None, stdin=None, pass_fds=()):
        self.name = name
        self.log_path = os.path.join(log_dir, name + ".log")
        self._log = open(self.log_path, "wb")
        self.process = subprocess.Popen(
            argv,
            stdin=subprocess.PIPE if stdin is not None else subprocess.DEVNULL,
            stdout=self._log,
            stderr=subprocess.STDOUT,
            env=env,
            start_new_session=True,
            pass_fds=pass_fds,
            preexec_fn=_end_with_parent,
        )
        if stdin is not None:
            self.process.stdin.write(stdin)
            self.process.stdin.close()

    @property
    def pid(self):
        return self.process.pid

    def running(self):
        return self.process.poll() is None

    def output(self):
        with open(self.log_path, "rb") as log:
            return log.read().decode("utf-8", "replace")

    def wait(self, timeout):
        return self.process.wait(timeout=timeout)

    def stop(self, grace=10.0):
        """SIGTERM to the child's process group, SIGKILL after `grace` seconds."""
        if self.process.poll() is None:
            self._signal_group(signal.SIGTERM)
            try:
                self.process.wait(timeout=grace)
            except subprocess.TimeoutExpired:
                self._signal_group(signal.SIGKILL)
                self.process.wait(timeout=5)
        # Helpers the child left behind in its group go too.
        self._signal_group(signal.SIGKILL)
        self._log.close()
        return self.process.returncode

    def _signal_group(self, number):
        try:
            os.killpg(self.process.pid, number)
        except (ProcessLookupError, PermissionError):
            pass


class Fatal(Exception):
    """A failure that waiting longer cannot mend (a process ended); wait_until passes it on."""


def wait_until(condition, timeout, what, interval=0.1):
    """Polls `condition` until it returns something true and returns that; raises
    TimeoutError naming `what` after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            value = condition()
            if value:
                return value
        except Fatal:
            raise
        except Exception as error:  # the tree may change under a query; try again
            last_error = error
        if time.monotonic() >= deadline:
            detail = f" (last error: {last_error})" if last_error else ""
            raise TimeoutError(f"timed out after {timeout:g} s waiting for {what}{detail}")
        time.sleep(interval)
