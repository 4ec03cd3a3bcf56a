"""The program as a screen reader sees it: its accessibility tree over AT-SPI. Items are found
by role and accessible name among those on show, pressed through their accessible action, and
typed into with synthetic key events once they have the keyboard focus.

Import this module only after the scenario's desktop environment is in os.environ: the AT-SPI
client connects to the session bus named there."""

import re
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

from .processes import wait_until  # noqa: E402

SHOWING = Atspi.StateType.SHOWING
FOCUSED = Atspi.StateType.FOCUSED
CHECKED = Atspi.StateType.CHECKED
ENABLED = Atspi.StateType.ENABLED
# Modifier mask bits of the X keyboard.
CONTROL_MASK = 1 << 2


def _matches(pattern, value):
    if pattern is None:
        return True
    if isinstance(pattern, re.Pattern):
        return pattern.search(value) is not None
    if callable(pattern):
        return pattern(value)
    return value == pattern


class Item:
    """One accessible object of the program."""

    def __init__(self, accessible):
        self.accessible = accessible

    @property
    def name(self):
        return self.accessible.get_name() or ""

    @property
    def role(self):
        return self.accessible.get_role_name()

    @property
    def description(self):
        return self.accessible.get_description() or ""

    def has_state(self, state):
        return self.accessible.get_state_set().contains(state)

    @property
    def showing(self):
        return self.has_state(SHOWING)

    @property
    def checked(self):
        return self.has_state(CHECKED)

    @property
    def enabled(self):
        return self.has_state(ENABLED)

    def children(self):
        count = self.accessible.get_child_count()
        return [Item(self.accessible.get_child_at_index(i)) for i in range(count)]

    def center(self):
        box = Atspi.Component.get_extents(self.accessible, Atspi.CoordType.SCREEN)
        return box.x + box.width // 2, box.y + box.height // 2

    def text(self):
        """The text of a text field or label."""
        try:
            return Atspi.Text.get_text(self.accessible, 0, -1) or ""
        except Exception:
            return self.name

    def press(self):
        """Runs the item's press action, as a screen reader's activate command does."""
        actions = [Atspi.Action.get_action_name(self.accessible, i)
                   for i in range(Atspi.Action.get_n_actions(self.accessible))]
        for wanted in ("Press", "press", "Toggle", "toggle", "click"):
            if wanted in actions:
                if not Atspi.Action.do_action(self.accessible, actions.index(wanted)):
                    raise RuntimeError(f"{self} refused its {wanted} action")
                return
        raise RuntimeError(f"{self} has no press action (actions: {actions})")

    def click(self):
        """A synthetic left click at the item's centre."""
        x, y = self.center()
        Atspi.generate_mouse_event(x, y, "abs")
        Atspi.generate_mouse_event(x, y, "b1c")

    def focus(self):
        """Gives the item the keyboard focus. Without a window manager the X keyboard focus
        follows the pointer, so the pointer moves over the item first."""
        x, y = self.center()
        Atspi.generate_mouse_event(x, y, "abs")
        Atspi.Component.grab_focus(self.accessible)
        wait_until(lambda: self.has_state(FOCUSED), 5, f"the keyboard focus on {self}")

    def type_text(self, text, replace=True):
        """Types `text` into the field, replacing what it holds unless told otherwise."""
        self.focus()
        if replace:
            press_keys("a", modifiers=CONTROL_MASK)
        Atspi.generate_keyboard_event(0, text, Atspi.KeySynthType.STRING)

    def __repr__(self):
        try:
            return f"[{self.role}] {self.name!r}"
        except Exception:
            return "[gone]"


def press_keys(key, modifiers=0):
    """Presses one key (an X keysym name such as "Return" or a character) with modifiers."""
    keysym = _keysym(key)
    if modifiers:
        Atspi.generate_keyboard_event(modifiers, None, Atspi.KeySynthType.LOCKMODIFIERS)
    try:
        Atspi.generate_keyboard_event(keysym, None, Atspi.KeySynthType.SYM)
    finally:
        if modifiers:
            Atspi.generate_keyboard_event(modifiers, None, Atspi.KeySynthType.UNLOCKMODIFIERS)


_NAMED_KEYSYMS = {"Return": 0xFF0D, "Escape": 0xFF1B, "Tab": 0xFF09, "BackSpace": 0xFF08,
                  "Home": 0xFF50}


def _keysym(key):
    if key in _NAMED_KEYSYMS:
        return _NAMED_KEYSYMS[key]
    if len(key) == 1:
        return ord(key)
    raise ValueError(f"unknown key {key!r}")


class Application:
    """The running program's accessible application, found by its name."""

    def __init__(self, name, timeout=30):
        self.name = name
        self.root = wait_until(self._find, timeout, f"the application {name!r} over AT-SPI")
        # Names and states change under us; read them afresh every time.
        self.root.accessible.set_cache_mask(Atspi.Cache.NONE)

    def _find(self):
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and app.get_name() == self.name:
                item = Item(app)
                if any(child.showing for child in item.children()):
                    return item
        return None

    def showing(self, depth=0, within=None):
        """Every item on show, in tree order, with its depth; a hidden item's subtree is
        skipped."""
        for child in (within or self.root).children():
            try:
                if not child.showing:
                    continue
            except Exception:  # gone while we looked
                continue
            yield child, depth
            if depth < 40:
                yield from self.showing(depth + 1, child)

    def items(self, role=None, name=None, within_role=None, within=None):
        """The items on show with that role and name (exact text, a regular expression or a
        predicate), in tree order; with `within_role`, only those inside an item of that role
        (a menu's popup is a "dialog"); with `within`, only those inside that item (a
        window)."""
        def matching(outer):
            return [item for item, _ in self.showing(within=outer)
                    if (role is None or item.role == role) and _matches(name, item.name)]
        if within_role is not None:
            return [item for outer, _ in self.showing(within=within) if outer.role == within_role
                    for item in matching(outer)]
        return matching(within)

    def find(self, role, name, timeout=20, within_role=None, within=None):
        """Waits until one item on show has that role and name and returns the first."""
        where = f" in a {within_role}" if within_role else ""
        where += f" in {within}" if within is not None else ""
        items = wait_until(lambda: self.items(role, name, within_role, within), timeout,
                           f"[{role}] {name!r}{where} to show")
        return items[0]

    def wait_gone(self, role, name, timeout=20, within=None):
        wait_until(lambda: not self.items(role, name, within=within), timeout,
                   f"[{role}] {name!r} to go")

    def window(self, title, timeout=20):
        """A top-level window of the program on show, by its title."""
        return wait_until(lambda: next((w for w in self.root.children()
                                        if w.name == title and w.showing), None),
                          timeout, f"the window {title!r} to show")

    def has(self, role, name):
        return bool(self.items(role, name))

    def focused(self):
        return next((item for item, _ in self.showing() if item.has_state(FOCUSED)), None)

    def dump(self):
        """The tree on show as text, for failure messages."""
        return "\n".join("  " * depth + repr(item) for item, depth in self.showing())


def settle(seconds=0.3):
    """A short pause for an animation that has no accessible end state (a fade)."""
    time.sleep(seconds)
