#!/usr/bin/env python3
"""Generates a sample Retail Pro 9 database (SQLite) for the demo, the tests and
the benchmarks.

    make_sample_db.py OUTPUT [--items N] [--subsidiaries S] [--stores K]
                      [--vendors V] [--version 9.30.120] [--no-local-upc] [--seed 42]

Every subsidiary has K active stores (numbered 1..K) and one inactive store;
the local controller is store 1 of subsidiary 1. Items carry UPCs and local UPCs
(a few of each missing), on-hand quantities in every store, and open and closed
customer orders and transfer orders, so that committed and available
quantities are not trivial. The last part of the vendor list is archived or
inactive.
"""
import argparse
import os
import random
import sqlite3
import sys

SCHEMA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "rpro_schema.sql")
ITEM_SID_BASE = 1000000000000000000


def generate(args):
    rnd = random.Random(args.seed)
    if os.path.exists(args.output):
        os.remove(args.output)
    db = sqlite3.connect(args.output)
    schema = open(SCHEMA).read()
    if args.no_local_upc:
        schema = schema.replace("  local_upc text,\n", "").replace(" (sbs_no, vend_code, local_upc)", " (sbs_no, vend_code)")
    db.executescript(schema)
    cur = db.cursor()
    cur.execute("begin")
    cur.executemany("insert into version values (?, ?, ?)",
                    [(0, "RPRO9_SCHEMA", args.version), (1, "RPRO9", args.version)])
    subsidiaries = range(1, args.subsidiaries + 1)
    stores = range(1, args.stores + 1)
    cur.executemany("insert into subsidiary values (?, ?)", [(s, "Subsidiary %d" % s) for s in subsidiaries])
    rows = []
    for s in subsidiaries:
        for st in stores:
            rows.append((s, st, "S%02d%02d" % (s, st), "Store %d of subsidiary %d" % (st, s), 1))
        rows.append((s, args.stores + 1, "X%02d" % s, "Closed store", 0))
    cur.executemany("insert into store values (?, ?, ?, ?, ?)", rows)
    cur.execute("insert into controller values (1, 1, 1, 1)")
    cur.execute("insert into controller values (2, 1, 2, 0)")

    vendors = ["V%03d" % v for v in range(1, args.vendors + 1)]
    vendor_rows = []
    for i, code in enumerate(vendors):
        archived = 1 if i >= len(vendors) - max(1, len(vendors) // 10) else (None if i % 2 else 0)
        active = 0 if i == len(vendors) - 1 and len(vendors) > 2 else 1
        vendor_rows.append((code, "Vendor %s" % code, active, archived))
    cur.executemany("insert into vendor values (?, ?, ?, ?)", vendor_rows)

    items, sbs_rows, qty_rows = [], [], []
    for i in range(args.items):
        sid = ITEM_SID_BASE + i
        upc = None if rnd.random() < 0.01 else "%012d" % (400000000000 + i)
        items.append((sid, upc, "Item %d" % i))
        for s in subsidiaries:
            local_upc = None if rnd.random() < 0.02 else "L%011d" % (700000000000 + i)
            active = 0 if rnd.random() < 0.01 else 1
            row = (sid, s, local_upc, rnd.choice(vendors), active)
            sbs_rows.append(row if not args.no_local_upc else row[:2] + row[3:])
            for st in stores:
                qty_rows.append((sid, s, st, rnd.randint(-2, 40)))
        if len(qty_rows) > 50000:
            flush(cur, args, items, sbs_rows, qty_rows)
    flush(cur, args, items, sbs_rows, qty_rows)
    make_orders(cur, rnd, args, list(subsidiaries), list(stores))
    cur.execute("commit")
    db.execute("analyze")
    db.close()


def flush(cur, args, items, sbs_rows, qty_rows):
    cur.executemany("insert into inventory values (?, ?, ?)", items)
    if args.no_local_upc:
        cur.executemany("insert into invn_sbs (item_sid, sbs_no, vend_code, active) values (?, ?, ?, ?)", sbs_rows)
    else:
        cur.executemany("insert into invn_sbs values (?, ?, ?, ?, ?)", sbs_rows)
    cur.executemany("insert into invn_sbs_qty values (?, ?, ?, ?)", qty_rows)
    items.clear()
    sbs_rows.clear()
    qty_rows.clear()


def make_orders(cur, rnd, args, subsidiaries, stores):
    """Customer and transfer orders for about one item in ten, open and closed."""
    order_count = max(1, args.items // 20)
    so_rows, so_items, to_rows, to_items, to_qty = [], [], [], [], []
    for n in range(order_count):
        so_sid = n + 1
        cancel = rnd.choice([None, "2000-01-01 00:00:00", "2099-12-31 00:00:00"])
        so_rows.append((so_sid, rnd.choice(subsidiaries), rnd.choice(stores), rnd.choice([0, 1, 2, 3]),
                        rnd.choice([0, 0, 0, 1, 2, 3]), rnd.choice([1, 1, 1, 0, None]), cancel))
        for pos in range(1, rnd.randint(1, 4) + 1):
            ordered = rnd.randint(1, 5)
            so_items.append((so_sid, pos, ITEM_SID_BASE + rnd.randrange(args.items), ordered,
                             rnd.choice([0, 0, ordered, None, ordered - 1])))
        to_sid = n + 1
        from_store = rnd.choice(stores)
        to_rows.append((to_sid, rnd.choice(subsidiaries), from_store, rnd.choice([0, 0, 1, None]), rnd.choice([1, 1, 0])))
        for pos in range(1, rnd.randint(1, 3) + 1):
            to_items.append((to_sid, pos, ITEM_SID_BASE + rnd.randrange(args.items)))
            for dest in {rnd.choice(stores), from_store}:
                ordered = rnd.randint(1, 6)
                to_qty.append((to_sid, pos, dest, ordered, rnd.choice([0, ordered, None])))
    cur.executemany("insert into so values (?, ?, ?, ?, ?, ?, ?)", so_rows)
    cur.executemany("insert into so_item values (?, ?, ?, ?, ?)", so_items)
    cur.executemany("insert into tord values (?, ?, ?, ?, ?)", to_rows)
    cur.executemany("insert into tord_item values (?, ?, ?)", to_items)
    cur.executemany("insert into tord_qty values (?, ?, ?, ?, ?)", to_qty)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output")
    parser.add_argument("--items", type=int, default=1000)
    parser.add_argument("--subsidiaries", type=int, default=1)
    parser.add_argument("--stores", type=int, default=3)
    parser.add_argument("--vendors", type=int, default=20)
    parser.add_argument("--version", default="9.30.120")
    parser.add_argument("--no-local-upc", action="store_true")
    parser.add_argument("--seed", type=int, default=42)
    args = parser.parse_args()
    if args.items < 1 or args.stores < 1 or args.subsidiaries < 1 or args.vendors < 1:
        sys.exit("items, stores, subsidiaries and vendors must be at least 1")
    generate(args)
    print(args.output)


if __name__ == "__main__":
    main()
