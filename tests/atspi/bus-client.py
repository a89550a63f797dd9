#!/usr/bin/python3
"""A client of blueform's accessible objects at the D-Bus level, below pyatspi.

  bus-client.py answers APP    the answers to a table of calls, good and bad,
                               checked against what the AT-SPI and D-Bus protocols define
                               (APP shows its main window and a box over it)
  bus-client.py burst APP N R  R rounds of N calls sent at once: every call of
                               a round answered within 5 s
  bus-client.py flood APP N    N calls sent at once whose answers are never
                               read; prints "sent" and stays until it is ended

The accessibility bus is the session bus's org.a11y.Bus. Waits up to WAIT
seconds (environment, default 10) for APP to be on the registry's desktop.
Exit status 0 when all holds; otherwise it prints what did not, and exits 1.
"""

import os
import sys
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

WAIT = float(os.environ.get("WAIT", "10"))
ACC = "/org/a11y/atspi/accessible/"
problems = []


def a11y_address():
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    return session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                             GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]


def a11y_bus():
    address = a11y_address()
    flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
    return Gio.DBusConnection.new_for_address_sync(address, flags, None, None)


def call(bus, name, path, interface, method, args=None, timeout=5000):
    """The answer's values, or the error's D-Bus name."""
    try:
        reply = bus.call_sync(name, path, interface, method, args, None, Gio.DBusCallFlags.NONE, timeout, None)
        return reply.unpack()
    except GLib.Error as e:
        return Gio.DBusError.get_remote_error(e) or e.message


def find_app(bus, app):
    end = time.monotonic() + WAIT
    while time.monotonic() < end:
        children = call(bus, "org.a11y.atspi.Registry", ACC + "root", "org.a11y.atspi.Accessible", "GetChildren")
        for name, path in children[0] if isinstance(children, tuple) else []:
            got = call(bus, name, path, "org.freedesktop.DBus.Properties", "Get",
                       GLib.Variant("(ss)", ("org.a11y.atspi.Accessible", "Name")))
            if isinstance(got, tuple) and got[0] == app:
                return name
        time.sleep(0.1)
    sys.exit(f"no application {app!r} on the desktop")


def v(signature, *values):
    return GLib.Variant(signature, values)


