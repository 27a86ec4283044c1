#!/usr/bin/env python3
# A GTK 3 window to inject text into: a second toolkit beside the Qt target,
# driven by the same line protocol (see zidi_injection_target.cpp).
# Fields: "plain" (an entry), "notes" (a multi-line text view), "password"
# (an entry that hides its text), and inside the popover of a "Login" menu
# button "find" (a search entry) and "secret" (an entry that hides its
# text), its popover opened when one of them is focused. With "--labels N", N labels in a scrolled
# list above the fields make its accessibility tree large, as a long list or a
# big document does. A menu bar above them holds a "File" menu, opened as a
# user opens it (a click, or F10), which then holds the keyboard and the
# pointer. A "More" menu button beside it opens a popover, and the entry's
# emoji chooser opens with Ctrl+. (or Ctrl+;): popups inside the window that
# take its focus and grab nothing. A "Jump" menu button's popover holds one
# button, "To notes", focused as the popover opens: pressed (Return), it puts
# the focus in the notes, as an application's popover that hands the focus
# on to another field does. Reads commands on stdin:
#   focus <field>    give the field the keyboard focus
#   clear <field>    empty the field
#   set <field> <base64 UTF-8> <start> <end>
#                    replace the field's text, then select from start to end
#                    (the caret at end)
#   copy <base64 UTF-8>
#                    own the clipboard with this text, as a copy in any GTK
#                    text field does
#   where-menu [popover|jump]
#                    report where the "File" menu's title (or the "More"
#                    or "Jump" button) is on the screen
#   dialog-after <ms>
#                    that long from now, open a modal dialog transient for
#                    the window, its entry ("dialog") focused, as a program
#                    asking something of its user does
#   close-dialog     close that dialog
#   second-window    open a second main window, not transient for the
#                    first, its entry ("second") focused, as another
#                    document's window of the same program
#   work-until <base64 path>
#                    busy computing until a file is at that path, answering
#                    nobody meanwhile, as a busy application does
#   quit
# Reports on stdout: "ready", "focus <field> <0|1 window active>",
# "text <field> <base64 UTF-8>" after every change, "cleared", "set",
# "copied", "working", "menu-at <x> <y>", "menu 1" when the menu shows and
# "menu 0" when it closes, "dialog 1" once the dialog's entry has the focus
# and "dialog 0" once it is closed, "second 1" once the second window's
# entry has the focus.
import base64
import os
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import GLib  # noqa: E402

# Its windows' WM_CLASS is ("zidi-gtk-target", "ZidiGtkTarget"), whatever
# the interpreter's name.
GLib.set_prgname("zidi-gtk-target")
from gi.repository import Gdk, Gtk  # noqa: E402

Gdk.set_program_class("ZidiGtkTarget")


