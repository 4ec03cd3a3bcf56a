"""An outgoing call typed in the dialer and sent with Enter; a blind transfer of it to a
colleague picked in the transfer picker; a warm transfer with its consultation call (the
picker's heading and progress named for a screen reader), then the colleagues' presence dots; the
three-way flow through the conference backend into a bridge sip-phone, where the keypad's
digits then arrive on the host's leg; End all."""

from scenarios import calls, shell


def run(s):
    service, alice = calls.sign_in_registered(s)
    app = s.app
    bob, carol = service.users["bob"], service.users["carol"]

    # An outgoing call, typed and sent with Enter.
    bob_phone = calls.far_end(s, bob, "--answer", listening=True)
    calls.dial(app, bob.extension)
    bob_phone.wait_for("confirmed", timeout=20)
    app.find("push button", "End call", timeout=15)
    calls.wait_for_voice(s, bob_phone)
    s.step("outgoing call connected")

    # Blind transfer to Carol from the picker: Bob's phone follows the transfer and Carol's
    # answers it; the program's call ends.
    carol_phone = calls.far_end(s, carol, "--answer", "--hangup-after", "3")
    app.find("push button", "Transfer").press()
    app.find("push button", "Blind transfer").press()
    target = app.find("push button", "Transfer " + carol.name)
    s.step("blind transfer picker")
    target.press()
    transferred = carol_phone.wait_for("confirmed", timeout=20)
    s.expect(bob.extension in transferred.get("remote", "") or bob.sip_user in
             transferred.get("remote", ""), f"Carol's call comes from Bob: {transferred}")
    app.wait_gone("push button", "End call", timeout=15)
    s.step("blind transfer to carol")
    bob_phone.process.wait(20)
    carol_phone.process.wait(20)

    # Warm transfer: Bob is held while Alice consults Carol, then Complete transfer hands Bob
    # to Carol (his phone replaces Carol's call with Alice by one of its own).
    bob_phone = calls.far_end(s, bob, "--answer")
    carol_phone = calls.far_end(s, carol, "--answer", listening=True)
    calls.dial(app, bob.extension)
    bob_phone.wait_for("confirmed", timeout=20)
    app.find("push button", "Transfer", timeout=15).press()
    app.find("push button", "Warm transfer").press()
    app.find("push button", "Consult " + carol.name).press()
    bob_phone.wait_for("held", timeout=15)
    carol_phone.wait_for("confirmed", timeout=20)
    complete = app.find("push button", "Complete transfer")
    # Offered once the consultation call is connected.
    s.wait(lambda: complete.enabled, 15, "Complete transfer to be offered")
    # The picker's heading and its progress pill are named for a screen reader.
    app.find("label", "WARM TRANSFER")
    app.find("label", "Consult connected")
    # Bob is held: what the program plays is Carol's, and what she hears the program's.
    calls.wait_for_voice(s, carol_phone)
    s.step("consulting carol")
    complete.press()
    replacing = carol_phone.wait_for("confirmed", timeout=20, count=2)
    s.expect(replacing.get("call") == "replacing", f"Bob replaces the consultation: {replacing}")
    app.wait_gone("push button", "End call", timeout=15)
    s.step("warm transfer completed")

    # The colleagues' presence dots in the directory are named by what they show.
    shell.open_section(app, "Contacts")
    app.find(None, lambda name: name in ("Available", "Busy"), timeout=30)
    s.step("colleagues' presence")

    # Three-way: Bob is held while Alice calls Carol privately; Merge calls joins the bridge
    # and hands both callers to it, and the backend follows the bridge's legs.
    bridge = calls.far_end(s, service.bridge, "--bridge")
    bob_phone = calls.far_end(s, bob, "--answer")
    carol_phone = calls.far_end(s, carol, "--answer")
    calls.dial(app, bob.extension)
    bob_phone.wait_for("confirmed", timeout=20)
    add_call = app.find("push button", "Add call", timeout=15)
    s.wait(lambda: add_call.enabled, 15, "Add call to be offered")
    add_call.press()
    bob_phone.wait_for("held", timeout=15)
    app.find("text", "Search contacts or enter a number")
    s.step("adding a caller")
    app.find("push button", carol.name).press()
    carol_phone.wait_for("confirmed", timeout=20)
    merge = app.find("push button", "Merge calls", timeout=15)
    s.wait(lambda: merge.enabled, 15, "Merge calls to be offered")
    calls.wait_for_media(s, carol_phone)
    s.step("private consultation with carol")

    merge.press()
    follower = BridgeFollower(service, bridge, alice, carol, bob)
    s.wait(follower.merged, 60, "the bridge to take the host, Carol and Bob")
    for user in (carol, bob):
        app.find("push button", "Disconnect " + user.name, timeout=20)
    for leg in ("leg-1", "leg-2", "leg-3"):
        calls.wait_for_media(s, bridge, leg)
    # The keypad now sends on the host's own leg into the bridge.
    app.find("push button", "Send 1").press()
    s.wait(lambda: any(e.get("call") == "leg-1" and e.get("digit") == "1"
                       for e in bridge.events("dtmf")), 15, "the bridge to receive the digit 1")
    s.step("conference call")

    app.find("push button", "End all").press()
    for phone in (bob_phone, carol_phone):
        phone.wait_for("ended", timeout=20)
    bridge.wait_for("ended", timeout=20, count=3)
    app.wait_gone("push button", "End all", timeout=15)
    app.wait_gone("push button", "End call", timeout=15)
    s.step("all calls ended")


class BridgeFollower:
    """Moves the conference backend's operation on as the bridge's legs arrive, as the real
    backend follows its bridge: the host's leg, then the added caller ("consulting"), then the
    original caller ("merged")."""

    def __init__(self, service, bridge, host, added, original):
        self.service = service
        self.bridge = bridge
        self.steps = [
            (added.extension, "consulting",
             [{"participantId": "leg-1", "role": "host", "number": host.extension},
              {"participantId": "leg-2", "role": "invited", "number": added.extension}]),
            (original.extension, "merged",
             [{"participantId": "leg-3", "role": "transferred", "number": original.extension}]),
        ]

    def merged(self):
        remotes = {event.get("remote") for event in self.bridge.events("confirmed")}
        while self.steps and self.steps[0][0] in remotes:
            _, state, participants = self.steps.pop(0)
            self.service.move_conference(state, participants)
        return not self.steps
