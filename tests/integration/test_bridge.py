"""The bridge as the page sees it in the real launcher's window: desktop actions,
forwarding to the engine, the permission check, saving, answers after the window has
closed and the close flow. The page runs a script that the test hands to the engine;
the script reports what it saw through forwarded "test-report" requests, which the
engine records, and waits at "test-gate" requests until the test lets it go on."""

import base64
import json
import os
import shutil
import subprocess
import unittest
from pathlib import Path

import harness
import test_sample_till as till

# Records every request line in the workspace and answers:
#   auth-authorize  ok when TALVEK_TEST_SIGNED_IN is set, else a refusal with an extra member
#   test-script     the page's script, read from the file TALVEK_TEST_SCRIPT names
#   test-gate       once the file gate-NAME exists in the workspace
#   test-flag       at once, whether the file gate-NAME exists
#   test-login      a result carrying a session token
#   test-refuse     a refusal with an extra member
#   state, stop, test-report: ok with an empty result
#   anything else   its path, body and the session it carried, with an extra member
ENGINE = """import json
import os
import sys
import time
from pathlib import Path


def answer(workspace, path, body, session):
    if path == "auth-authorize":
        if os.environ.get("TALVEK_TEST_SIGNED_IN"):
            return {"ok": True, "result": {"allowed": True}}
        return {"ok": False, "error": "Sign in to continue.", "code": "signed-out"}
    if path == "test-script":
        script = Path(os.environ["TALVEK_TEST_SCRIPT"]).read_text()
        return {"ok": True, "result": {"script": script}}
    if path == "test-gate":
        gate = workspace / ("gate-" + body["name"])
        deadline = time.monotonic() + 120
        while not gate.exists() and time.monotonic() < deadline:
            time.sleep(0.02)
        return {"ok": gate.exists(), "result": {"gate": body["name"]}}
    if path == "test-flag":
        return {"ok": True, "result": (workspace / ("gate-" + body["name"])).exists()}
    if path == "test-login":
        return {"ok": True, "result": {"session": "session-1", "user": "ana"}}
    if path == "test-refuse":
        return {"ok": False, "error": "The engine refused.", "code": 7}
    if path in ("state", "stop", "test-report"):
        return {"ok": True, "result": {}}
    return {"ok": True, "result": {"path": path, "body": body, "carried": session},
            "trace": "kept"}


def main():
    workspace = Path(sys.argv[2])
    with open(workspace / "engine-requests.jsonl", "a") as log:
        for line in sys.stdin:
            request = json.loads(line)
            log.write(line if line.endswith("\\n") else line + "\\n")
            log.flush()
            response = answer(workspace, request["path"], request["body"], request["session"])
            sys.stdout.write(json.dumps(response) + "\\n")
            sys.stdout.flush()
"""

