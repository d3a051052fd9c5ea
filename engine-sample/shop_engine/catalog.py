"""Products: what the shop sells and at what price. Prices are whole numbers in the
currency's minor unit (cents)."""

import sqlite3

from . import fields
from .clock import timestamp
from .errors import RequestError
from .routing import ADMIN, Call, Route

MAX_PRICE = 10**9
MANAGE_PRODUCTS = "Only administrators can manage products."


def product_view(row: sqlite3.Row) -> dict:
    return {"id": str(row["id"]), "name": row["name"], "sku": row["sku"] or "",
            "price": row["price"], "archived": bool(row["archived"]),
            "updated_at": row["updated_at"]}


def find(call: Call, product_id) -> sqlite3.Row:
    row = call.conn.execute("SELECT * FROM products WHERE id = ?",
                            (fields.record_id(product_id, "Product"),)).fetchone()
    if row is None:
        raise RequestError("There is no such product.")
    return row


def _name(value) -> str:
    return fields.clean_text(value, "Product name", 80)


def _price(value) -> int:
    return fields.integer(value, "Price", 0, MAX_PRICE)


def _sku(call: Call, value, own_id=None):
    """The product code (barcode or short code), unique when given; empty is none."""
    sku = fields.clean_text(value, "Product code", 40, required=False) or None
    if sku is not None:
        row = call.conn.execute("SELECT id FROM products WHERE sku = ?", (sku,)).fetchone()
        if row is not None and row["id"] != own_id:
            raise RequestError(f"The product code {sku} is already in use.")
    return sku


def products_list(call: Call) -> dict:
    body = call.members
    archived = fields.flag(body.get("include_archived", False), "include_archived")
    search = fields.clean_text(body.get("search"), "Search", 80, required=False)
    pattern = "%" + search.replace("\\", "\\\\").replace("%", "\\%").replace("_", "\\_") + "%"
    rows = call.conn.execute(
        """SELECT * FROM products
           WHERE (? OR archived = 0) AND (name LIKE ? ESCAPE '\\' OR sku = ?)
           ORDER BY name COLLATE NOCASE, id""",
        (int(archived), pattern, search))
    return {"products": [product_view(r) for r in rows]}


def product_add(call: Call) -> dict:
    body = call.members
    now = timestamp(call.clock())
    cursor = call.conn.execute(
        "INSERT INTO products (name, sku, price, created_at, updated_at) VALUES (?, ?, ?, ?, ?)",
        (_name(body.get("name")), _sku(call, body.get("sku")), _price(body.get("price")), now, now))
    return {"product": product_view(find(call, cursor.lastrowid))}


def product_update(call: Call) -> dict:
    """Changes the members given (name, sku, price); the others stay."""
    body = call.members
    row = find(call, body.get("id"))
    name = _name(body["name"]) if "name" in body else row["name"]
    sku = _sku(call, body["sku"], row["id"]) if "sku" in body else row["sku"]
    price = _price(body["price"]) if "price" in body else row["price"]
    call.conn.execute("UPDATE products SET name = ?, sku = ?, price = ?, updated_at = ? WHERE id = ?",
                      (name, sku, price, timestamp(call.clock()), row["id"]))
    return {"product": product_view(find(call, row["id"]))}


def product_archive(call: Call) -> dict:
    """Archived products leave the till but stay on old receipts; archived false
    brings one back."""
    body = call.members
    row = find(call, body.get("id"))
    archived = fields.flag(body.get("archived", True), "archived")
    call.conn.execute("UPDATE products SET archived = ?, updated_at = ? WHERE id = ?",
                      (int(archived), timestamp(call.clock()), row["id"]))
    return {"product": product_view(find(call, row["id"]))}


ROUTES = {
    "products-list": Route(products_list),
    "product-add": Route(product_add, ADMIN, MANAGE_PRODUCTS),
    "product-update": Route(product_update, ADMIN, MANAGE_PRODUCTS),
    "product-archive": Route(product_archive, ADMIN, MANAGE_PRODUCTS),
}
