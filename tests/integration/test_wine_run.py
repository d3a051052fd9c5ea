"""scripts/wine-run, the runner of every Windows test program: the output of a program it
runs must close when that program ends, or the test runner waiting for it (ctest,
subprocess) waits for ever. Wine's services, started by the first program of a new
server session, must not inherit that program's output."""

import os
import shutil
import subprocess
import tempfile
import unittest

import harness

WINESERVER = "/usr/lib/wine/wineserver64"


@unittest.skipUnless(harness.WINDOWS, "runs Windows programs under wine64")
class NewSessions(unittest.TestCase):
    def setUp(self):
        folder = tempfile.mkdtemp(prefix="talvek-wine-run-", dir=harness.work_folder())
        self.addCleanup(shutil.rmtree, folder, True)
        self.env = harness.quiet_environment(WINEPREFIX=os.path.join(folder, "prefix"))
        self.addCleanup(self.end_server)

    def end_server(self):
        subprocess.run([WINESERVER, "-k"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

    def echo(self, text: str) -> str:
        """Runs cmd /c echo TEXT through the runner; returns only once nothing holds its
        output open any more."""
        done = subprocess.run([str(harness.REPOSITORY / "scripts" / "wine-run"), "cmd", "/c",
                               "echo", text], env=self.env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                              timeout=90)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout.strip()

    def test_first_program_of_each_session_leaves_its_output_closed(self):
        # A brand-new prefix, then the same prefix after its server was ended (as
        # scripts/test does at its end), then a session that is already running.
        self.assertEqual(self.echo("new-prefix"), "new-prefix")
        self.end_server()
        self.assertEqual(self.echo("ended-server"), "ended-server")
        self.assertEqual(self.echo("running-session"), "running-session")


if __name__ == "__main__":
    unittest.main()
