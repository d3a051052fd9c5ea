"""Runs one scenario page in WebKitGTK 4.1, the Linux launcher's browser, and prints the
report that dev/scenarios.js writes as one JSON line. Needs a display (xvfb-run) and
Debian's python3-gi with gir1.2-webkit2-4.1.

    xvfb-run -a /usr/bin/python3 webkit_report.py URL [TIMEOUT_SECONDS]
"""

import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import GLib, Gtk, WebKit2  # noqa: E402

READ_REPORT = ("(() => { const box = document.getElementById('scenario-report');"
               " return box ? box.textContent : ''; })()")


def main() -> None:
    url = sys.argv[1]
    timeout = int(sys.argv[2]) if len(sys.argv) > 2 else 120
    window = Gtk.Window()
    window.set_default_size(1366, 768)
    # Nothing kept between runs: a later run on a port an earlier run had would otherwise
    # find that run's local storage (the last user, the theme).
    view = WebKit2.WebView(is_ephemeral=True)
    window.add(view)
    window.show_all()
    found = {"report": ""}

    def read(source, result):
        try:
            found["report"] = source.evaluate_javascript_finish(result).to_string()
        except GLib.Error:
            found["report"] = ""
        if found["report"]:
            Gtk.main_quit()
        else:
            GLib.timeout_add(250, poll)

    def poll():
        view.evaluate_javascript(READ_REPORT, -1, None, None, None, read)
        return False

    GLib.timeout_add(500, poll)
    GLib.timeout_add_seconds(timeout, Gtk.main_quit)
    view.load_uri(url)
    Gtk.main()
    print(found["report"] or '{"failures": ["the scenario wrote no report"], "checks": [], "notes": {}}')


if __name__ == "__main__":
    main()
