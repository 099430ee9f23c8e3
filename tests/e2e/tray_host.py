#!/usr/bin/python3
"""A tray host as a panel would be one, on the session bus of $DBUS_SESSION_BUS_ADDRESS.

  tray_host.py watch <file>      StatusNotifierWatcher: writes each registered item's
                                 "<bus name> <object path>" line to <file>; runs until killed
  tray_host.py <file> menu       prints the menu rows a panel shows: "<label>|enabled" or
                                 "<label>|disabled", "---" for a separator
  tray_host.py <file> click <label>          clicks the visible menu row with that label
  tray_host.py <file> secondary-activate   the icon click that panels pass on to the item
"""
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"


class Watcher(dbus.service.Object):
    def __init__(self, bus, out):
        super().__init__(bus, "/StatusNotifierWatcher")
        self.out = out
        self.items = []

    @dbus.service.method(WATCHER, in_signature="s", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        path = service if service.startswith("/") else "/StatusNotifierItem"
        name = sender if service.startswith("/") else service
        self.items.append(f"{name}{path}")
        with open(self.out, "a") as f:
            f.write(f"{name} {path}\n")
        self.StatusNotifierItemRegistered(f"{name}{path}")

    @dbus.service.method(WATCHER, in_signature="s")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemRegistered(self, item):
        pass

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, prop):
        return self.GetAll(interface)[prop]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {
            "RegisteredStatusNotifierItems": dbus.Array(self.items, signature="s"),
            "IsStatusNotifierHostRegistered": dbus.Boolean(True),
            "ProtocolVersion": dbus.Int32(0),
        }


def watch(out):
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    # Both stay referenced while the loop runs: the name and the object are the host.
    host = (dbus.service.BusName(WATCHER, bus), Watcher(bus, out))
    GLib.MainLoop().run()
    return host


def rows(layout):
    _, props, children = layout
    for child in children:
        cid, cprops, _ = child
        yield int(cid), cprops
        yield from rows(child)


def item_of(file):
    with open(file) as f:
        name, path = f.read().split()[-2:]
    return dbus.SessionBus().get_object(name, path)


def main():
    if sys.argv[1] == "watch":
        return watch(sys.argv[2])
    item = item_of(sys.argv[1])
    command = sys.argv[2]
    if command == "secondary-activate":
        item.SecondaryActivate(0, 0, dbus_interface=ITEM)
        return 0
    menu_path = item.Get(ITEM, "Menu", dbus_interface=dbus.PROPERTIES_IFACE)
    menu = dbus.SessionBus().get_object(item.bus_name, menu_path)
    _, layout = menu.GetLayout(0, -1, [], dbus_interface=MENU)
    entries = list(rows(layout))
    if command == "menu":
        for _, props in entries:
            if not bool(props.get("visible", True)):
                continue
            if props.get("type") == "separator":
                print("---")
            else:
                print(f"{props.get('label', '')}|{'enabled' if props.get('enabled', True) else 'disabled'}")
        return 0
    if command == "click":
        for cid, props in entries:
            if str(props.get("label", "")) == sys.argv[3] and bool(props.get("visible", True)):
                menu.Event(cid, "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0),
                           dbus_interface=MENU)
                return 0
        print(f"no menu row {sys.argv[3]!r}", file=sys.stderr)
        return 1
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
