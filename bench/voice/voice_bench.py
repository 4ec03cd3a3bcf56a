#!/usr/bin/python3
"""What each end of a call hears, and how late: two sip-phones (the program's media engine)
in a call through the local service's Kamailio, each with a sound server of its own whose
microphone (a float32 44.1 kHz device) is fed with syllable-like tone bursts, the two ends
taking turns in 2 s phrases of different pitches, and whose speaker is recorded.

    bench/voice/voice_bench.py [--build-dir build] [--calls 5] [--seconds 12]
                               [--microphone mouth|sine] [--keep]

Prints, per call and direction, then the median over the calls: packets a second the far end
received while the test signal played; the received level against the sent (dB, after echo
cancellation, noise suppression and gain control); the received pitch's median error against
the sent (%, each burst's middle 200 ms, with the median pitch sent and heard); the share of the sent bursts' 10 ms frames that
arrived (no more than 20 dB down); and the mouth-to-ear delay (the sender's microphone to the
far end's speaker, the lag that best matches the two 10 ms level envelopes, on this machine's
one clock). `--microphone sine` makes each microphone PulseAudio's sine source instead (a
steady tone: packets, level and pitch only). `--keep` keeps the run's folder with its logs and
each call's recordings as WAV files."""

import argparse
import json
import os
import shutil
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))

from harness import sound  # noqa: E402
from harness.far_end import SipPhone  # noqa: E402
from harness.local_service import LocalService  # noqa: E402
from harness.processes import ChildProcess, wait_until  # noqa: E402

PITCHES = {"caller": (500, 700, 900, 600), "callee": (1100, 1300, 800, 1000)}
SINE = {"caller": 440, "callee": 660}
PHRASE = 2.0  # seconds: four bursts of tone_bursts' 0.5 s


class Host:
    """What the harness's pieces ask of a desktop: a folder, an environment and children."""

    def __init__(self, root):
        self.root = root
        self.logs = os.path.join(root, "logs")
        os.makedirs(self.logs, exist_ok=True)
        home = os.path.join(root, "home")
        os.makedirs(home, exist_ok=True)
        self.env = dict(os.environ, HOME=home, TMPDIR=os.environ.get("TMPDIR", "/tmp"))
        self.env.pop("PULSE_SERVER", None)
        self._children = []

    def spawn(self, name, argv, env=None, stdin=None, pass_fds=()):
        child = ChildProcess(name, argv, self.logs, env or self.env, stdin, pass_fds)
        self._children.append(child)
        return child

    def close(self):
        for child in reversed(self._children):
            child.stop()
        self._children.clear()


class Run:
    """What SipPhone asks of a scenario."""

    def __init__(self, host, service, build_dir):
        self.desktop, self.service, self.build_dir = host, service, build_dir


def media_rate(phone, begin, end):
    """Packets a second the phone received between two of its own clock's times (ms)."""
    counted = [(e["elapsed_ms"], e["packets_received"]) for e in phone.events("media")
               if "packets_received" in e and "elapsed_ms" in e]
    inside = [c for c in counted if begin <= c[0] <= end]
    if len(inside) < 2:
        return float("nan")
    return (inside[-1][1] - inside[0][1]) * 1000.0 / (inside[-1][0] - inside[0][0])


def phone_clock(phone):
    """The phone's clock (ms since it started) now, from its newest event."""
    events = phone.events()
    return events[-1].get("elapsed_ms", 0) if events else 0