def answers(app):
    bus = a11y_bus()
    name = find_app(bus, app)
    props, accessible = "org.freedesktop.DBus.Properties", "org.a11y.atspi.Accessible"
    component, text = "org.a11y.atspi.Component", "org.a11y.atspi.Text"
    err = "org.freedesktop.DBus.Error."

    def at(path, interface, method, args=None):
        return call(bus, name, ACC + path, interface, method, args)

    box = at("box", component, "GetExtents", v("(u)", 0))[0]
    ok = at("ok", component, "GetExtents", v("(u)", 0))[0]
    in_box = (ok[0] - box[0], ok[1] - box[1], ok[2], ok[3])
    label = at("message", text, "GetText", v("(ii)", 0, -1))[0]
    word = label.index("paint")
    sentence = label.index("Press OK")
    sentence_end = label.index("Press Cancel")
    table = [
        # what is asked                                                            what the answer must be
        ("Set of a read-only property", at("root", props, "Set", v("(ssv)", accessible, "Name", GLib.Variant("s", "x"))),
         err + "PropertyReadOnly"),
        ("Set of the application's Id", at("root", props, "Set", v("(ssv)", "org.a11y.atspi.Application", "Id",
                                                                  GLib.Variant("i", 7))), ()),
        ("the Id set", at("root", props, "Get", v("(ss)", "org.a11y.atspi.Application", "Id")), (7,)),
        ("Set of the Id to a string", at("root", props, "Set", v("(ssv)", "org.a11y.atspi.Application", "Id",
                                                                GLib.Variant("s", "x"))), err + "InvalidArgs"),
        ("Get of an unknown property", at("root", props, "Get", v("(ss)", accessible, "Colour")),
         err + "UnknownProperty"),
        ("GetAll of an unknown interface", at("root", props, "GetAll", v("(s)", "org.example.Nothing")),
         err + "UnknownInterface"),
        ("GetAll of an interface the object lacks", at("root", props, "GetAll", v("(s)", text)),
         err + "UnknownInterface"),
        ("Get with arguments of the wrong types", at("root", props, "Get", v("(i)", 1)), err + "InvalidArgs"),
        ("GetChildAtIndex with a string", at("root", accessible, "GetChildAtIndex", v("(s)", "0")),
         err + "InvalidArgs"),
        ("GetExtents without coordinates", at("ok", component, "GetExtents"), err + "InvalidArgs"),
        ("GetExtents in unknown coordinates", at("ok", component, "GetExtents", v("(u)", 7)), err + "InvalidArgs"),
        ("GetExtents in the window's coordinates", at("ok", component, "GetExtents", v("(u)", 1)), (in_box,)),
        ("GetExtents in the parent's coordinates", at("ok", component, "GetExtents", v("(u)", 2)), (in_box,)),
        ("a method the interface lacks", at("root", accessible, "Repaint"), err + "UnknownMethod"),
        ("an interface the object lacks", at("root", "org.a11y.atspi.Action", "DoAction", v("(i)", 0)),
         err + "UnknownInterface"),
        ("the word at an offset", at("message", text, "GetStringAtOffset", v("(iu)", word + 3, 1)),
         ("paint ", word, word + 6)),
        ("the sentence at an offset", at("message", text, "GetStringAtOffset", v("(iu)", sentence + 5, 2)),
         (label[sentence:sentence_end], sentence, sentence_end)),
        ("an unknown granularity", at("message", text, "GetStringAtOffset", v("(iu)", 0, 9)), err + "InvalidArgs"),
        ("the word before, by the older call", at("message", text, "GetTextBeforeOffset", v("(iu)", word + 3, 1)),
         ("first ", word - 6, word)),
        ("frame0 as frame00", at("frame00", accessible, "GetRole"), err + "UnknownObject"),
        ("frame0 as frame-1", at("frame_1", accessible, "GetRole"), err + "UnknownObject"),
        ("frame0", at("frame0", accessible, "GetRole"), (23,)),
    ]
    for what, got, wanted in table:
        if got != wanted:
            problems.append(f"{what}: {got!r}, expected {wanted!r}")
    # Introspection names each object's interfaces and methods, and the objects under a path.
    xml = at("ok", "org.freedesktop.DBus.Introspectable", "Introspect")
    xml = xml[0] if isinstance(xml, tuple) else ""
    for part in ('<interface name="org.a11y.atspi.Action">', '<method name="DoAction">',
                 '<interface name="org.a11y.atspi.Component">', '<property name="Name" type="s" access="read"/>'):
        if part not in xml:
            problems.append(f"the button's introspection lacks {part}")
    nodes = call(bus, name, ACC[:-1], "org.freedesktop.DBus.Introspectable", "Introspect")
    nodes = nodes[0] if isinstance(nodes, tuple) else ""
    for node in ("root", "frame0", "box", "message", "ok", "cancel"):
        if f'<node name="{node}"/>' not in nodes:
            problems.append(f"the introspection of {ACC[:-1]} lacks the node {node}")


def burst(app, n, rounds):
    buses = [a11y_bus()]
    name = find_app(buses[0], app)
    for r in range(rounds):
        left = [n * len(buses)]
        loop = GLib.MainLoop()

        def done(connection, result, counter=left):
            connection.call_finish(result)
            counter[0] -= 1
            if counter[0] == 0:
                loop.quit()

        for _ in range(n):
            for bus in buses:
                bus.call(name, ACC + "message", "org.a11y.atspi.Text", "GetText", v("(ii)", 0, -1), None,
                         Gio.DBusCallFlags.NONE, 20000, None, done)
        GLib.timeout_add(5000, loop.quit)
        loop.run()
        if left[0]:
            problems.append(f"round {r + 1}: {left[0]} of {n * len(buses)} calls unanswered after 5 s")


def flood(app, n):
    import dbus
    bus = a11y_bus()
    name = find_app(bus, app)
    # libdbus, with no main loop: once sent, nothing here reads the answers.
    raw = dbus.bus.BusConnection(a11y_address())

    def send(count):
        # Introspection: large answers, some 6 kB each, that take the bus a while to carry.
        for _ in range(count):
            raw.send_message(dbus.lowlevel.MethodCallMessage(name, ACC + "message",
                                                             "org.freedesktop.DBus.Introspectable", "Introspect"))
        raw.flush()

    send(n)
    print("sent", flush=True)
    time.sleep(3600)


def main():
    commands = {"answers": (answers, 1), "burst": (burst, 3), "flood": (flood, 2)}
    if len(sys.argv) < 2 or sys.argv[1] not in commands or len(sys.argv) - 2 != commands[sys.argv[1]][1]:
        sys.exit(__doc__)
    args = [int(a) if a.isdigit() else a for a in sys.argv[2:]]
    commands[sys.argv[1]][0](*args)
    for p in problems:
        print(p)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
