import re

from engine_support import CHEAP_HASHER, OWNER_PASSWORD, EngineCase, PasswordHasher

from shop_engine import accounts, engine

PUBLIC_PATHS = {"state", "stop", "auth-state", "auth-setup", "auth-login", "auth-recover"}


class FirstRunTest(EngineCase):
    def test_state_before_set_up_offers_only_set_up(self):
        self.assertEqual(self.result("auth-state"), {
            "authenticated": False, "setup_required": True,
            "credential_migration_required": False, "login_message": "", "company_name": "",
            "login_accounts": [], "user": None})
        self.assertEqual(self.refusal("auth-login", {"password": "anything"}),
                         accounts.NOT_SET_UP)

    def test_set_up_refuses_bad_input_and_creates_nothing(self):
        good = {"company_name": "Corner Shop", "password": "abcd", "confirm_password": "abcd"}
        for change, error in [
            ({"confirm_password": "abce"}, "The passwords do not match."),
            ({"password": "abc", "confirm_password": "abc"}, accounts.SHORT_PASSWORD),
            ({"company_name": "  "}, "Company name is required."),
            ({"company_name": "Shop\x07"}, "Company name contains characters that are not allowed."),
            ({"password": None}, "Enter the password twice."),
        ]:
            with self.subTest(change=change):
                self.assertEqual(self.refusal("auth-setup", {**good, **change}), error)
        self.assertEqual(self.refusal("auth-setup", "text"), "The request body must be a JSON object.")
        self.assertTrue(self.result("auth-state")["setup_required"])

    def test_set_up_signs_the_owner_in_and_issues_a_recovery_code(self):
        result = self.set_up_company()
        owner = {"id": "1", "role": "admin", "display_name": "Owner", "username": "owner"}
        self.assertTrue(self.session)
        self.assertRegex(result.pop("recovery_code"), r"^([0-9A-HJKMNP-TV-Z]{4}-){4}[0-9A-HJKMNP-TV-Z]{4}$")
        self.assertEqual(result, {"authenticated": True, "user": owner, "recovery_username": "owner",
                                  "company_name": "Corner Shop"})
        state = self.result("auth-state")
        self.assertEqual((state["authenticated"], state["setup_required"], state["user"],
                          state["company_name"], state["login_accounts"]),
                         (True, False, owner, "Corner Shop", [{"username": "owner", "name": "Owner"}]))
        self.assertEqual(self.refusal("auth-setup", {"company_name": "Again", "password": "abcd",
                                                     "confirm_password": "abcd"}),
                         accounts.ALREADY_SET_UP)


class SignInTest(EngineCase):
    def setUp(self):
        super().setUp()
        self.set_up_company()

    def test_single_account_signs_in_with_the_password_alone(self):
        self.assertEqual(self.refusal("auth-login", {"password": "wrong"}, session=""),
                         "The password is incorrect.")
        token = self.sign_in("", OWNER_PASSWORD)
        self.assertNotEqual(token, self.session)
        self.assertEqual(self.result("auth-state", session=token)["user"]["username"], "owner")

    def test_several_accounts_need_the_login_name(self):
        self.add_staff("sam", password="sam-pass")
        self.result("auth-update", {"id": self.add_staff("kim")["user"]["id"], "enabled": False,
                                    "current_password": OWNER_PASSWORD})
        for body, error in [
            ({"password": "sam-pass"}, accounts.CHOOSE_EMPLOYEE),
            ({"username": "sam", "password": "owner-pass"}, "The password is incorrect."),
            ({"username": "nobody", "password": "x"}, "There is no account with the login name nobody."),
            ({"username": "kim", "password": "staff-pass"}, accounts.ACCOUNT_DISABLED),
            ({"username": "sam", "password": 1234}, "The password is incorrect."),
        ]:
            with self.subTest(body=body):
                self.assertEqual(self.refusal("auth-login", body, session=""), error)
        self.assertEqual([a["username"] for a in self.result("auth-state")["login_accounts"]],
                         ["owner", "sam"])
        token = self.sign_in(" SAM ", "sam-pass")
        self.assertEqual(self.result("auth-state", session=token)["user"]["role"], "staff")

    def test_a_new_sign_in_replaces_the_session_it_was_sent_with(self):
        first = self.session
        self.result("auth-login", {"password": OWNER_PASSWORD})
        self.assertNotEqual(self.session, first)
        self.assertFalse(self.result("auth-state", session=first)["authenticated"])

    def test_logout_ends_the_session(self):
        token = self.session
        self.assertEqual(self.result("auth-logout"), {"authenticated": False})
        self.assertFalse(self.result("auth-state", session=token)["authenticated"])
        self.assertEqual(self.refusal("auth-logout", session=token), "Sign in to continue.")

    def test_every_other_path_needs_a_valid_session(self):
        for path in sorted(set(engine.ROUTES) - PUBLIC_PATHS):
            for session in ("", "made-up-token"):
                with self.subTest(path=path, session=session):
                    self.assertEqual(self.refusal(path, {}, session=session), "Sign in to continue.")
        self.assertEqual(self.result("auth-authorize", {"action": "desktop-printers"}),
                         {"allowed": True, "action": "desktop-printers"})

    def test_outdated_hash_is_replaced_at_sign_in(self):
        self.engine.accounts.hasher = PasswordHasher(n=2**7, r=8, p=1)
        self.sign_in("owner", OWNER_PASSWORD)
        stored = self.engine.conn.execute("SELECT password_hash FROM users").fetchone()[0]
        self.assertTrue(stored.startswith("scrypt$128$8$1$"))
        self.sign_in("owner", OWNER_PASSWORD)

    def test_unreadable_administrator_hashes_ask_for_migration(self):
        self.engine.conn.execute("UPDATE users SET password_hash = 'md5$0f3c'")
        state = self.result("auth-state", session="")
        self.assertTrue(state["credential_migration_required"])
        self.assertTrue(state["login_message"])
        self.assertEqual(state["login_accounts"], [])