# The test interface. page.send(path, body) resolves with the answer; page.report(name,
# value) and page.gate(name) go through the engine (a gate holds the engine until the
# test opens it; page.waitFor(name) waits for the same without holding it); page.ready resolves with the answer
# to the ready report; page.answer(id) waits for the answer to an id the page did not
# send itself ("ui-error"). The script may set page.holdReady (the ready report is then
# never sent), page.prepare and page.unlock (TALVEKAppClose), and page.reportCloseResults:
# each {body, answer} of the close script's "desktop-close-result" is then reported as
# close-result-N.
INTERFACE = r"""<!doctype html><title>POS</title><p>TALVEKDraftSafety</p><script>
'use strict';
const bound = window.posSend;
const waiting = new Map();
const arrived = new Map();
const listeners = new Map();
let counter = 0;
const page = {holdReady: false, prepare: null, unlock: null, bound,
              reportCloseResults: false, closeResults: []};
page.answer = id => new Promise(resolve => {
  const answers = arrived.get(id);
  if (answers && answers.length) resolve(answers.shift());
  else listeners.set(id, resolve);
});
page.ready = page.answer('ui-ready');
window.__posFinish = (id, answer) => {
  const own = waiting.get(id) || listeners.get(id);
  if (own) {
    waiting.delete(id);
    listeners.delete(id);
    own(answer);
    return;
  }
  if (!arrived.has(id)) arrived.set(id, []);
  arrived.get(id).push(answer);
};
page.send = (path, body = null) => new Promise((resolve, reject) => {
  const id = 'p' + (++counter);
  waiting.set(id, resolve);
  bound(id, path, body).catch(error => {
    waiting.delete(id);
    reject(error);
  });
});
page.report = (name, value = null) => page.send('test-report', {name, value});
page.gate = name => page.send('test-gate', {name});
page.waitFor = async name => {
  while (!(await page.send('test-flag', {name})).result)
    await new Promise(resolve => setTimeout(resolve, 20));
};
page.throwLater = message => setTimeout(() => { throw new Error(message); });
window.posRequest = async (path, body) => {
  const answer = await page.send(path, body);
  if (path === 'desktop-close-result' && page.reportCloseResults) {
    page.closeResults.push({body, answer});
    await page.report('close-result-' + page.closeResults.length, {body, answer});
  }
  return answer;
};
window.TALVEKAppClose = {
  prepare: choice => page.prepare ? page.prepare(choice) : undefined,
  unlock: () => page.unlock ? page.unlock() : undefined,
};
const loaded = page.send('test-script').then(answer => {
  const AsyncFunction = (async () => {}).constructor;
  return new AsyncFunction('page', answer.result.script);
});
const begun = loaded.then(run => {
  page.running = run(page);
});
begun.then(() => page.running)
  .then(() => page.report('done'), error => page.report('failed', String(error.stack || error)));
window.posSend = function(id, path, body) {
  if (id === 'ui-ready' && path === 'desktop-ui-ready') {
    return begun.then(() => page.holdReady ? undefined : bound(id, path, body));
  }
  return bound.apply(this, arguments);
};
</script>"""

DISPLAY_READY = not harness.WINDOWS and bool(os.environ.get("DISPLAY")) and bool(
    shutil.which("xdotool"))

INFO = {"version": "6.6.0", "product": "POS", "native": True,
        "release_identity": "TALVEK_POS_VERSION=6.6.0"}
REFUSAL = {"ok": False, "error": "Sign in to continue.", "code": "signed-out"}
# The online client of a launcher built with the development settings: no service
# answers at their addresses in the tests, so checks end with the unreachable error.
DEFAULT_SUPPORT = {"accent": "#d10101", "name": "TALVEK Support (development)",
                   "number": "15555550100"}
UNREACHABLE = ("The TALVEK online service cannot be reached. Check this PC's internet "
               "connection and try again.")
RFC3339 = r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d)"
NO_UPDATE = {"ok": False, "error": "No verified update is available to install."}
INACTIVE = {"ok": False, "error": "This close request is no longer active."}
BAD_CONTENT = {"ok": False, "error": "Invalid export content."}
CLOSE_PROMPT = "Close TALVEK POS?"
SAVE_DIALOG = "Save TALVEK POS file"
LOGO_DIALOG = "Choose store logo"
SPLASH = "TALVEK POS · Opening"


