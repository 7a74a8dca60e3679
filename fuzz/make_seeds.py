#!/usr/bin/env python3
"""Writes the seed inputs of fuzz_stream, fuzz_sauce, fuzz_names and
fuzz_pack into fuzz/seeds-<target>/, each made here byte by byte: pictures
with and without SAUCE records, names that would steer a terminal, and ZIP
packs with every kind of member name. Run it from anywhere; it replaces the
seeds it makes. Usage: fuzz/make_seeds.py"""
import io
import os
import struct
import zipfile
import zlib

ROOT = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    folder = os.path.join(ROOT, "seeds-" + target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def picture(rows, width=60):
    """Coloured rows of text with cursor moves, as art streams have them."""
    out = b"\x1b[2J"
    for i in range(rows):
        out += b"\x1b[%d;3%dm" % (i % 2, i % 8)
        out += bytes(0x41 + (i + k) % 26 for k in range(width))
        out += b"\x1b[4%dm\xb0\xb1\xb2\xdb\x1b[0m\r\n" % (i % 8)
        if i % 7 == 0:
            out += b"\x1b[%dC\x1b[s\x1b[2A\x1b[u" % (i % 5)
    return out


def record(title=b"Night City", author=b"Someone", group=b"Some Group", date=b"19960801",
           width=80, flags=0, comments=0, filetype=1):
    def pad(b, n):
        return (b + b" " * n)[:n]
    rec = (b"SAUCE00" + pad(title, 35) + pad(author, 20) + pad(group, 20) + pad(date, 8) +
           b"\0\0\0\0" + bytes([1, filetype]) + struct.pack("<HHHH", width, 25, 0, 0) +
           bytes([comments, flags]) + (b"IBM VGA" + b"\0" * 22)[:22])
    assert len(rec) == 128
    return rec


def comment_block(lines):
    return b"COMNT" + b"".join((line + b" " * 64)[:64] for line in lines)


def stored_zip(members):
    """A stored ZIP written byte by byte: (name bytes, data, utf8 flag, link)."""
    local = b""
    central = b""
    for name, data, utf8, link in members:
        crc = zlib.crc32(data)
        flags = 0x800 if utf8 else 0
        offset = len(local)
        local += struct.pack("<IHHHIIIIHH", 0x04034B50, 20, flags, 0, 0, crc, len(data),
                             len(data), len(name), 0) + name + data
        mode = 0o120777 if link else 0o100644
        central += struct.pack("<IHHHHIIIIHHHHHII", 0x02014B50, 0x031E, 20, flags, 0, 0, crc,
                               len(data), len(data), len(name), 0, 0, 0, 0, mode << 16,
                               offset) + name
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(members), len(members), len(central),
                      len(local), 0)
    return local + central + end