class StaffTest(EngineCase):
    def setUp(self):
        super().setUp()
        self.set_up_company()
        self.sam = self.add_staff("sam", password="sam-pass")["user"]
        self.sam_session = self.sign_in("sam", "sam-pass")

    def confirmed(self, **body):
        return {**body, "current_password": OWNER_PASSWORD}

    def test_add_returns_the_account_and_its_recovery_code_but_no_session(self):
        result = self.add_staff("kim", role="admin", name="Kim Lee")
        self.assertEqual(result["user"], {"id": "3", "role": "admin", "display_name": "Kim Lee",
                                          "username": "kim"})
        self.assertEqual(result["recovery_username"], "kim")
        self.assertNotIn("token", self.call("auth-recovery-code", self.confirmed()))
        self.assertEqual(self.result("auth-users")["users"], [
            {"id": "1", "display_name": "Owner", "username": "owner", "role": "admin", "enabled": 1},
            {"id": "2", "display_name": "Sam", "username": "sam", "role": "staff", "enabled": 1},
            {"id": "3", "display_name": "Kim Lee", "username": "kim", "role": "admin", "enabled": 1}])

    def test_staff_rules(self):
        new = {"display_name": "Alex", "username": "alex", "role": "staff",
               "password": "abcd", "confirm_password": "abcd"}
        for path, body, error in [
            ("auth-add", {**new, "username": "SAM"}, "The login name SAM is already in use."),
            ("auth-add", {**new, "password": "abc", "confirm_password": "abc"}, accounts.SHORT_PASSWORD),
            ("auth-add", {**new, "confirm_password": "abce"}, "The passwords do not match."),
            ("auth-add", {**new, "role": "manager"}, 'Access must be "admin" or "staff".'),
            ("auth-add", {**new, "current_password": "wrong"}, accounts.WRONG_CURRENT_PASSWORD),
            ("auth-add", {**new, "current_password": None}, "Enter your current password."),
            ("auth-update", {"id": "99"}, accounts.NO_SUCH_ACCOUNT),
            ("auth-update", {"id": 1.5}, "Staff account is not a valid id."),
            ("auth-update", {"id": self.sam["id"], "username": "Owner"}, "The login name Owner is already in use."),
            ("auth-update", {"id": "1", "role": "staff"}, accounts.LAST_ADMINISTRATOR),
            ("auth-update", {"id": "1", "enabled": False}, accounts.LAST_ADMINISTRATOR),
            ("auth-update", {"id": self.sam["id"], "enabled": "no"}, "Sign-in access must be true or false."),
        ]:
            with self.subTest(path=path, body=body):
                self.assertEqual(self.refusal(path, {"current_password": OWNER_PASSWORD, **body}), error)
        for path in ("auth-users", "auth-add", "auth-update", "auth-reset"):
            with self.subTest(path=path, user="staff"):
                self.assertEqual(self.refusal(path, self.confirmed(), session=self.sam_session),
                                 "Only administrators can manage staff.")
        self.assertEqual(len(self.result("auth-users")["users"]), 2)

    def test_a_second_administrator_lets_the_owner_step_down(self):
        kim = self.add_staff("kim", role="admin")["user"]
        self.result("auth-update", self.confirmed(id="1", role="staff"))
        self.assertEqual(self.refusal("auth-users"), "Only administrators can manage staff.")
        kim_session = self.sign_in("kim", "staff-pass")
        self.assertEqual(self.refusal("auth-update", {"id": kim["id"], "enabled": False,
                                                      "current_password": "staff-pass"},
                                      session=kim_session), accounts.LAST_ADMINISTRATOR)

    def test_disabling_ends_the_sessions_and_sign_in_of_that_account(self):
        user = self.result("auth-update", self.confirmed(id=self.sam["id"], enabled=False,
                                                         display_name="Sam B", role="staff"))["user"]
        self.assertEqual(user["display_name"], "Sam B")
        self.assertEqual(self.refusal("drafts-list", session=self.sam_session), "Sign in to continue.")
        self.assertEqual(self.refusal("auth-login", {"username": "sam", "password": "sam-pass"},
                                      session=""), accounts.ACCOUNT_DISABLED)
        self.assertEqual(self.result("auth-users")["users"][1]["enabled"], 0)
        self.result("auth-update", self.confirmed(id=self.sam["id"], enabled=True))
        self.sign_in("sam", "sam-pass")

    def test_reset_replaces_the_password_and_ends_the_old_sessions(self):
        self.result("auth-reset", self.confirmed(id=self.sam["id"], password="new-pass",
                                                 confirm_password="new-pass"))
        self.assertFalse(self.result("auth-state", session=self.sam_session)["authenticated"])
        self.assertEqual(self.refusal("auth-login", {"username": "sam", "password": "sam-pass"},
                                      session=""), "The password is incorrect.")
        self.sign_in("sam", "new-pass")

    def test_staff_change_their_own_account(self):
        body = {"current_password": "sam-pass"}
        user = self.result("auth-change", {**body, "display_name": "Samira", "username": "samira"},
                           session=self.sam_session)["user"]
        self.assertEqual((user["display_name"], user["username"]), ("Samira", "samira"))
        self.assertEqual(self.refusal("auth-change", {**body, "password": "abcd",
                                                      "confirm_password": "abce"},
                                      session=self.sam_session), "The passwords do not match.")
        self.result("auth-change", {**body, "password": "abcd", "confirm_password": "abcd"},
                    session=self.sam_session)
        self.assertTrue(self.result("auth-state", session=self.sam_session)["authenticated"])
        self.sign_in("samira", "abcd")


