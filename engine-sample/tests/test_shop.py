from datetime import timedelta

from engine_support import EngineCase


class ShopCase(EngineCase):
    def setUp(self):
        super().setUp()
        self.set_up_company()
        self.tea = self.product("Tea", 250, "T1")
        self.cake = self.product("Cake", 1200)

    def product(self, name, price, sku=""):
        return self.result("product-add", {"name": name, "price": price, "sku": sku})["product"]

    def sell(self, *lines, method="cash", amount=None, **extra):
        payment = {"method": method, **({} if amount is None else {"amount": amount})}
        return self.call("sale-complete", {"lines": [{"product_id": p["id"], "quantity": q}
                                                     for p, q in lines],
                                           "payment": payment, **extra})


class ProductTest(ShopCase):
    def test_add_edit_archive_and_list(self):
        self.assertEqual(self.tea, {"id": "1", "name": "Tea", "sku": "T1", "price": 250,
                                    "archived": False, "updated_at": "2025-03-14T09:30:00+01:00"})
        changed = self.result("product-update", {"id": self.tea["id"], "price": 275.0})["product"]
        self.assertEqual((changed["name"], changed["sku"], changed["price"]), ("Tea", "T1", 275))
        self.result("product-archive", {"id": self.cake["id"]})
        self.assertEqual([p["name"] for p in self.result("products-list")["products"]], ["Tea"])
        listed = self.result("products-list", {"include_archived": True})["products"]
        self.assertEqual([(p["name"], p["archived"]) for p in listed], [("Cake", True), ("Tea", False)])
        self.assertEqual([p["name"] for p in self.result("products-list", {"search": "T1"})["products"]],
                         ["Tea"])
        self.assertEqual(self.result("products-list", {"search": "%"})["products"], [])

    def test_invalid_products_are_refused(self):
        for path, body, error in [
            ("product-add", {"name": "Mug", "price": -1}, "Price must be between 0 and 1000000000."),
            ("product-add", {"name": "Mug", "price": "3"}, "Price must be a whole number."),
            ("product-add", {"name": "", "price": 3}, "Product name is required."),
            ("product-add", {"name": "Mug", "price": 3, "sku": "T1"}, "The product code T1 is already in use."),
            ("product-update", {"id": self.cake["id"], "sku": "T1"}, "The product code T1 is already in use."),
            ("product-update", {"id": "42", "price": 1}, "There is no such product."),
        ]:
            with self.subTest(path=path, body=body):
                self.assertEqual(self.refusal(path, body), error)
        self.add_staff("sam")
        sam = self.sign_in("sam", "staff-pass")
        self.assertEqual(self.refusal("product-add", {"name": "Mug", "price": 3}, session=sam),
                         "Only administrators can manage products.")
        self.assertEqual(len(self.result("products-list", session=sam)["products"]), 2)


class SaleTest(ShopCase):
    def test_a_cash_sale_takes_prices_from_the_catalogue_and_gives_change(self):
        response = self.sell((self.tea, 2), (self.cake, 1), amount=2000)
        self.assertTrue(response["ok"], response.get("error"))
        sale = response["result"]["sale"]
        self.assertEqual(sale["receipt_number"], "20250314-0001")
        self.assertEqual((sale["total"], sale["payment"], sale["cashier"]),
                         (1700, {"method": "cash", "amount": 2000, "change": 300}, "Owner"))
        self.assertEqual(sale["lines"][0], {"product_id": "1", "name": "Tea", "unit_price": 250,
                                            "quantity": 2, "total": 500})
        self.result("product-update", {"id": self.tea["id"], "price": 999})
        self.assertEqual(self.result("sale-get", {"receipt_number": "20250314-0001"})["sale"], sale)

    def test_receipt_numbers_run_per_day(self):
        numbers = [self.sell((self.tea, 1), method="card")["result"]["sale"]["receipt_number"]
                   for _ in range(2)]
        self.now += timedelta(days=1)
        numbers.append(self.sell((self.tea, 1))["result"]["sale"]["receipt_number"])
        self.assertEqual(numbers, ["20250314-0001", "20250314-0002", "20250315-0001"])

    def test_refused_sales_record_nothing(self):
        self.result("product-archive", {"id": self.cake["id"]})
        for response, error in [
            (self.sell((self.tea, 1), amount=200), "The payment does not cover the total."),
            (self.sell((self.tea, 1), method="card", amount=300), "A card payment must be the exact total."),
            (self.sell((self.tea, 1), method="cheque"), "The payment method must be one of: cash, card, other."),
            (self.sell((self.tea, 0)), "Quantity on line 1 must be between 1 and 10000."),
            (self.sell((self.tea, 1), (self.cake, 1)), "Cake is archived and cannot be sold."),
            (self.sell((dict(id="77"), 1)), "There is no such product."),
            (self.sell(), "A sale needs at least one line."),
        ]:
            with self.subTest(error=error):
                self.assertEqual(response["error"], error)
        self.assertEqual(self.result("sales-summary")["sales"], 0)

    def test_daily_summary(self):
        self.sell((self.tea, 2), (self.cake, 1))
        self.sell((self.cake, 1), method="card")
        self.sell((self.tea, 1), method="card")
        self.now += timedelta(days=1)
        self.sell((self.tea, 5))
        self.assertEqual(self.result("sales-summary", {"date": "2025-03-14"}), {
            "date": "2025-03-14", "sales": 3, "total": 3150, "items": 5,
            "payments": [{"method": "card", "count": 2, "total": 1450},
                         {"method": "cash", "count": 1, "total": 1700}]})
        self.assertEqual([s["receipt_number"] for s in self.result("sales-list")["sales"]],
                         ["20250315-0001"])
        self.assertEqual(self.result("sales-summary", {"date": "2025-03-16"})["sales"], 0)
        self.assertEqual(self.refusal("sales-summary", {"date": "14/03/2025"}),
                         "Write the date as YYYY-MM-DD.")


class DraftTest(ShopCase):
    def test_drafts_are_saved_replaced_listed_and_discarded(self):
        content = {"lines": [{"product_id": "1", "quantity": 2}], "note": "table 4 ✓"}
        first = self.result("draft-save", {"label": "Table 4", "content": content})["draft"]
        self.result("draft-save", {"id": "tab-2", "label": "Table 2", "content": []})
        self.result("draft-save", {"id": first["id"], "label": "Table 4b", "content": content})
        self.engine.close()
        self.engine = self.open_engine()
        self.result("auth-login", {"password": "owner-pass"})
        drafts = self.result("drafts-list")["drafts"]
        self.assertEqual(sorted((d["id"], d["label"], d["updated_by"]) for d in drafts),
                         sorted([(first["id"], "Table 4b", "Owner"), ("tab-2", "Table 2", "Owner")]))
        self.assertEqual(next(d for d in drafts if d["label"] == "Table 4b")["content"], content)
        self.assertEqual(self.result("draft-discard", {"id": "tab-2"}), {"id": "tab-2", "discarded": True})
        self.assertEqual(self.result("draft-discard", {"id": "tab-2"})["discarded"], False)

    def test_a_completed_sale_removes_its_draft(self):
        self.result("draft-save", {"id": "tab-1", "content": {}})
        self.assertTrue(self.sell((self.tea, 1), draft_id="tab-1")["ok"])
        self.assertEqual(self.result("drafts-list")["drafts"], [])

    def test_oversized_drafts_are_refused(self):
        self.assertEqual(self.refusal("draft-save", {"content": "x" * (1 << 20)}),
                         "This receipt draft is too large to save.")
