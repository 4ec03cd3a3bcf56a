"""Listening to calls: a PulseAudio server of a phone's own, test signals played into its
microphone, recordings of what it plays, and the measures that say whether a signal arrived,
how loud, at what pitch and how late. Standard library only: the recordings are short."""

import math
import os
import statistics
import subprocess
import threading
import time
from array import array

from .processes import wait_until

RATE = 48000
FRAME = RATE // 100  # 10 ms, the unit of every envelope below


class SoundServer:
    """A PulseAudio server with a null sink "speaker" (what the phone plays) and a microphone:
    "mouth", a float32 44.1 kHz null sink whose monitor is the default source, fed by `play` (a
    real-time source of any signal, in a microphone's format); or "sine", PulseAudio's sine
    source at `frequency` (float32 44.1 kHz too, but it renders two seconds at a time whatever
    latency a client asks for, so no real-time path gets its sound through whole)."""

    def __init__(self, host, name, microphone="mouth", frequency=440):
        self.name = name
        self.runtime = os.path.join(host.root, name + "-runtime")
        os.makedirs(self.runtime, mode=0o700, exist_ok=True)
        self.socket = os.path.join(self.runtime, "native")
        self.env = dict(host.env, XDG_RUNTIME_DIR=self.runtime,
                        PULSE_SERVER="unix:" + self.socket)
        modules = [f"--load=module-native-protocol-unix socket={self.socket}",
                   "--load=module-null-sink sink_name=speaker"]
        source = "mouth.monitor"
        if microphone == "sine":
            modules.append(f"--load=module-sine-source source_name=microphone "
                           f"frequency={frequency}")
            source = "microphone"
        else:
            modules.append("--load=module-null-sink sink_name=mouth format=float32le rate=44100 "
                           "channels=1")
        # Off the desktop's session bus, where its own server holds PulseAudio's name.
        server_env = {k: v for k, v in self.env.items()
                      if k not in ("DBUS_SESSION_BUS_ADDRESS", "DISPLAY")}
        host.spawn(name, ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                          "--use-pid-file=no", *modules], env=server_env)
        wait_until(lambda: os.path.exists(self.socket), 15, f"the sound server {name} to listen")
        self.pactl("set-default-source", source)
        self.pactl("set-default-sink", "speaker")

    def pactl(self, *arguments):
        return subprocess.run(["pactl", *arguments], env=self.env, check=True, timeout=15,
                              capture_output=True, text=True).stdout

    def record(self, device):
        return Recording(self.env, device)

    def play(self, samples, repeat=False):
        """Plays 16-bit samples at RATE into the "mouth" sink, paced by the server."""
        return Playback(self.env, samples, repeat)