@unittest.skipUnless(DISPLAY_READY, "the Linux window needs a display and xdotool")
class BridgeCase(harness.DesktopCase):
    def setUp(self):
        super().setUp()
        self.root = harness.scripted_engine_root(INTERFACE, "bridge-interface", ENGINE)
        self.workspace = self.folder / "Shop"

    def open(self, script: str, signed_in: bool = False, **extra_env) -> subprocess.Popen:
        """Starts the launcher on a fresh workspace with the page running script and
        returns it once its window is shown."""
        scenario = self.folder / "scenario.js"
        scenario.write_text(script)
        env = {"TALVEK_TEST_SCRIPT": str(scenario), "XDG_CACHE_HOME": str(self.folder / "cache"),
               **extra_env}
        if signed_in:
            env["TALVEK_TEST_SIGNED_IN"] = "1"
        self.launcher = self.start_launcher(["--data", str(self.workspace)], display=True, **env)
        self.window = harness.wait_until(lambda: harness.find_window("^TALVEK POS$"), "the window")
        return self.launcher

    def requests(self) -> list[dict]:
        log = self.workspace / "engine-requests.jsonl"
        if not log.exists():
            return []
        # One request a line; U+2028 inside a line is no line break here.
        return [json.loads(line) for line in log.read_text().split("\n") if line]

    def paths(self) -> list[str]:
        return [request["path"] for request in self.requests()]

    def reports(self) -> dict:
        found = {}
        for request in self.requests():
            if request["path"] == "test-report":
                found[request["body"]["name"]] = request["body"]["value"]
        return found

    def report(self, name: str):
        """The value the page reported under name; fails at once when the script failed."""
        def arrived():
            found = self.reports()
            if "failed" in found:
                raise AssertionError(f"the page's script failed: {found['failed']}")
            return found if name in found else None
        return harness.wait_until(arrived, f"the report {name}")[name]

    def open_gate(self, name: str):
        (self.workspace / f"gate-{name}").write_text("")

    def geometry(self) -> tuple[int, int]:
        shown = subprocess.run(["xdotool", "getwindowgeometry", "--shell", self.window],
                               stdout=subprocess.PIPE, text=True, check=True).stdout
        values = dict(line.split("=", 1) for line in shown.split())
        return int(values["X"]), int(values["Y"])

    def open_close_prompt(self) -> str:
        """Asks the window to close as the window manager's close button does, and
        returns the close prompt."""
        harness.ask_window_to_close(self.window)
        shown = harness.wait_until(
            lambda: window_named(CLOSE_PROMPT) or self.launcher.poll() is not None,
            "the close prompt")
        self.assertIsInstance(shown, str, "the window closed without the close prompt")
        return shown

    def request_close(self, choice: str):
        """Asks the window to close and answers the close prompt with choice."""
        answer_close_prompt(self.open_close_prompt(), choice)
        harness.wait_until(lambda: not window_named(CLOSE_PROMPT), "the prompt to close")

    def dismiss_message(self, title: str):
        """Dismisses the native message with that title."""
        dismiss_native_message(harness.wait_until(lambda: window_named(title),
                                                  f"the message {title!r}"))
        harness.wait_until(lambda: not window_named(title), f"the message {title!r} to close")

    def close_and_wait(self):
        """Closes the window as the window manager's close button does, keeping the
        receipts, and waits for the launcher to end."""
        self.request_close("keep")
        self.assertEqual(self.launcher.wait(timeout=60), 0)

    def assert_stopped_cleanly(self):
        self.assertEqual(self.paths()[-1], "stop")
        _, errors = self.launcher.communicate()
        self.assertEqual(errors, "")