def measure(sent, received):
    """The figures of one direction from the sender's microphone and the far end's speaker:
    each burst the microphone took, compared with what the far end played `delay` later."""
    lag, match = sound.delay(sent, received)
    levels, errors, pitches, frames, arrived = [], [], [], 0, 0
    heard_until = received.start + len(received.samples) / sound.RATE
    for begin, end in sent.bursts() if lag is not None else []:
        if end + lag > heard_until:
            continue  # still on its way when the recordings stopped
        heard_all = received.piece(begin + lag, end + lag)
        said_all = sent.piece(begin, end)
        for i in range(0, min(len(said_all), len(heard_all)) - sound.FRAME + 1, sound.FRAME):
            frames += 1
            said = sound.rms(said_all[i:i + sound.FRAME])
            arrived += sound.rms(heard_all[i:i + sound.FRAME]) >= said / 10
        middle = (begin + end) / 2
        source = sent.piece(middle - 0.1, middle + 0.1)
        heard = received.piece(middle - 0.1 + lag, middle + 0.1 + lag)
        if len(heard) < len(source) // 2 or sound.rms(heard) < sound.rms(source) / 10:
            continue
        levels.append(sound.db(sound.rms(heard)) - sound.db(sound.rms(source)))
        sent_hz, heard_hz = sound.frequency(source), sound.frequency(heard)
        errors.append(abs(heard_hz - sent_hz) / sent_hz * 100)
        pitches.append((sent_hz, heard_hz))
    return {
        "delay_ms": None if lag is None else lag * 1000,
        "match": match,
        "level_db": statistics.median(levels) if levels else float("nan"),
        "pitch_error_pct": statistics.median(errors) if errors else float("nan"),
        "sent_hz": statistics.median(s for s, _ in pitches) if pitches else float("nan"),
        "heard_hz": statistics.median(h for _, h in pitches) if pitches else float("nan"),
        "arrived_pct": 100.0 * arrived / max(1, frames),
    }


