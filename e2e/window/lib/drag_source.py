"""A small window at the screen's top left corner from which files can be dragged.

Usage: drag_source.py FILE... ; a drag started on the window carries the files' file:// URIs,
in the order given, as text/uri-list. Prints "ready" once the window is shown. Also serves as
another window that can take the focus from the program's.

Runs on Debian's python3 with python3-gi and GTK 3.
"""

import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gio, Gtk  # noqa: E402

uris = [Gio.File.new_for_path(path).get_uri() for path in sys.argv[1:]]

window = Gtk.Window(title="Harvelo test drag source")
window.set_default_size(200, 200)
window.move(0, 0)
area = Gtk.EventBox()
area.add(Gtk.Label(label="drag"))
window.add(area)
area.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
area.drag_source_add_uri_targets()
area.connect("drag-data-get", lambda _w, _c, data, _i, _t: data.set_uris(uris))
window.connect("destroy", Gtk.main_quit)
window.connect("map-event", lambda *_: print("ready", flush=True))
window.show_all()
Gtk.main()