class DesktopActions(BridgeCase):
    def test_actions_without_a_dialog_answer_in_the_page(self):
        self.open("""
            const answers = {};
            answers.ready = await page.ready;
            answers.info = await page.send('desktop-info', {ignored: true});
            answers.theme = await page.send('desktop-theme', {theme: 'dark'});
            for (const path of ['online-state', 'online-check', 'updates-check', 'updates-install'])
              answers[path] = await page.send(path);
            await page.report('answers', answers);

            const window = async body => (await page.send('desktop-window', body));
            const steps = {};
            steps.state = await window({action: 'state'});
            steps.restore = await window({action: 'maximize'});
            steps.spin = await window({action: 'spin'});
            steps.begin = await window({action: 'begin-gesture', id: 'g1', mode: 'drag'});
            await page.report('restored', steps);
            await page.gate('restored');
            steps.move = await window({action: 'update-gesture', id: 'g1', dx: 30, dy: 20});
            steps.refused = [
              await window({action: 'update-gesture', id: 'g2', dx: 1, dy: 1}),
              await window({action: 'update-gesture', id: 'g1', dy: 1}),
              await window({action: 'update-gesture', id: 'g1', dx: 10000.5, dy: 0}),
              await window({action: 'begin-gesture', id: 'g3', mode: 'middle'}),
            ];
            await page.report('moved', steps);
            await page.gate('moved');
            steps.maximize = await window({action: 'maximize'});
            await page.report('maximized', steps.maximize);
        """)
        answers = self.report("answers")
        self.assertEqual(answers["ready"], {"ok": True, "result": {"recorded": True}})
        self.assertEqual(answers["info"],
                         {"ok": True, "result": {**INFO, "data_folder": str(self.workspace)}})
        self.assertEqual(answers["theme"], {"ok": True, "result": {}})
        appearance = self.folder / "cache" / "TALVEK POS" / "update-appearance.json"
        self.assertEqual(json.loads(appearance.read_text()), {"dark": True})
        for path in ("online-state", "online-check", "updates-check"):
            answer = answers[path]
            self.assertTrue(answer["ok"], answer)
            report = answer["result"]
            self.assertEqual(list(report), ["available_version", "checked_at", "product",
                                            "support", "sync", "update_message", "updater"],
                             path)
            self.assertEqual(report["available_version"], "")
            self.assertEqual(report["product"], "POS")
            self.assertEqual(report["support"], DEFAULT_SUPPORT)
            self.assertEqual(report["sync"], "Local only \u00b7 device sync is not enabled")
        # The poller's first check may or may not have ended before the page asked.
        self.assertIn(answers["online-state"]["result"]["update_message"],
                      ("Not checked yet", UNREACHABLE))
        self.assertRegex(answers["online-check"]["result"]["checked_at"], "^" + RFC3339 + "$")
        self.assertEqual(answers["updates-check"]["result"]["update_message"], UNREACHABLE)
        # A failed update check leaves an idle updater offline.
        self.assertEqual(answers["updates-check"]["result"]["updater"]["stage"], "offline")
        self.assertEqual(answers["updates-install"], NO_UPDATE)

        steps = self.report("restored")
        self.assertEqual(steps["state"], {"ok": True, "result": {"maximized": True}})
        self.assertEqual(steps["restore"], {"ok": True, "result": {"maximized": False}})
        self.assertEqual(steps["spin"], {"ok": False, "error": "Unknown window action."})
        self.assertEqual(steps["begin"], {"ok": True, "result": {"maximized": False}})
        left, top = self.geometry()
        self.open_gate("restored")

        steps = self.report("moved")
        self.assertEqual(steps["move"], {"ok": True, "result": {"maximized": False}})
        self.assertEqual(steps["refused"], [{"ok": False, "error": "Unknown window action."}] * 4)
        self.assertEqual(self.geometry(), (left + 30, top + 20))
        self.open_gate("moved")
        self.assertEqual(self.report("maximized"), {"ok": True, "result": {"maximized": True}})
        self.report("done")
        # No desktop action above went to the engine.
        self.assertEqual({p for p in self.paths() if not p.startswith("test-")}, {"state"})
        self.close_and_wait()
        self.assert_stopped_cleanly()

    def test_ready_and_error_reports_are_recorded_in_the_workspace(self):
        self.open("""
            await page.report('ready', await page.ready);
            await page.gate('ready');
            await page.report('error', await page.send('desktop-ui-error', {message: 'x', screen: 7}));
            await page.gate('error');
            page.throwLater('drawer sensor lost');
            await page.report('uncaught', await page.answer('ui-error'));
        """)
        status = self.workspace / "interface-status.json"
        self.assertEqual(self.report("ready"), {"ok": True, "result": {"recorded": True}})
        self.assertEqual(status.read_text(), '{"detail":null,"stage":"desktop-ui-ready"}')
        self.assertEqual(status.stat().st_mode & 0o777, 0o600)
        self.open_gate("ready")

        self.assertEqual(self.report("error"), {"ok": True, "result": {"recorded": True}})
        self.assertEqual(status.read_text(),
                         '{"detail":{"message":"x","screen":7},"stage":"desktop-ui-error"}')
        self.open_gate("error")

        # The init script reports an uncaught error of the page.
        self.assertEqual(self.report("uncaught"), {"ok": True, "result": {"recorded": True}})
        record = json.loads(status.read_text())
        self.assertEqual(record["stage"], "desktop-ui-error")
        self.assertEqual(set(record["detail"]), {"message"})
        self.assertIn("drawer sensor lost", record["detail"]["message"])
        self.report("done")
        self.close_and_wait()