def library_zip(members, compression=zipfile.ZIP_DEFLATED):
    """A ZIP as today's tools write it: non-ASCII names flagged as UTF-8."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", compression) as z:
        for name, data in members:
            z.writestr(name, data)
    return buffer.getvalue()


small = picture(6)
large = picture(400)  # longer than fuzz_stream's read ahead
rec = record()
ice = record(flags=1, comments=2)
block = comment_block([b"made for the fuzzer", b"second line"])

# fuzz_stream: switches byte, reads byte, held byte, picture.
streams = {
    "small_record": (0x00, 0x03, 0xFF, small + b"\x1a" + rec),
    "small_record_no_ctrl_z": (0x01, 0x18, 0x00, small + rec),
    "large_record": (0x00, 0x25, 0xFF, large + b"\x1a" + rec),
    "large_record_held_short": (0x00, 0x25, 0x20, large + b"\x1a" + rec),
    "large_record_no_ctrl_z": (0x02, 0x4C, 0x00, large + rec),
    "large_comments_ice": (0x00, 0x0F, 0x90, large + b"\x1a" + block + ice),
    "large_none": (0x01, 0x99, 0x10, large),
    "large_classic": (0x04, 0x36, 0xFF, large + rec),
    "large_gw_byte_reads": (0x40, 0x00, 0x00, large[:25000] + rec),
    "wide_qb64": (0x80, 0x2A, 0x01, small + record(width=160)),
    "no_sauce": (0x08, 0x05, 0xFF, small + b"\x1a" + rec),
    "record_cut_off": (0x00, 0x07, 0xFF, large + rec[:90]),
    "mark_at_the_end": (0x10, 0x03, 0x00, large + b"SAUC"),
}
for name, (switches, reads, held, data) in streams.items():
    write("stream", name, bytes([switches, reads, held]) + data)

# fuzz_sauce: two bytes of offset, then the file.
files = {
    "record": (0, small + b"\x1a" + rec),
    "record_part_way": (25, small + rec),
    "comments": (3, small + b"\x1a" + block + ice),
    "comments_miscounted": (0, small + comment_block([b"one"]) + record(comments=4)),
    "no_record": (9, small),
    "only_a_record": (0, rec),
    "large_record": (1000, large + b"\x1a" + rec),
    "large_comments": (0, large + block + ice),
    "texts_with_controls": (0, small + record(title=b"C1 \x9b2J \x9d0;x\x07 \x1b]0;t",
                                             author=b"caf\x82", group=b"u\xc2\x9bv")),
    "bad_date_pixels": (0, small + record(date=b"????????", filetype=3, width=640)),
}
for name, (offset, data) in files.items():
    write("sauce", name, struct.pack("<H", offset) + data)

# fuzz_names: a name, as bytes.
names = {
    "plain": b"art/plain.ans",
    "title": b"\x1b]0;pwned\x07.ans",
    "screen": b"\x1b[?1049h\x1b[2J.ans",
    "c1_raw": b"\x9b2J\x9d0;x\x07.ans",
    "c1_utf8": b"\xc2\x9b2J.ans",
    "utf8": "café/░▒▓.ans".encode(),
    "cp437": b"caf\x82\xb0.ans",
    "not_utf8": b"bad\xff\xfe\xc0\xaf\xed\xa0\x80.ans",
    "climbs": b"sub/../../evil.ans",
    "absolute": b"/tmp/evil.ans",
    "drive": b"C:\\DOS\\evil.ans",
    "backslashes": b"a\\b\\\\c.nfo",
    "dots": b"./a/./b/.",
    "empty": b"",
    "backslash_x": b"\\x1B.ans",
}
for name, data in names.items():
    write("names", name, data)

# fuzz_pack: switches byte, then the pack.
plain = b"\x1b[1;33;44mHi\r\n\x1b[0mthere\t!"
packs = {
    "deflated": (0x00, library_zip([("top.ans", plain), ("sub/deep/w.NFO", small),
                                    ("readme.txt", b"text\n")])),
    "stored_all": (0x01, library_zip([("a/readme.txt", plain)], zipfile.ZIP_STORED)),
    "utf8_flagged": (0x00, library_zip([("caf\u00e9.ans", plain), ("\u009b2J.ans", small)])),
    "names_raw": (0x00, stored_zip([(b"dos\x82\xb0.ans", plain, False, False),
                                    ("unflagged\u00e9.ans".encode(), plain, False, False),
                                    (b"bad\xff.ans", plain, True, False),
                                    (b"link.ans", b"dos.ans", False, True)])),
    "paths": (0x01, stored_zip([(b"../evil.ans", plain, False, False),
                                (b"/tmp/evil.ans", plain, False, False),
                                (b"", plain, False, False),
                                (b".", plain, False, False),
                                (b"a\\b.ans", plain, False, False)])),
    "clash": (0x00, stored_zip([(b"x.ans", plain, False, False),
                                (b"x.nfo", plain, False, False)])),
    "record": (0x02, library_zip([("sauce.ans", large + b"\x1a" + block + ice),
                                  ("short.ans", small + rec)])),
    "classic_forced": (0x0C, library_zip([("a.ans", small)])),
}
for name, (switches, data) in packs.items():
    write("pack", name, bytes([switches]) + data)