def report(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def encoded(text):
    return base64.b64encode(text.encode("utf-8")).decode("ascii")


class Target:
    def __init__(self, labels):
        self.window = Gtk.Window(title="gtk injection target")
        self.window.set_default_size(400, 300)
        box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=6)
        menubar = Gtk.MenuBar()
        self.file_item = Gtk.MenuItem(label="File")
        file_menu = Gtk.Menu()
        for label in ("New", "Open", "Save"):
            file_menu.append(Gtk.MenuItem(label=label))
        file_menu.connect("show", lambda *_: report("menu 1"))
        file_menu.connect("hide", lambda *_: report("menu 0"))
        self.file_item.set_submenu(file_menu)
        menubar.append(self.file_item)
        top = Gtk.Box(orientation=Gtk.Orientation.HORIZONTAL)
        top.pack_start(menubar, True, True, 0)
        self.more = self.menu_button(top, "More", [Gtk.ModelButton(text=label) for label in ("Bold", "Italic")])
        self.find = Gtk.SearchEntry()
        self.secret = Gtk.Entry()
        self.secret.set_visibility(False)
        self.login = self.menu_button(top, "Login", [self.find, self.secret])
        to_notes = Gtk.Button(label="To notes")
        # The focus moved out of a popover closes it, and it gives the focus
        # back to nothing.
        to_notes.connect("clicked", lambda *_: self.notes.grab_focus())
        self.jump = self.menu_button(top, "Jump", [to_notes])
        box.pack_start(top, False, False, 0)
        if labels:
            rows = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
            for i in range(labels):
                rows.pack_start(Gtk.Label(label="line %d" % i), False, False, 0)
            scrolled = Gtk.ScrolledWindow()
            scrolled.set_min_content_height(120)
            scrolled.add(rows)
            box.pack_start(scrolled, True, True, 0)
        self.plain = Gtk.Entry()
        self.password = Gtk.Entry()
        self.password.set_visibility(False)
        self.notes = Gtk.TextView()
        self.fields = {"plain": self.plain, "password": self.password, "notes": self.notes, "find": self.find,
                       "secret": self.secret}
        for widget in (self.plain, self.password, self.notes):
            box.pack_start(widget, widget is self.notes, widget is self.notes, 0)
        self.window.add(box)
        self.plain.connect("changed", lambda e: report("text plain " + encoded(e.get_text())))
        self.password.connect("changed", lambda e: report("text password " + encoded(e.get_text())))
        self.find.connect("changed", lambda e: report("text find " + encoded(e.get_text())))
        self.secret.connect("changed", lambda e: report("text secret " + encoded(e.get_text())))
        self.notes.get_buffer().connect("changed", lambda b: report("text notes " + encoded(self.notes_text())))
        self.window.connect("notify::is-active", lambda *_: self.report_focus())
        self.in_popover = False
        self.dialog = None
        self.window.connect("set-focus", self.focus_moved)
        self.window.connect("destroy", Gtk.main_quit)
        self.wanted = None
        self.pending = b""
        GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                          GLib.IOCondition.IN | GLib.IOCondition.HUP, self.read)
        self.window.show_all()

    @staticmethod
    def menu_button(bar, label, widgets):
        # A menu button at the end of `bar` whose popover holds `widgets`, one under the other.
        button = Gtk.MenuButton(label=label)
        popover = Gtk.Popover()
        items = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=4)
        for widget in widgets:
            items.pack_start(widget, False, False, 0)
        items.show_all()
        popover.add(items)
        button.set_popover(popover)
        bar.pack_start(button, False, False, 0)
        return button

    def open_dialog(self):
        self.dialog = Gtk.Dialog(title="gtk injection dialog", transient_for=self.window, modal=True)
        entry = Gtk.Entry()
        self.fields["dialog"] = entry
        entry.connect("changed", lambda e: report("text dialog " + encoded(e.get_text())))
        self.dialog.get_content_area().pack_start(entry, False, False, 0)
        # Said once the entry has the keyboard focus in the active dialog.
        entry.connect("focus-in-event", lambda *_: report("dialog 1") or False)
        self.dialog.show_all()
        entry.grab_focus()
        self.dialog.present()
        return False

    def open_second_window(self):
        second = Gtk.Window(title="gtk injection target, second")
        entry = Gtk.Entry()
        self.fields["second"] = entry
        entry.connect("changed", lambda e: report("text second " + encoded(e.get_text())))
        entry.connect("focus-in-event", lambda *_: report("second 1") or False)
        second.add(entry)
        second.show_all()
        entry.grab_focus()
        second.present()

    def close_dialog(self):
        if self.dialog is not None:
            self.dialog.destroy()
            self.dialog = None
            self.fields.pop("dialog", None)
        report("dialog 0")

    def notes_text(self):
        buffer = self.notes.get_buffer()
        return buffer.get_text(buffer.get_start_iter(), buffer.get_end_iter(), True)

    def report_focus(self):
        if self.wanted is None:
            return
        focused = self.window.get_focus()
        name = next((n for n, w in self.fields.items() if w is focused), "none")
        if name == self.wanted and self.window.is_active():
            report("focus %s 1" % name)
            self.wanted = None

    def focus_moved(self, _window, _widget):
        # Told once the toolkit is idle: its accessibility tells the focus
        # change from an idle of its own, and the popover maps meanwhile.
        GLib.idle_add(self.report_popover, priority=GLib.PRIORITY_LOW)

    def report_popover(self):
        widget = self.window.get_focus()
        popover = widget is not None and widget.get_ancestor(Gtk.Popover) is not None and widget.get_mapped()
        if popover != self.in_popover:
            self.in_popover = popover
            report("popover %d" % popover)
        return False

    def read(self, _source, condition):
        chunk = sys.stdin.buffer.raw.read(65536) if condition & GLib.IOCondition.IN else b""
        if not chunk:
            Gtk.main_quit()
            return False
        self.pending += chunk
        while b"\n" in self.pending:
            line, self.pending = self.pending.split(b"\n", 1)
            self.command(line.decode("utf-8").split(" "))
        return True

    def command(self, words):
        verb = words[0]
        if verb == "focus":
            self.wanted = words[1]
            self.window.present()
            if words[1] in ("find", "secret"):
                self.login.set_active(True)
            self.fields[words[1]].grab_focus()
            self.report_focus()
        elif verb == "clear":
            widget = self.fields[words[1]]
            if widget is self.notes:
                widget.get_buffer().set_text("")
            else:
                widget.set_text("")
            report("cleared")
        elif verb == "set":
            widget = self.fields[words[1]]
            text = base64.b64decode(words[2]).decode("utf-8")
            start, end = int(words[3]), int(words[4])
            if widget is self.notes:
                buffer = widget.get_buffer()
                buffer.set_text(text)
                buffer.select_range(buffer.get_iter_at_offset(end), buffer.get_iter_at_offset(start))
            else:
                widget.set_text(text)
                widget.select_region(start, end)
            report("set")
        elif verb == "copy":
            clipboard = Gtk.Clipboard.get_for_display(Gdk.Display.get_default(), Gdk.SELECTION_CLIPBOARD)
            text = base64.b64decode(words[1]).decode("utf-8")
            clipboard.set_text(text, -1)
            report("copied")
        elif verb == "where-menu":
            item = {"popover": self.more, "jump": self.jump}.get(words[1] if len(words) > 1 else "", self.file_item)
            allocation = item.get_allocation()
            x, y = item.translate_coordinates(self.window, allocation.width // 2, allocation.height // 2)
            _, origin_x, origin_y = self.window.get_window().get_origin()
            report("menu-at %d %d" % (origin_x + x, origin_y + y))
        elif verb == "dialog-after":
            GLib.timeout_add(int(words[1]), self.open_dialog)
            report("dialog soon")
        elif verb == "close-dialog":
            self.close_dialog()
        elif verb == "second-window":
            self.open_second_window()
        elif verb == "work-until":
            report("working")
            path = base64.b64decode(words[1]).decode("utf-8")
            while not os.path.exists(path):
                pass  # the look at the file is the work
        elif verb == "quit":
            Gtk.main_quit()


arguments = sys.argv[1:]
Target(int(arguments[arguments.index("--labels") + 1]) if "--labels" in arguments else 0)
GLib.idle_add(lambda: report("ready"))
Gtk.main()