class RecoveryTest(EngineCase):
    def setUp(self):
        super().setUp()
        self.code = self.set_up_company()["recovery_code"]

    def recover(self, code, password="new-pass", confirm=None):
        return self.call("auth-recover", {"recovery_code": code, "password": password,
                                          "confirm_password": confirm or password}, session="")

    def test_wrong_codes_and_passwords_are_refused(self):
        for code, password, confirm, error in [
            ("", "new-pass", None, "Enter your recovery code."),
            ("0000-0000-0000-0000-0000", "new-pass", None, accounts.WRONG_RECOVERY_CODE),
            ("not a code", "new-pass", None, accounts.WRONG_RECOVERY_CODE),
            (self.code, "abc", None, accounts.SHORT_PASSWORD),
            (self.code, "new-pass", "new-pasS", "The passwords do not match."),
        ]:
            with self.subTest(code=code, password=password):
                self.assertEqual(self.recover(code, password, confirm)["error"], error)
        self.sign_in("owner", OWNER_PASSWORD)

    def test_a_code_works_once_and_is_replaced(self):
        typed = self.code.replace("-", "").lower().replace("0", "o")
        response = self.recover(typed)
        self.assertTrue(response["ok"], response.get("error"))
        result = response["result"]
        self.assertTrue(response["token"])
        self.assertEqual((result["authenticated"], result["recovery_username"],
                          result["user"]["username"]), (True, "owner", "owner"))
        self.assertNotEqual(result["recovery_code"], self.code)
        self.assertEqual(self.recover(self.code)["error"], accounts.WRONG_RECOVERY_CODE)
        self.assertFalse(self.result("auth-state")["authenticated"])  # the old session ended
        token = self.sign_in("owner", "new-pass")

        newer = self.result("auth-recovery-code", {"current_password": "new-pass"}, session=token)
        self.assertEqual(self.recover(result["recovery_code"])["error"], accounts.WRONG_RECOVERY_CODE)
        self.assertTrue(self.recover(newer["recovery_code"], "newer-pass")["ok"])

    def test_the_code_of_a_disabled_account_is_refused(self):
        code = self.add_staff("sam")["recovery_code"]
        self.result("auth-update", {"id": "2", "enabled": False, "current_password": OWNER_PASSWORD})
        self.assertEqual(self.recover(code)["error"], accounts.ACCOUNT_DISABLED)

    def test_codes_are_stored_as_salted_slow_hashes(self):
        second = self.add_staff("sam")["recovery_code"]
        stored = [row[0] for row in self.engine.conn.execute(
            "SELECT recovery_hash FROM users ORDER BY id")]
        self.assertEqual(len(stored), 2)
        for code, hashed in zip((self.code, second), stored):
            symbols = code.replace("-", "")
            self.assertTrue(hashed.startswith("scrypt$"), hashed)
            self.assertNotIn(symbols, hashed)
            self.assertTrue(self.engine.accounts.hasher.verify(symbols, hashed))
        self.assertFalse(self.engine.accounts.hasher.verify(self.code.replace("-", ""), stored[1]))
        # Two accounts with the same code would still not share a stored value.
        self.assertNotEqual(CHEAP_HASHER.hash("AB01CDEFGH1JKMNPQRST"),
                            CHEAP_HASHER.hash("AB01CDEFGH1JKMNPQRST"))

    def test_each_account_recovers_with_its_own_code(self):
        sam_code = self.add_staff("sam", password="sam-pass")["recovery_code"]
        result = self.recover(sam_code)["result"]
        self.assertEqual(result["user"]["username"], "sam")
        self.sign_in("sam", "new-pass")
        self.sign_in("owner", OWNER_PASSWORD)