class Forwarding(BridgeCase):
    def test_other_paths_go_to_the_engine_and_come_back_unchanged(self):
        self.open("""
            const answers = {};
            answers.object = await page.send('shop-catalog', {q: 'tea', n: [1, 2.5], u: '\\u2028<&>'});
            answers.text = await page.send('shop-note', 'Çay 5 € 🍵');
            // Any id comes back as sent, whatever it holds.
            const id = '</script>\\u2029\\'"\\\\);alert(1)//';
            await page.bound(id, 'shop-id', null);
            answers.id = (await page.answer(id)).result.path;
            answers.array = await page.send('shop-list', [1, 'two', null]);
            answers.refused = await page.send('test-refuse', {a: 1});
            answers.login = await page.send('test-login');
            answers.after = await page.send('shop-after');
            answers.caseOfAction = await page.send('Desktop-Info');
            const refusals = [];
            for (const args of [[5, 'shop-bad', null], ['x', 'shop-bad'], ['x', 7, null]]) {
              try {
                await page.bound(...args);
                refusals.push('taken');
              } catch (error) {
                refusals.push(error instanceof Error);
              }
            }
            answers.refusals = refusals;
            await page.report('answers', answers);
        """)
        answers = self.report("answers")
        self.assertEqual(answers["object"], {
            "ok": True, "trace": "kept",
            "result": {"path": "shop-catalog", "body": {"q": "tea", "n": [1, 2.5], "u": "\u2028<&>"},
                       "carried": ""}})
        self.assertEqual(answers["array"]["result"]["body"], [1, "two", None])
        self.assertEqual(answers["text"]["result"]["body"], "Çay 5 € 🍵")
        self.assertEqual(answers["id"], "shop-id")
        self.assertEqual(answers["refused"], {"ok": False, "error": "The engine refused.", "code": 7})
        # The session token stays with the launcher, which sends it with later requests.
        self.assertEqual(answers["login"], {"ok": True, "result": {"user": "ana"}})
        self.assertEqual(answers["after"]["result"], {"path": "shop-after", "body": None,
                                                      "carried": "session-1"})
        self.assertEqual(answers["caseOfAction"]["result"]["path"], "Desktop-Info")
        self.assertEqual(answers["refusals"], [True, True, True])
        self.assertNotIn("shop-bad", self.paths())
        self.close_and_wait()


class Permission(BridgeCase):
    GUARDED = ["desktop-logo", "desktop-printers", "desktop-save", "desktop-folder"]

    def test_guarded_actions_answer_the_engines_refusal_while_nobody_is_signed_in(self):
        self.open("""
            const answers = {};
            for (const path of %s)
              answers[path] = await page.send(path, {filename: 'a.txt', content: 'aGk='});
            await page.report('answers', answers);
        """ % json.dumps(self.GUARDED))
        self.assertEqual(self.report("answers"), {path: REFUSAL for path in self.GUARDED})
        checks = [r for r in self.requests() if r["path"] == "auth-authorize"]
        self.assertEqual([r["body"] for r in checks], [{"action": p} for p in self.GUARDED])
        self.assertFalse(set(self.GUARDED) & set(self.paths()))
        self.assertIsNone(window_named(SAVE_DIALOG))
        self.assertIsNone(window_named(LOGO_DIALOG))
        self.close_and_wait()

    def test_printers_answer_a_list_of_names_once_allowed(self):
        printers = till.PrivateCups()
        self.addCleanup(printers.stop)
        self.open("await page.report('printers', await page.send('desktop-printers'));",
                  signed_in=True, CUPS_SERVER=printers.server)
        answer = self.report("printers")
        self.assertEqual(set(answer), {"ok", "result"}, answer)
        self.assertTrue(answer["ok"])
        self.assertEqual(sorted(answer["result"]), sorted([till.RECEIPTS, till.OFFICE]))
        self.assertIn({"action": "desktop-printers"},
                      [r["body"] for r in self.requests() if r["path"] == "auth-authorize"])
        self.close_and_wait()


