#!/usr/bin/python3
"""What a Wayland client committed, read from its protocol log (WAYLAND_DEBUG=1).

  wl-buffers.py LOG TITLE    one line for each buffer committed to the surface of the
                             top-level titled TITLE: "WIDTH HEIGHT SCALE DESTINATION",
                             the buffer's pixels, its wl_surface buffer scale and the
                             viewport's destination ("-" without one)
  wl-buffers.py LOG TITLE frame
                             the same surface's frame: "server" where the compositor
                             draws it (xdg-decoration answered server side), "client
                             N" where the client drew one in N subsurfaces of its own
                             (libdecor), "none" otherwise

Object ids are followed as the log goes, so ids that are used again (a role made
again under libdecor, buffers) name what they named at that point.
"""

import re
import sys

REQUEST = re.compile(r"^\[[\d. ]+\]\s+-> (\w+)@(\d+)\.(\w+)\((.*)\)$")
EVENT = re.compile(r"^\[[\d. ]+\]\s+(?:discarded )?(\w+)@(\d+)\.(\w+)\((.*)\)$")


def ids(args, kind):
    return re.findall(rf"{kind}@(\d+)", args)


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    title, want_frame = sys.argv[2], len(sys.argv) == 4
    buffers, xdg_of_toplevel, surface_of_xdg, scale, dest, viewport_of = {}, {}, {}, {}, {}, {}
    decoration_of, mode_of, subsurfaces = {}, {}, {}
    attached, commits = {}, []
    target = None
    with open(sys.argv[1], errors="replace") as log:
        for line in log:
            line = line.rstrip("\n")
            m = REQUEST.match(line)
            if m:
                iface, oid, msg, args = m.groups()
                if msg == "create_buffer":
                    new, w, h = re.match(r"new id wl_buffer@(\d+), -?\d+, (\d+), (\d+)", args).groups()
                    buffers[new] = (int(w), int(h))
                elif msg == "get_xdg_surface":
                    new, surface = ids(args, "xdg_surface")[0], ids(args, "wl_surface")[0]
                    surface_of_xdg[new] = surface
                elif msg == "get_toplevel":
                    xdg_of_toplevel[ids(args, "xdg_toplevel")[0]] = oid
                elif msg == "set_title" and iface == "xdg_toplevel" and args == f'"{title}"':
                    target = surface_of_xdg.get(xdg_of_toplevel.get(oid))
                elif msg == "get_toplevel_decoration":
                    decoration_of[ids(args, "zxdg_toplevel_decoration_v1")[0]] = \
                        surface_of_xdg.get(xdg_of_toplevel.get(ids(args, "xdg_toplevel")[0]))
                elif msg == "get_subsurface":
                    parent = ids(args, "wl_surface")[-1]
                    subsurfaces[parent] = subsurfaces.get(parent, 0) + 1
                elif msg == "get_viewport":
                    viewport_of[ids(args, "wp_viewport")[0]] = ids(args, "wl_surface")[0]
                elif msg == "set_destination":
                    dest[viewport_of.get(oid)] = args.replace(", ", "x")
                elif msg == "set_buffer_scale":
                    scale[oid] = int(args)
                elif msg == "attach":
                    b = ids(args, "wl_buffer")
                    attached[oid] = buffers.get(b[0]) if b else None
                elif msg == "commit" and iface == "wl_surface" and attached.get(oid):
                    w, h = attached[oid]
                    commits.append((oid, f"{w} {h} {scale.get(oid, 1)} {dest.get(oid, '-')}"))
                    attached[oid] = None
                continue
            m = EVENT.match(line)
            if m and m.group(3) == "configure" and m.group(1) == "zxdg_toplevel_decoration_v1":
                mode_of[decoration_of.get(m.group(2))] = m.group(4)
    if target is None:
        sys.exit(f"no top-level titled {title!r} in the log")
    if want_frame:
        if mode_of.get(target) == "2":
            print("server")
        elif subsurfaces.get(target):
            print(f"client {subsurfaces[target]}")
        else:
            print("none")
        return
    for surface, what in commits:
        if surface == target:
            print(what)


if __name__ == "__main__":
    main()
