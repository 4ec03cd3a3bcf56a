#!/usr/bin/python3
"""Runs one end-to-end scenario: run_scenario.py NAME --build-dir BUILD_DIR.

Each scenario is scenarios/NAME.py with a `run(scenario)` function (see harness/scenario.py for
what it gets). Needs Debian's /usr/bin/python3: pyatspi's `gi` and `dbus` exist only there."""

import argparse
import importlib
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness.scenario import run  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("name")
    parser.add_argument("--build-dir", required=True)
    args = parser.parse_args()
    module = importlib.import_module("scenarios." + args.name)
    return run(args.name, args.build_dir, module.run)


if __name__ == "__main__":
    sys.exit(main())
