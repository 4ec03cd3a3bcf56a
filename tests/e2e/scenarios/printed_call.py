"""The README's path to a call, as a new user takes it: the command that local-service prints
(and ./scripts/run shows) for calling the program from a headless phone, run exactly as printed,
rings the signed-in program; Answer on the toast connects it and the far end's counters show
sound both ways; End call ends it at the far end. The same command with its media on loopback
only (a far end the program can never reach) is answered too, and the program's own ICE
watchdog ends that call with the text that says the call's audio was lost."""

import time

from harness.far_end import SipPhone

from scenarios import calls

# Packets the far end must count. It sends 50 a second once the media path is up (a call whose
# media never started shows 1), two seconds' worth here. The program's microphone is the sound
# server's steady tone, which its noise suppression and Opus's discontinuous transmission
# carry in a few packets every second or two; ten of them, decoded, are its sound.
TO_PROGRAM = 100
FROM_PROGRAM = 10
AUDIO_LOST = "Call audio was lost. Check your connection and try again."


def sound_both_ways(phone):
    """The far end decodes the program's audio, and its counters show the packets of both
    directions."""
    media = phone.events("media")
    counted = [e for e in media if "packets_received" in e]
    return (any(e.get("first_audio") for e in media) and counted
            and counted[-1]["packets_received"] >= FROM_PROGRAM
            and counted[-1]["packets_sent"] >= TO_PROGRAM)


def answer_on_toast(s, caller):
    s.app.find("push button", "Answer", within=s.app.window("Nembra"), timeout=30).press()
    caller.wait_for("confirmed", timeout=20)
    return s.app.find("push button", "End call", timeout=15)


def run(s):
    service, _ = calls.sign_in_registered(s)
    bob = service.users["bob"]
    command = service.printed_call_command()
    s.expect(command[-2:] == ["--call", service.users["alice"].extension],
             f"the printed command calls the signed-in user: {command}")

    caller = SipPhone(s, bob, argv=command)
    end_call = answer_on_toast(s, caller)
    s.wait(lambda: sound_both_ways(caller), 30,
           "sound both ways at the far end of the printed command")
    s.step("printed command connected with sound")
    end_call.press()
    caller.wait_for("ended", timeout=15)
    s.app.wait_gone("push button", "End call")
    caller.process.wait(timeout=15)

    # Media that can never start: the same command with its media on loopback only. The
    # program's ICE checks since it answered, so its watchdog gives up first and says why (the
    # far end, a little later, would hang up without a word).
    unreachable = SipPhone(s, bob, argv=[*command, "--loopback-media"], name="sip-phone-loopback")
    answer_on_toast(s, unreachable)
    confirmed = time.monotonic()
    s.app.find("alert", AUDIO_LOST, timeout=20)
    print(f"media never started: the program said so {time.monotonic() - confirmed:.1f} s after "
          "the call was confirmed")
    s.step("call whose media never started")
    s.app.wait_gone("push button", "End call")
    unreachable.wait_for("ended", timeout=15)
    s.expect(all(e.get("packets_received", 0) == 0 for e in unreachable.events("media")),
             "no packet reached the loopback far end")
