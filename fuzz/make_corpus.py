#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target into fuzz/corpus/TARGET.

The seeds are small: typical inputs, the shipped templates and test fixtures,
and the faults once found in the workstation (huge and empty pipe messages, a
pattern of huge widths, a separator that is a control character, a long line).
Run it again after changing it; the files are committed. Inputs the fuzzers
found are copied in by hand beside them (workbook/orcus-huge-size.xlsx).
"""
import os
import struct

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPUS = os.path.join(ROOT, "fuzz", "corpus")


def put(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode("cp1251"))


with open(os.path.join(ROOT, "tests", "fixtures", "records", "golden.bin"), "rb") as f:
    golden = f.read()
records = [golden[i:i + 632] for i in range(0, len(golden) - 631, 632)]

# record: the golden records, and two extremes.
for i, rec in enumerate(records):
    put("record", "golden-%d" % i, rec)
put("record", "zeros", bytes(632))
put("record", "ones", b"\xff" * 632)

# pattern: PATTERN NUL then arguments (kind byte: 0 integer, 1 float, 2 text).
def args(*values):
    out = b""
    for v in values:
        if isinstance(v, int):
            out += b"\x00" + struct.pack("<i", v)
        elif isinstance(v, float):
            out += b"\x01" + struct.pack("<d", v)
        else:
            raw = v.encode("utf-8")
            out += b"\x02" + bytes([len(raw)]) + raw
    return out

put("pattern", "conversions", b"%d|%u|%x|%.3e|%f|%g|%n|%m|%s\x00\x01" + args(-42, 42, 255, 1.5, 2.25, 1e20, 1234567.891, 99.5, "<b>&"))
put("pattern", "stars", b"%*.*f|%-*d|%1:s|%0:d\x00\x00" + args(12, 3, 3.14159, -6, 7, "x"))
put("pattern", "huge-widths", b"%0:65535d" * 17 + b"\x00\x00" + args(1))
put("pattern", "bad-directive", b"%5.q %9999999d %\x00\x00" + args(1))

# templates (scripts/fuzz.sh adds the shipped ones of PATTERNS/): a Data row
# that would yield megabytes.
put("templates", "huge-data-row",
    "<!-- Page Header --><d><!-- End Page Header --><!-- Table header --><h1>%s</h1><!-- End Table header -->"
    "<!-- Data row -->" + "<r>%0:65535s</r>" * 17 + "<!-- End Data row -->")

# profile: a settings file, a NUL separator, a long line, stray sections.
put("profile", "orvekm.ini",
    "[DB]\r\nProvider=Provider=SQLite;Data Source=orvek.db\r\nUser=sa\r\nRecordTraffic=1\r\n"
    "[Server]\r\nPipeName=OrvekPipe\r\nPort=0x2260\r\n"
    "[Locale]\r\nCodePage=CP1251\r\nDecimalSeparator=.\r\nShortDateFormat=dd.MM.yyyy\r\n")
put("profile", "nul-separator", b"[Locale]\r\nDecimalSeparator=\x00\r\nThousandSeparator=\x07\r\n")
put("profile", "long-line", b"[Server]\r\nPipeName=" + b"p" * 12000 + b"\r\n")
put("profile", "odd-lines", b"[DB\n=x\n;c=1\nUser  =  ' quoted '  \n[db]\nuser=second\n[Locale]\nCodePage=KOI8-R\n")

# connection: the embedded database, a server, quoting.
put("connection", "sqlite", "Provider=SQLite;Data Source=orvek.db")
put("connection", "postgres", "Provider=PostgreSQL;Data Source=/run/postgresql,5432;Initial Catalog=orvek;User ID=psi")
put("connection", "quoted", "Provider='SQLite';Data Source=\"a;b.db\";;=;Password=x;x")

# workbook (scripts/fuzz.sh adds the test workbooks): a cut workbook.
with open(os.path.join(ROOT, "tests", "fixtures", "workbooks", "serials.xlsx"), "rb") as f:
    put("workbook", "cut.xlsx", f.read()[:3000])

# intake: messages as 16-bit length and bytes, then the relay hangs up.
def messages(*items):
    return b"".join(struct.pack("<H", len(m)) + m for m in items)

def control(kind):
    return struct.pack("<I", 16) + b"MAGC" + kind + b"MAGC"

rec = records[0]
put("intake", "records", messages(*records))
put("intake", "empty-before-hang-up", messages(b"", b"", rec, rec, rec))
put("intake", "gathered-huge", messages(control(b"STMB"), rec, *([b"\x5a" * 60000] * 4), control(b"ETMB"), rec))
put("intake", "short-and-long", messages(rec[:631], rec + b"\xee" * 68, control(b"XXXX"), rec))