def measure_sine(sent, received):
    """The figures of one direction from a steady tone: its level and pitch as heard, in
    100 ms windows from the second half of the recording (past the first sound)."""
    window = sound.RATE // 10
    s = received.samples[len(received.samples) // 2:]
    pieces = [s[i:i + window] for i in range(0, len(s) - window + 1, window)]
    heard = [p for p in pieces if sound.rms(p) > 0.003]
    pitches = [sound.frequency(p) for p in heard]
    said = sent.samples[len(sent.samples) // 2:]
    hz, level = sound.frequency(said), sound.rms(said)
    return {
        "delay_ms": None, "match": None,
        "level_db": sound.db(statistics.median(sound.rms(p) for p in heard)) - sound.db(level)
        if heard else float("nan"),
        "pitch_error_pct": statistics.median(abs(f - hz) / hz * 100 for f in pitches)
        if pitches else float("nan"),
        "sent_hz": hz,
        "heard_hz": statistics.median(pitches) if pitches else float("nan"),
        "arrived_pct": 100.0 * len(heard) / max(1, len(pieces)),
    }


def save(signals, folder):
    """Each recording as a WAV file, to listen to, and when each began (starts.json)."""
    import wave
    starts = {f"{side}-{kind}": signal.start
              for side, recs in signals.items() for kind, signal in recs.items()}
    with open(os.path.join(folder, "starts.json"), "w") as out:
        json.dump(starts, out)
    for side, recs in signals.items():
        for kind, signal in recs.items():
            with wave.open(os.path.join(folder, f"{side}-{kind}.wav"), "wb") as out:
                out.setnchannels(1)
                out.setsampwidth(2)
                out.setframerate(sound.RATE)
                out.writeframes(signal.samples.tobytes())


def one_call(host, run, servers, users, seconds, microphone, keep_in=None):
    caller_user, callee_user = users
    env_of = {"caller": servers["caller"].env, "callee": servers["callee"].env}
    callee = SipPhone(run, callee_user, ["--answer", "--sound-devices"], timeout=seconds + 60,
                      env=env_of["callee"])
    callee.wait_for("registered")
    caller = SipPhone(run, caller_user, ["--call", callee_user.extension, "--hangup-after",
                                         str(int(seconds + 4)),
                                         "--sound-devices"], timeout=seconds + 60,
                      env=env_of["caller"])
    caller.wait_for("confirmed", timeout=30)
    callee.wait_for("confirmed", timeout=30)
    wait_until(lambda: any(e.get("first_audio") for e in caller.events("media")), 10,
               "the caller's first audio")
    recordings = {side: {"mouth": s.record("mouth.monitor" if microphone == "mouth"
                                           else "microphone"),
                         "speaker": s.record("speaker.monitor")}
                  for side, s in servers.items()}
    for recs in recordings.values():
        for recording in recs.values():
            recording.wait_started()
    playbacks = []
    phone_start = {"caller": phone_clock(caller), "callee": phone_clock(callee)}
    if microphone == "mouth":
        for side, server in servers.items():
            # Turns, as in a conversation: the caller's phrase while the callee is silent,
            # then the callee's.
            lead = 0.5 if side == "caller" else 0.5 + PHRASE
            samples, _ = sound.tone_loop(PITCHES[side], seconds, pause=PHRASE, lead=lead)
            playbacks.append(server.play(samples))
    time.sleep(seconds + 0.8)
    phone_end = {"caller": phone_clock(caller), "callee": phone_clock(callee)}
    for playback in playbacks:
        playback.stop()
    time.sleep(0.5)  # for the last sound to reach the far ends
    signals = {side: {k: r.stop() for k, r in recs.items()} for side, recs in recordings.items()}
    caller.wait_for("ended", timeout=30)
    if keep_in:
        os.makedirs(keep_in, exist_ok=True)
        save(signals, keep_in)
    figures = {}
    for side, far, far_phone in (("caller", "callee", callee), ("callee", "caller", caller)):
        if microphone == "mouth":
            row = measure(signals[side]["mouth"], signals[far]["speaker"])
        else:
            row = measure_sine(signals[side]["mouth"], signals[far]["speaker"])
        row["packets_per_s"] = media_rate(far_phone, phone_start[far] + 500,
                                          phone_end[far])
        figures[f"{side} -> {far}"] = row
    callee.stop()
    caller.stop()
    return figures


def show(name, row):
    delay = "n/a" if row["delay_ms"] is None else f"{row['delay_ms']:.0f} ms"
    print(f"  {name:18} packets/s {row['packets_per_s']:5.1f}   level {row['level_db']:+6.1f} dB"
          f"   pitch {row['sent_hz']:4.0f} -> {row['heard_hz']:4.0f} Hz"
          f" (error {row['pitch_error_pct']:5.2f} %)   arrived {row['arrived_pct']:5.1f} %"
          f"   mouth-to-ear {delay}", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", default=os.path.join(HERE, "..", "..", "build"))
    parser.add_argument("--calls", type=int, default=5)
    parser.add_argument("--seconds", type=float, default=12)
    parser.add_argument("--microphone", choices=("mouth", "sine"), default="mouth")
    parser.add_argument("--keep", action="store_true", help="keep the run's folder and logs")
    args = parser.parse_args()
    build_dir = os.path.abspath(args.build_dir)
    root = tempfile.mkdtemp(prefix="voice-bench-")
    host = Host(root)
    try:
        service = LocalService(host, build_dir)
        run = Run(host, service, build_dir)
        users = (service.users["bob"], service.users["alice"])
        servers = {side: sound.SoundServer(host, side, args.microphone, SINE[side])
                   for side in ("caller", "callee")}
        results = []
        for number in range(1, args.calls + 1):
            figures = one_call(host, run, servers, users, args.seconds, args.microphone,
                               os.path.join(root, f"call-{number}") if args.keep else None)
            results.append(figures)
            print(f"call {number}:")
            for name, row in figures.items():
                show(name, row)
        print(f"median of {len(results)} calls ({args.microphone} microphone):")
        for name in results[0]:
            rows = [r[name] for r in results]
            median = {key: (statistics.median(v for v in (row[key] for row in rows)
                                              if v is not None)
                            if any(row[key] is not None for row in rows) else None)
                      for key in rows[0]}
            show(name, median)
    finally:
        host.close()
        if args.keep:
            print("run folder:", root)
        else:
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
