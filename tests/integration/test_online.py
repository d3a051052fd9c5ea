"""The online client in the real launcher, built with a key of its own and the addresses
of a local service: nothing listens at the primary address, the fallback is nginx
(scripts/online-service) serving support settings and a release manifest signed with
that key. The page reads the online-state report through the bridge."""

import json
import unittest

import harness
import online_fixture
import test_bridge as bridge
from online_fixture import PLATFORM, now_millis

# Fixed ports, so that the launcher's build folder stays the same from run to run.
SERVICE_PORT = 18443
SILENT_PORT = 18444
OFFERED = "6.7.0"


@unittest.skipUnless(bridge.DISPLAY_READY, "the Linux window needs a display and xdotool")
class OnlineState(bridge.BridgeCase):
    @classmethod
    def setUpClass(cls):
        cls.service = online_fixture.localService("online-test", SERVICE_PORT, SILENT_PORT)
        cls.served = cls.service.served
        try:
            options = cls.service.start()
            cls.online_root = harness.scripted_engine_root(
                bridge.INTERFACE, "online-interface", bridge.ENGINE, *options)
        except Exception:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()

    def setUp(self):
        super().setUp()
        self.root = self.online_root

    def serve(self, support: dict, manifest: dict, key=None):
        self.service.serve(support, manifest, self.folder, key)

    def test_the_report_shows_verified_support_settings_and_the_offered_version(self):
        issued = now_millis()
        self.serve(
            {"purpose": "talvek-public-config", "v": 2, "product": "POS", "revision": 4,
             "updated": issued,
             "settings": {"whatsappNumber": "+1 (555) 010-0123", "whatsappName": " Till Help ",
                          "accentColor": "#ABCDEF"}},
            {"purpose": "talvek-update", "v": 1, "product": "POS", "platform": PLATFORM,
             "issued": issued,
             "release": {"version": OFFERED, "sha256": "a" * 64, "bytes": 4096,
                         "url": f"https://127.0.0.1:{SERVICE_PORT}/pos.zip",
                         "required": False, "published": issued}})
        self.open("""
            await page.ready;
            await page.report('checked', await page.send('updates-check'));
            await page.report('state', await page.send('online-state'));
        """)
        checked = self.report("checked")
        self.assertTrue(checked["ok"], checked)
        report = checked["result"]
        self.assertEqual(report["support"], {"accent": "#ABCDEF", "name": "Till Help",
                                             "number": "15550100123"})
        self.assertEqual(report["available_version"], OFFERED)
        self.assertEqual(report["update_message"], f"Version {OFFERED} is available.")
        self.assertRegex(report["checked_at"], "^" + bridge.RFC3339 + "$")
        self.assertEqual(self.report("state"), checked)
        cache = json.loads((self.workspace / "licence-config.json").read_text())
        self.assertEqual(cache, json.loads((self.served / "v3/config/POS").read_text()))
        self.close_and_wait()
        self.assert_stopped_cleanly()

    def test_documents_signed_with_another_key_count_for_nothing(self):
        issued = now_millis()
        # The development key, which this launcher does not trust.
        other = harness.REPOSITORY / "tools" / "dev-keys" / "update-signing.key"
        self.serve(
            {"purpose": "talvek-public-config", "v": 2, "product": "POS", "revision": 1,
             "updated": issued, "settings": {"whatsappName": "Forged"}},
            {"purpose": "talvek-update", "v": 1, "product": "POS", "platform": PLATFORM,
             "issued": issued},
            key=other)
        self.open("""
            await page.ready;
            await page.report('checked', await page.send('updates-check'));
        """)
        report = self.report("checked")["result"]
        self.assertEqual(report["support"], bridge.DEFAULT_SUPPORT)
        self.assertEqual(report["update_message"], "signature verification failed")
        self.assertEqual(report["available_version"], "")
        self.assertFalse((self.workspace / "licence-config.json").exists())
        self.close_and_wait()
        self.assert_stopped_cleanly()


if __name__ == "__main__":
    unittest.main()
