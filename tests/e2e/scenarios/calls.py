"""What the call scenarios share: a signed-in, registered phone, the in-call workspace's
controls and the far ends' reports."""

import itertools
import time

from harness import accessibility, sound
from harness.desktop import PROGRAM_TONE
from harness.far_end import SipPhone

from scenarios import shell, sign_in


def sign_in_registered(s, user_name="alice"):
    """Starts the service and the program, signs in and waits until Settings reads the phone
    registered; returns the service and the signed-in user."""
    service, _ = sign_in.first_start(s)
    user = service.users[user_name]
    sign_in.fill(s.app, user.username, user.password, service.account)
    sign_in.submit(s.app)
    shell.wait_for_shell(s.app, user)
    shell.open_section(s.app, "Settings")
    s.app.find("label", shell.REGISTERED, timeout=30)
    return service, user


def dial(app, number):
    """Types `number` into the dialer of Home and sends it with Enter."""
    shell.open_section(app, "Home")
    field = app.find("text", "Dial a name or number")
    field.type_text(number)
    accessibility.press_keys("Return")


# What a listening far end's microphone says; the program's says desktop.PROGRAM_TONE.
FAR_END_TONE = 1000
_sound_servers = itertools.count(1)


def far_end(s, user, *options, listening=False):
    """A registered sip-phone of `user` running `options`. A listening one has a sound server
    of its own: it speaks in bursts of FAR_END_TONE into its microphone, and what it plays can
    be heard (`hears_program`)."""
    env = None
    if listening:
        server = sound.SoundServer(s.desktop, f"sound-{user.username}-{next(_sound_servers)}")
        samples, _ = sound.tone_loop([FAR_END_TONE], 10)
        server.play(samples, repeat=True)
        env = server.env
        options = (*options, "--sound-devices")
    phone = SipPhone(s, user, list(options), env=env)
    phone.sound_server = server if listening else None
    phone.wait_for("registered")
    return phone


def listen(server_env, device, seconds):
    recording = sound.Recording(server_env, device)
    recording.wait_started()
    time.sleep(seconds)
    return recording.stop()


def wait_for_voice(s, phone, timeout=20):
    """Audio both ways by its content: the listening far end plays the program's tone, and the
    program plays the far end's bursts on the desktop's speaker."""
    wait_for_media(s, phone, timeout=timeout)

    def heard(env, hz, share):
        return sound.holds_tone(listen(env, "speaker.monitor", 2.0), hz, share=share)

    s.wait(lambda: heard(phone.sound_server.env, PROGRAM_TONE, 0.5), timeout,
           f"{phone.user.username}'s phone to play the program's {PROGRAM_TONE} Hz tone")
    # The bursts sound three fifths of the time.
    s.wait(lambda: heard(s.desktop.env, FAR_END_TONE, 0.3), timeout,
           f"the program to play {phone.user.username}'s {FAR_END_TONE} Hz bursts")


def media_flowing(phone, call="call"):
    """Whether the far end's leg `call` both sends and receives audio packets and has decoded
    the program's audio."""
    media = [e for e in phone.events("media") if e.get("call") == call]
    counted = [e for e in media if "packets_received" in e]
    return (any(e.get("first_audio") for e in media) and counted
            and counted[-1]["packets_received"] > 0 and counted[-1]["packets_sent"] > 0)


def wait_for_media(s, phone, call="call", timeout=20):
    s.wait(lambda: media_flowing(phone, call), timeout,
           f"audio both ways on {phone.user.username}'s {call} leg")


def call_log_rows(app):
    return app.items("push button", lambda name: name.startswith("Call "))