class Saving(BridgeCase):
    def test_invalid_content_is_refused_before_any_dialog(self):
        self.open("""
            const answers = [];
            for (const body of [{filename: 'a.txt', content: 'aGk=!'}, {filename: 'a.txt', content: 'aG k='},
                                {filename: 'a.txt', content: 'aGk'}, 'aGk=', [1]])
              answers.push(await page.send('desktop-save', body));
            await page.report('answers', answers);
        """, signed_in=True)
        self.assertEqual(self.report("answers"),
                         [BAD_CONTENT] * 3 + [{"ok": False, "error": "Invalid export request."}] * 2)
        self.assertEqual(self.paths().count("auth-authorize"), 5)
        self.assertIsNone(window_named(SAVE_DIALOG))
        self.assertEqual(list(self.folder.rglob("a.txt")), [])
        self.close_and_wait()

    def test_content_is_written_to_the_chosen_file(self):
        target = self.folder / "saved" / "till report.txt"
        target.parent.mkdir()
        self.open("""
            await page.report('saved', await page.send('desktop-save',
                {filename: 'till report.txt', content: '%s'}));
        """ % base64.b64encode(b"hi").decode(), signed_in=True)
        dialog = harness.wait_until(
            lambda: window_named(SAVE_DIALOG) or self.reports().get("saved"), "the save dialog")
        self.assertIsInstance(dialog, str, f"answered without a save dialog: {dialog}")
        subprocess.run(["xdotool", "windowfocus", "--sync", dialog], check=True)
        subprocess.run(["xdotool", "key", "ctrl+a"], check=True)
        subprocess.run(["xdotool", "type", "--delay", "20", str(target)], check=True)
        subprocess.run(["xdotool", "key", "Return"], check=True)
        self.assertEqual(self.report("saved"),
                         {"ok": True, "result": {"saved": True, "path": str(target)}})
        self.assertEqual(target.read_bytes(), b"hi")
        self.assertEqual(target.stat().st_mode & 0o777, 0o600)
        self.close_and_wait()


class AnswersAfterClosing(BridgeCase):
    def test_an_answer_arriving_after_the_window_closed_is_dropped(self):
        self.open("""
            await page.ready;
            await page.report('late', await page.gate('late'));
        """)
        harness.wait_until(lambda: "test-gate" in self.paths(), "the engine to hold the gate")
        self.request_close("keep")
        harness.wait_until(lambda: not harness.find_window("^TALVEK POS$"), "the window to close")
        # The launcher now waits for the engine to stop, which waits for the gate.
        self.assertIsNone(self.launcher.poll())
        self.open_gate("late")
        self.assertEqual(self.launcher.wait(timeout=60), 0)
        paths = self.paths()
        self.assertEqual(paths[paths.index("test-gate"):], ["test-gate", "stop"])
        self.assertNotIn("late", self.reports())
        self.assert_stopped_cleanly()


