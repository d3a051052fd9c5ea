"""Completed sales, their receipts and the daily summary. Amounts are whole numbers in
the currency's minor unit; prices come from the catalogue, never from the request."""

import sqlite3

from . import catalog, fields
from .clock import business_day, timestamp
from .errors import RequestError
from .routing import Call, Route

PAYMENT_METHODS = ("cash", "card", "other")
MAX_LINES, MAX_QUANTITY = 200, 10_000


def _lines(call: Call, value) -> list[dict]:
    if not isinstance(value, list) or not value:
        raise RequestError("A sale needs at least one line.")
    if len(value) > MAX_LINES:
        raise RequestError(f"A sale can have at most {MAX_LINES} lines.")
    lines = []
    for number, line in enumerate(value, 1):
        if not isinstance(line, dict):
            raise RequestError(f"Line {number} must be an object.")
        product = catalog.find(call, line.get("product_id"))
        if product["archived"]:
            raise RequestError(f"{product['name']} is archived and cannot be sold.")
        quantity = fields.integer(line.get("quantity", 1), f"Quantity on line {number}", 1,
                                  MAX_QUANTITY)
        lines.append({"product_id": str(product["id"]), "name": product["name"],
                      "unit_price": product["price"], "quantity": quantity,
                      "total": product["price"] * quantity})
    return lines


def _payment(value, total: int) -> dict:
    """Cash may be more than the total (change is given back); card and other
    payments are for the total exactly."""
    payment = fields.body_object(value)
    method = payment.get("method")
    if method not in PAYMENT_METHODS:
        raise RequestError(f"The payment method must be one of: {', '.join(PAYMENT_METHODS)}.")
    amount = fields.integer(payment.get("amount", total), "Payment amount", 0)
    if amount < total:
        raise RequestError("The payment does not cover the total.")
    if method != "cash" and amount != total:
        raise RequestError(f"A {method} payment must be the exact total.")
    return {"method": method, "amount": amount, "change": amount - total}


def _receipt_number(call: Call, day: str) -> str:
    """Day and running number within the day, for example 20250314-0007. Sales are
    never deleted, so the count only grows."""
    count = call.conn.execute("SELECT COUNT(*) FROM sales WHERE business_day = ?",
                              (day,)).fetchone()[0]
    return f"{day.replace('-', '')}-{count + 1:04d}"


def sale_view(call: Call, row: sqlite3.Row) -> dict:
    lines = call.conn.execute(
        "SELECT product_id, name, unit_price, quantity, total FROM sale_lines "
        "WHERE sale_id = ? ORDER BY line", (row["id"],))
    return {
        "id": str(row["id"]), "receipt_number": row["receipt_number"],
        "created_at": row["created_at"], "business_day": row["business_day"],
        "cashier": row["cashier_name"], "total": row["total"],
        "payment": {"method": row["payment_method"], "amount": row["paid"],
                    "change": row["change_given"]},
        "lines": [{**dict(line), "product_id": str(line["product_id"])} for line in lines],
    }


def sale_complete(call: Call) -> dict:
    """Records a sale; the receipt draft it came from (draft_id) is removed with it."""
    body = call.members
    lines = _lines(call, body.get("lines"))
    total = sum(line["total"] for line in lines)
    payment = _payment(body.get("payment"), total)
    moment = call.clock()
    day = business_day(moment)
    cursor = call.conn.execute(
        """INSERT INTO sales (receipt_number, business_day, created_at, user_id, cashier_name,
                              total, payment_method, paid, change_given)
           VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)""",
        (_receipt_number(call, day), day, timestamp(moment), call.user.id,
         call.user.display_name, total, payment["method"], payment["amount"], payment["change"]))
    call.conn.executemany(
        """INSERT INTO sale_lines (sale_id, line, product_id, name, unit_price, quantity, total)
           VALUES (?, ?, ?, ?, ?, ?, ?)""",
        [(cursor.lastrowid, n, int(line["product_id"]), line["name"], line["unit_price"],
          line["quantity"], line["total"]) for n, line in enumerate(lines, 1)])
    if isinstance(body.get("draft_id"), str):
        call.conn.execute("DELETE FROM drafts WHERE id = ?", (body["draft_id"],))
    row = call.conn.execute("SELECT * FROM sales WHERE id = ?", (cursor.lastrowid,)).fetchone()
    return {"sale": sale_view(call, row)}


def _day(call: Call) -> str:
    value = call.members.get("date")
    return business_day(call.clock()) if value is None else fields.day(value)


def sales_list(call: Call) -> dict:
    day = _day(call)
    rows = call.conn.execute(
        "SELECT id, receipt_number, created_at, cashier_name, total, payment_method FROM sales "
        "WHERE business_day = ? ORDER BY id", (day,))
    return {"date": day, "sales": [
        {"id": str(r["id"]), "receipt_number": r["receipt_number"], "created_at": r["created_at"],
         "cashier": r["cashier_name"], "total": r["total"], "payment_method": r["payment_method"]}
        for r in rows]}


def sale_get(call: Call) -> dict:
    """One sale with its lines, by `id` or `receipt_number`, for a reprint."""
    body = call.members
    if "receipt_number" in body:
        number = fields.text(body, "receipt_number", "Receipt number", 40)
        row = call.conn.execute("SELECT * FROM sales WHERE receipt_number = ?",
                                (number,)).fetchone()
    else:
        row = call.conn.execute("SELECT * FROM sales WHERE id = ?",
                                (fields.record_id(body.get("id"), "Sale"),)).fetchone()
    if row is None:
        raise RequestError("There is no such sale.")
    return {"sale": sale_view(call, row)}


def sales_summary(call: Call) -> dict:
    day = _day(call)
    totals = call.conn.execute(
        "SELECT COUNT(*) AS sales, COALESCE(SUM(total), 0) AS total FROM sales "
        "WHERE business_day = ?", (day,)).fetchone()
    items = call.conn.execute(
        "SELECT COALESCE(SUM(quantity), 0) FROM sale_lines JOIN sales ON sales.id = sale_id "
        "WHERE business_day = ?", (day,)).fetchone()[0]
    payments = call.conn.execute(
        "SELECT payment_method AS method, COUNT(*) AS count, SUM(total) AS total FROM sales "
        "WHERE business_day = ? GROUP BY payment_method ORDER BY payment_method", (day,))
    return {"date": day, "sales": totals["sales"], "total": totals["total"], "items": items,
            "payments": [dict(p) for p in payments]}


ROUTES = {
    "sale-complete": Route(sale_complete),
    "sales-list": Route(sales_list),
    "sale-get": Route(sale_get),
    "sales-summary": Route(sales_summary),
}