class Recording:
    """parec of one device in 10 ms pieces; each piece's arrival on this machine's monotonic
    clock places the recording in time, so that two recordings on two servers compare."""

    def __init__(self, env, device):
        self._process = subprocess.Popen(
            ["parec", "--device", device, "--format=s16le", f"--rate={RATE}", "--channels=1",
             "--latency-msec=10", "--raw"], env=env, stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL)
        self.samples = array("h")
        self._start = math.inf  # monotonic time of sample 0, the earliest any piece allows
        self._thread = threading.Thread(target=self._read, daemon=True)
        self._thread.start()

    def wait_started(self, timeout=15):
        """Until the first sound arrives: parec takes a second or two to start."""
        wait_until(lambda: len(self.samples) > 0 or self._process.poll() is not None, timeout,
                   "the recorder to start")

    def _read(self):
        while True:
            piece = self._process.stdout.read1(FRAME * 2)
            if not piece:
                return
            arrived = time.monotonic()
            self.samples.frombytes(piece[: len(piece) // 2 * 2])
            self._start = min(self._start, arrived - len(self.samples) / RATE)

    def stop(self):
        self._process.terminate()
        self._process.wait(timeout=10)
        self._thread.join(timeout=10)
        return Signal(self.samples, self._start)


class Playback:
    """Plays samples into the "mouth" sink, once or `repeat`ed until stopped."""

    def __init__(self, env, samples, repeat=False):
        self._process = subprocess.Popen(
            ["pacat", "--playback", "--device", "mouth", "--format=s16le", f"--rate={RATE}",
             "--channels=1", "--latency-msec=20", "--raw"], env=env, stdin=subprocess.PIPE,
            stderr=subprocess.DEVNULL)
        self._thread = threading.Thread(target=self._write, args=(samples, repeat),
                                        daemon=True)
        self._thread.start()

    def _write(self, samples, repeat):
        data = samples.tobytes()
        try:
            self._process.stdin.write(data)
            while repeat:
                self._process.stdin.write(data)
            self._process.stdin.close()
        except (BrokenPipeError, ValueError, OSError):
            pass

    def stop(self):
        self._process.terminate()
        self._process.wait(timeout=10)


class Signal:
    """Samples and the monotonic time of the first one."""

    def __init__(self, samples, start):
        self.samples = samples
        self.start = start

    def frame_levels(self):
        """RMS of each 10 ms frame, 0..1 of full scale."""
        s = self.samples
        return [math.sqrt(sum(v * v for v in s[i:i + FRAME]) / FRAME) / 32768.0
                for i in range(0, len(s) - FRAME + 1, FRAME)]

    def bursts(self, least_level=0.02, shortest=0.1):
        """The (begin, end) monotonic times of each stretch louder than `least_level`."""
        found, begin = [], None
        levels = self.frame_levels()
        for i, level in enumerate(levels + [0.0]):
            if level >= least_level and begin is None:
                begin = i
            elif level < least_level and begin is not None:
                if (i - begin) / 100 >= shortest:
                    found.append((self.start + begin / 100, self.start + i / 100))
                begin = None
        return found

    def piece(self, begin, end):
        """The samples between two monotonic times."""
        first = max(0, int((begin - self.start) * RATE))
        last = max(first, int((end - self.start) * RATE))
        return self.samples[first:last]


# --- test signals ---------------------------------------------------------------------------

def tone_bursts(frequencies, on=0.3, off=0.2, level=0.3, lead=0.5):
    """Syllable-like bursts: each a tone of the next frequency for `on` seconds with 5 ms
    ramps, then `off` seconds of silence, after `lead` seconds of silence. Returns the samples
    and each burst's (start, end, frequency) in seconds from the start."""
    samples = array("h", bytes(int(lead * RATE) * 2))
    bursts = []
    ramp = int(0.005 * RATE)
    for frequency in frequencies:
        start = len(samples) / RATE
        count = int(on * RATE)
        for i in range(count):
            gain = min(1.0, i / ramp, (count - 1 - i) / ramp)
            samples.append(int(level * gain * 32767 * math.sin(2 * math.pi * frequency * i / RATE)))
        bursts.append((start, start + on, frequency))
        samples.extend(array("h", [0] * int(off * RATE)))
    return samples, bursts


def tone_loop(frequencies, seconds, pause=0.0, lead=0.5, **kw):
    """After `lead` seconds of silence, `tone_bursts` over `frequencies` repeated for about
    `seconds`, each round followed by `pause` seconds of silence (the other end's turn)."""
    one, bursts = tone_bursts(frequencies, lead=0.0, **kw)
    one.extend(array("h", [0] * int(pause * RATE)))
    period = len(one) / RATE
    samples = array("h", [0] * int(lead * RATE))
    every = []
    for r in range(max(1, int(seconds / period))):
        samples.extend(one)
        every.extend((lead + b + r * period, lead + e + r * period, f) for b, e, f in bursts)
    return samples, every


# --- measures -------------------------------------------------------------------------------

def db(value):
    return 20 * math.log10(max(value, 1e-9))


def rms(samples):
    return math.sqrt(sum(v * v for v in samples) / max(1, len(samples))) / 32768.0


def frequency(samples):
    """The dominant frequency of a tone, from its zero crossings with linear interpolation."""
    crossings = []
    for i in range(1, len(samples)):
        a, b = samples[i - 1], samples[i]
        if a < 0 <= b:
            crossings.append(i - 1 + a / (a - b) if a != b else i)
    if len(crossings) < 3:
        return 0.0
    return (len(crossings) - 1) * RATE / (crossings[-1] - crossings[0])


def delay(sent, received, longest=2.0):
    """The time (s) by which `received` follows `sent`: the lag that best matches the two
    10 ms level envelopes (normalised correlation), searched up to `longest`."""
    a, b = sent.frame_levels(), received.frame_levels()
    offset = round((received.start - sent.start) * 100)  # sent frames before received frame 0
    best, best_lag = -1.0, None
    for lag in range(0, int(longest * 100)):
        # Sent frame i, `lag` frames later, is received frame i + lag - offset.
        shift = lag - offset
        pairs = [(a[i], b[i + shift]) for i in range(len(a)) if 0 <= i + shift < len(b)]
        if len(pairs) < 100:
            continue
        xs, ys = zip(*pairs)
        mx, my = statistics.fmean(xs), statistics.fmean(ys)
        cov = sum((x - mx) * (y - my) for x, y in pairs)
        norm = math.sqrt(sum((x - mx) ** 2 for x in xs) * sum((y - my) ** 2 for y in ys))
        score = cov / norm if norm else 0.0
        if score > best:
            best, best_lag = score, lag
    return (None if best_lag is None else best_lag / 100.0), best


def holds_tone(recorded, hz, tolerance=0.05, least_level=0.003, share=0.5):
    """Whether at least `share` of the recording's 100 ms windows carry a tone within
    `tolerance` of `hz` at a level above `least_level` (RMS of full scale)."""
    window = RATE // 10
    s = recorded.samples
    windows = [s[i:i + window] for i in range(0, len(s) - window + 1, window)]
    if not windows:
        return False
    hits = sum(1 for w in windows
               if rms(w) >= least_level and abs(frequency(w) - hz) <= tolerance * hz)
    return hits >= share * len(windows)