class CloseFlow(BridgeCase):
    def test_keep_lets_the_interface_prepare_then_closes(self):
        self.open("""
            page.prepare = async choice => { await page.report('prepare', choice); };
            await page.report('ready', await page.ready);
        """)
        self.report("ready")
        self.request_close("keep")
        self.assertEqual(self.report("prepare"), "keep")
        self.assertEqual(self.launcher.wait(timeout=60), 0)
        self.assert_stopped_cleanly()

    def test_keep_before_the_interface_is_ready_closes_at_once(self):
        # An error report closes the splash but does not make the interface ready.
        self.open("""
            page.holdReady = true;
            page.prepare = async choice => { await page.report('prepare', choice); };
            await page.report('holding', await page.send('desktop-ui-error', {message: 'slow'}));
        """)
        self.assertEqual(self.report("holding"), {"ok": True, "result": {"recorded": True}})
        harness.wait_until(lambda: not window_named(SPLASH), "the splash to close")
        self.close_and_wait()
        self.assertNotIn("prepare", self.reports())
        self.assertEqual(json.loads((self.workspace / "interface-status.json").read_text()),
                         {"detail": {"message": "slow"}, "stage": "desktop-ui-error"})
        self.assert_stopped_cleanly()

    def test_a_stale_or_foreign_token_is_refused_and_changes_nothing(self):
        self.open("""
            let round = 0;
            page.reportCloseResults = true;
            page.prepare = async choice => {
              round += 1;
              if (round === 1) throw new Error('The drawer is still counting.');
              const stale = await page.send('desktop-close-result', {token: 'close-1', error: ''});
              await page.report('stale while closing', stale);
            };
            page.unlock = () => { page.report('unlocked', round); };
            await page.ready;
            await page.report('foreign', await page.send('desktop-close-result', {token: 'close-9', error: ''}));
        """)
        self.assertEqual(self.report("foreign"), INACTIVE)

        # The interface fails to prepare: the window stays open.
        self.request_close("keep")
        self.assertEqual(self.report("unlocked"), 1)
        self.dismiss_message("POS remains open")
        failed = "The drawer is still counting."
        self.assertEqual(self.report("close-result-1"),
                         {"body": {"token": "close-1", "error": failed},
                          "answer": {"ok": False, "error": failed}})
        self.assertIsNone(self.launcher.poll())

        # The next close has a token of its own; the earlier one no longer counts.
        self.request_close("keep")
        self.assertEqual(self.report("stale while closing"), INACTIVE)
        self.assertEqual(self.launcher.wait(timeout=60), 0)
        closing = [r["body"] for r in self.requests() if r["path"] == "test-report" and
                   r["body"]["name"] == "close-result-2"]
        if closing:  # the answer may come after the window has gone
            self.assertEqual(closing[0]["value"],
                             {"body": {"token": "close-2", "error": ""},
                              "answer": {"ok": True, "result": {"closing": True}}})
        self.assert_stopped_cleanly()

    def test_discard_before_the_interface_is_ready_keeps_the_window_open(self):
        self.open("""
            page.holdReady = true;
            page.prepare = async choice => { await page.report('prepare', choice); };
            await page.report('holding');
        """)
        self.report("holding")
        answer_close_prompt(self.open_close_prompt(), "discard")
        self.dismiss_message("Company is opening")
        self.assertIsNone(self.launcher.poll())
        self.assertTrue(harness.find_window("^TALVEK POS$"))
        # Keeping still closes at once.
        self.close_and_wait()
        self.assertNotIn("prepare", self.reports())
        self.assert_stopped_cleanly()

    def test_updates_install_is_refused_while_the_close_prompt_is_open(self):
        self.open("""
            page.prepare = async choice => { await page.report('prepare', choice); };
            await page.ready;
            await page.report('waiting');
            await page.waitFor('prompt');
            await page.report('install', await page.send('updates-install'));
        """)
        self.report("waiting")
        prompt = self.open_close_prompt()
        self.open_gate("prompt")
        # This build has no updater, so no update is ever ready to install; the refusal
        # comes while the prompt is still open.
        self.assertEqual(self.report("install"), NO_UPDATE)
        self.assertEqual(window_named(CLOSE_PROMPT), prompt)
        cancel_close_prompt(prompt)
        harness.wait_until(lambda: not window_named(CLOSE_PROMPT), "the prompt to close")
        self.assertIsNone(self.launcher.poll())
        self.assertNotIn("prepare", self.reports())
        self.request_close("keep")
        self.assertEqual(self.report("prepare"), "keep")
        self.assertEqual(self.launcher.wait(timeout=60), 0)


def window_named(title: str) -> str | None:
    """A shown window with exactly that title."""
    pattern = "".join("\\" + c if c in ".^$*+?()[]{}|\\" else c for c in title)
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{pattern}$"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    windows = found.stdout.split()
    return windows[0] if windows else None


def press(window: str, *keys: str):
    subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True)
    for key in keys:
        subprocess.run(["xdotool", "key", key], check=True)


def answer_close_prompt(prompt: str, choice: str):
    """The prompt opens with the focus on Cancel, between "Keep receipts & close" and
    "Discard & close" in the Tab order; Enter presses the focused button."""
    press(prompt, "shift+Tab" if choice == "keep" else "Tab", "Return")


def cancel_close_prompt(prompt: str):
    press(prompt, "Escape")


def dismiss_native_message(window: str):
    press(window, "Escape")


if __name__ == "__main__":
    unittest.main()
