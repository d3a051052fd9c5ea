import base64
import unittest

from engine_support import CHEAP_HASHER

from shop_engine import passwords

# RFC 7914 section 12, third vector: scrypt("password", "NaCl", N=1024, r=8, p=16, 64).
RFC7914_KEY = bytes.fromhex(
    "fdbabe1c9d3472007856e7190d01e9fe7c6ad7cbc8237830e77376634b373162"
    "2eaf30d92e22a3886ff109279d9830dac727afb94a83ee6d8360cbdfa2cc0640")
RFC7914_HASH = "$".join(("scrypt", "1024", "8", "16", base64.b64encode(b"NaCl").decode(),
                         base64.b64encode(RFC7914_KEY).decode()))


class PasswordHashTest(unittest.TestCase):
    def test_verifies_against_the_standard_vector_with_its_own_parameters(self):
        self.assertTrue(CHEAP_HASHER.verify("password", RFC7914_HASH))
        self.assertFalse(CHEAP_HASHER.verify("Password", RFC7914_HASH))
        self.assertTrue(CHEAP_HASHER.outdated(RFC7914_HASH))

    def test_each_hash_has_its_own_salt(self):
        hasher = passwords.PasswordHasher()
        first, second = hasher.hash("same secret"), hasher.hash("same secret")
        self.assertNotEqual(first, second)
        self.assertTrue(first.startswith("scrypt$16384$8$1$"))
        for stored in (first, second):
            self.assertTrue(hasher.verify("same secret", stored))
            self.assertFalse(hasher.outdated(stored))

    def test_compatible_forms_of_a_character_match(self):
        stored = CHEAP_HASHER.hash("Ａｂｃｄ")  # full-width letters
        self.assertTrue(CHEAP_HASHER.verify("Abcd", stored))

    def test_malformed_or_unbounded_hashes_never_verify(self):
        salt, key = base64.b64encode(b"salt").decode(), base64.b64encode(bytes(32)).decode()
        for stored in ["", "scrypt", f"bcrypt$16$8$1${salt}${key}", f"scrypt$1000$8$1${salt}${key}",
                       f"scrypt${2**30}$8$1${salt}${key}", f"scrypt$16$64$1${salt}${key}",
                       f"scrypt$16$8$1$@@@@${key}", f"scrypt$16$8$1${salt}$", None]:
            with self.subTest(stored=stored):
                self.assertFalse(CHEAP_HASHER.verify("password", stored))
                self.assertFalse(passwords.supported(stored))


class RecoveryCodeTest(unittest.TestCase):
    def test_codes_are_five_groups_of_four_symbols(self):
        codes = {passwords.new_recovery_code() for _ in range(20)}
        self.assertEqual(len(codes), 20)
        for code in codes:
            self.assertRegex(code, r"^([0-9A-HJKMNP-TV-Z]{4}-){4}[0-9A-HJKMNP-TV-Z]{4}$")

    def test_typed_forms_of_a_code_read_as_its_symbols(self):
        for typed in ["AB01-CDEF-GH1J-KMNP-QRST", "ab01cdefgh1jkmnpqrst", " AB01 CDEF GH1J KMNP QRST ",
                      "ABO1-CDEF-GHIJ-KMNP-QRST", "AB01-CDEF-GHLJ-KMNP-QRST"]:
            with self.subTest(typed=typed):
                self.assertEqual(passwords.recovery_symbols(typed), "AB01CDEFGH1JKMNPQRST")
        for wrong in ["AB01-CDEF-GH1J-KMNP-QRS", "AB01-CDEF-GH1J-KMNP-QRSU", "", 42]:
            with self.subTest(wrong=wrong):
                self.assertIsNone(passwords.recovery_symbols(wrong))
