#!/usr/bin/python3
"""Another X client for the clipboard tests, in the roles no ready-made tool plays.

stall         takes CLIPBOARD and never answers a request
stall-data    takes CLIPBOARD, lists its targets, and never sends their data
raw TARGET    asks the CLIPBOARD owner for TARGET and prints the reply's type name only
multiple      asks for UTF8_STRING, STRING and a target nobody offers in one MULTIPLE request and
              prints each answer (or "refused")
manager       owns CLIPBOARD_MANAGER; on SAVE_TARGETS reads CLIPBOARD's UTF8_STRING, prints it,
              and confirms
no-targets T  takes CLIPBOARD with the text T as an old client does: refuses TARGETS, answers
              UTF8_STRING
many-targets N T  takes CLIPBOARD listing N made-up targets besides UTF8_STRING, which holds T
flood N       asks the CLIPBOARD owner for TARGETS N times without waiting for answers, then once
              for UTF8_STRING, prints "flooding" and stays (at most 60 s)
"""
import sys
import time

from Xlib import X, Xatom, display
from Xlib.protocol import event


def main():
    d = display.Display()
    w = d.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent,
                                      event_mask=X.PropertyChangeMask)
    atom = lambda name: d.intern_atom(name)
    clipboard = atom("CLIPBOARD")
    role = sys.argv[1]

    def own():
        w.change_property(atom("PEER_TIME"), Xatom.INTEGER, 32, [])
        while True:
            e = d.next_event()
            if e.type == X.PropertyNotify:
                break
        w.set_selection_owner(clipboard, e.time)
        d.sync()
        print("ready", flush=True)

    def answer(e, prop_type, format, data):
        prop = e.property
        if prop_type is None:
            prop = X.NONE
        else:
            e.requestor.change_property(prop, prop_type, format, data)
        e.requestor.send_event(event.SelectionNotify(
            time=e.time, requestor=e.requestor, selection=e.selection, target=e.target,
            property=prop))
        d.flush()

    if role in ("no-targets", "many-targets"):
        if role == "no-targets":
            listed, text = None, sys.argv[2]
        else:
            listed = [atom("TARGETS"), atom("UTF8_STRING")] + [
                atom("PEER_MADE_UP_%d" % i) for i in range(int(sys.argv[2]))]
            text = sys.argv[3]
        own()
        while True:
            e = d.next_event()
            if e.type != X.SelectionRequest:
                continue
            if e.target == atom("TARGETS") and listed is not None:
                answer(e, Xatom.ATOM, 32, listed)
            elif e.target == atom("UTF8_STRING"):
                answer(e, atom("UTF8_STRING"), 8, text.encode())
            else:
                answer(e, None, 8, b"")

    if role == "flood":
        targets, data = atom("TARGETS"), atom("PEER_DATA")
        for _ in range(int(sys.argv[2])):
            w.convert_selection(clipboard, targets, data, X.CurrentTime)
        w.convert_selection(clipboard, atom("UTF8_STRING"), data, X.CurrentTime)
        d.flush()
        print("flooding", flush=True)
        started = time.time()
        while time.time() < started + 60:
            while d.pending_events():
                d.next_event()
            time.sleep(0.05)
        return 0

    if role in ("stall", "stall-data"):
        w.change_property(atom("PEER_TIME"), Xatom.INTEGER, 32, [])
        while True:
            e = d.next_event()
            if e.type == X.PropertyNotify:
                break
        w.set_selection_owner(clipboard, e.time)
        d.sync()
        print("ready", flush=True)
        while True:
            e = d.next_event()
            if role == "stall-data" and e.type == X.SelectionRequest and \
                    e.target == atom("TARGETS"):
                targets = [atom("TARGETS"), atom("UTF8_STRING"), atom("image/png")]
                e.requestor.change_property(e.property, Xatom.ATOM, 32, targets)
                e.requestor.send_event(event.SelectionNotify(
                    time=e.time, requestor=e.requestor, selection=e.selection,
                    target=e.target, property=e.property))
                d.flush()

    if role == "raw":
        w.convert_selection(clipboard, atom(sys.argv[2]), atom("PEER_DATA"), X.CurrentTime)
        d.flush()
        deadline = time.time() + 5
        while time.time() < deadline:
            if d.pending_events() == 0:
                time.sleep(0.01)
                continue
            e = d.next_event()
            if e.type == X.SelectionNotify:
                if e.property == X.NONE:
                    print("refused")
                    return 0
                reply = w.get_full_property(atom("PEER_DATA"), X.AnyPropertyType)
                print(d.get_atom_name(reply.property_type))
                return 0
        return 1

    if role == "multiple":
        names = ["UTF8_STRING", "STRING", "image/x-nobody"]
        pairs = []
        for i, name in enumerate(names):
            pairs += [atom(name), atom("PEER_PART_%d" % i)]
        w.change_property(atom("PEER_PAIRS"), atom("ATOM_PAIR"), 32, pairs)
        w.convert_selection(clipboard, atom("MULTIPLE"), atom("PEER_PAIRS"), X.CurrentTime)
        d.flush()
        while True:
            e = d.next_event()
            if e.type == X.SelectionNotify:
                break
        if e.property == X.NONE:
            print("refused")
            return 0
        answered = w.get_full_property(atom("PEER_PAIRS"), X.AnyPropertyType).value
        for i, name in enumerate(names):
            if answered[2 * i + 1] == X.NONE:
                print(name, "refused")
                continue
            part = w.get_full_property(atom("PEER_PART_%d" % i), X.AnyPropertyType)
            print(name, part.value.hex())
        return 0

    if role == "manager":
        manager = atom("CLIPBOARD_MANAGER")
        w.set_selection_owner(manager, X.CurrentTime)
        d.sync()
        print("ready", flush=True)
        while True:
            e = d.next_event()
            if e.type != X.SelectionRequest or e.target != atom("SAVE_TARGETS"):
                continue
            w.convert_selection(clipboard, atom("UTF8_STRING"), atom("PEER_DATA"), e.time)
            d.flush()
            while True:
                reply = d.next_event()
                if reply.type == X.SelectionNotify:
                    break
            saved = w.get_full_property(atom("PEER_DATA"), X.AnyPropertyType)
            sys.stdout.write(saved.value.decode() if saved else "")
            sys.stdout.flush()
            e.requestor.send_event(event.SelectionNotify(
                time=e.time, requestor=e.requestor, selection=e.selection,
                target=e.target, property=e.property))
            d.flush()
            return 0


if __name__ == "__main__":
    sys.exit(main())
