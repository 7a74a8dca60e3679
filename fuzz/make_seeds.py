#!/usr/bin/env python3
"""Writes the seed inputs of fuzz_stream, fuzz_sauce, fuzz_names, fuzz_pack,
fuzz_decode and fuzz_walk into fuzz/seeds-<target>/, each made here byte by
byte: pictures with and without SAUCE records, in every format, names that
would steer a terminal, ZIP packs with every kind of member name, and folder
trees with every kind of entry. Run it from anywhere; it replaces the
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

# A small picture in each BBS format, its codes of every kind.
formats = {
    "ctrl_a": b"\x01h\x01wHi\x01n \x01r\x015red\x01\x01x\r\n\x01[\x01]\x01<\x01>\x01/"
              b"\x01lcleared\x01i\x01k\x016blink\x01Z after",
    "pcboard": b"@X1FHi @X00@X4Eyo@XFF@POS:30@x@CLREOL@@USER@\r\n@CLS@@X0",
    "wildcat": b"@1F@Hi @0E@yo@@@ @FF@x\r\n@4E@cut@",
    "pipe": b"|15Hi |04|20red|CL|PP|23\r\n|00||x|3",
    "avatar": b"\x16\x01\x1fHi\x16\x02\x16\x03\x16\x04\x16\x05\x16\x06\x16\x07\x16\x08\x05\x10"
              b"\x19X\x05\x0c\x16\x01\x4e|\x16\x09\x16\x0a\x02\x01\x03\x03\x16\x0c\x19",
    "bin": b"H\x1fi\x1f" + bytes(range(256)) + b"\x9b\x07",
    "xbin": b"XBIN\x1a\x04\x00\x02\x00\x10\x00" + b"A\x1fB\x2eC\x4dD\x8c" * 2,
    "xbin_compressed": (b"XBIN\x1a\x05\x00\x03\x00\x10\x0d" + bytes(range(0, 48)) +
                        b"\x03A\x1fB\x2eC\x4dD\x8c\x44Z\x1e\x1f\x20\x21\x82\x70abc\xc4 \x07"),
    "xbin_cut": b"XBIN\x1a\xd0\x07\x01\x00\x10\x04\xff",
}

# fuzz_stream: switches byte, reads byte, held byte, format byte, picture.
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
    write("stream", name, bytes([switches, reads, held, 0]) + data)
# Each format as --format names it (bits 0-2) and by the stream's name
# (bits 3-5: none, .ans, .asc, .msg, .pcb, .bbs, .pip, .avt).
stream_formats = {
    "ctrl_a": (1, 3), "pcboard": (2, 4), "wildcat": (3, 5), "pipe": (4, 6), "avatar": (5, 7),
    "bin": (6, 0), "xbin": (7, 0), "xbin_compressed": (0, 0),
}
for name, (forced, named) in stream_formats.items():
    body = formats[name] * (40 if name != "xbin_compressed" else 1)
    write("stream", "format_" + name, bytes([0x00, 0x13, 0x00, forced]) + body)
    if named:
        write("stream", "named_" + name, bytes([0x04, 0x05, 0x10, named << 3]) + body + rec)

# fuzz_decode: switches byte, reads byte, picture (every decoder reads it).
decodes = {name: (0x00, 0x12, data) for name, data in formats.items()}
decodes.update({
    "ansi": (0x00, 0x03, small),
    "byte_reads_gw": (0x08, 0x00, formats["ctrl_a"] + formats["pcboard"] + formats["avatar"]),
    "classic_narrow_bin": (0x15, 0x24, formats["bin"] * 4),
    "mixed_large": (0x01, 0x2A, b"".join(formats.values()) * 20),
})
for name, (switches, reads, data) in decodes.items():
    write("decode", name, bytes([switches, reads]) + data)


# fuzz_walk: steps, each a byte (bits 0-3 the kind, bits 4-7 the name's
# length less one) and the name.
def step(kind, name):
    assert 1 <= len(name) <= 16
    return bytes([kind | (len(name) - 1) << 4]) + name


FILE, NOT_ART, FOLDER, UP, LINK_FILE, LINK_UP, LINK_SELF, LINK_NONE, FIFO, DEVICE, PLANT = range(11)
walks = {
    "every_kind": (step(FILE, b"top") + step(NOT_ART, b"notes.txt") + step(FIFO, b"fifo.ans") +
                   step(DEVICE, b"null.ans") + step(LINK_FILE, b"again") +
                   step(LINK_NONE, b"gone.ans") + step(FOLDER, b"sub") + step(FILE, b"deep") +
                   step(LINK_UP, b"up") + step(LINK_SELF, b"self") + step(UP, b"x") +
                   step(FILE, b"last")),
    "control_names": (step(FILE, b"\x1b]0;pwned\x07") + step(FILE, b"\xe2\x80\xaertl") +
                      step(FOLDER, b"\x9b2J") + step(FILE, b"\xc2\x9bin") +
                      step(FILE, b"line\nend")),
    "clash": step(FILE, b"a\x1b") + step(FILE, b"a\x07"),
    "folder_not_made": (step(FOLDER, b"sub") + step(FILE, b"a") + step(FILE, b"b") +
                        step(FOLDER, b"deeper") + step(FILE, b"c") + step(UP, b"x") +
                        step(PLANT, b"x") + step(UP, b"x") + step(FILE, b"top")),
    "deep": b"".join(step(FOLDER, b"d%d" % i) + step(FILE, b"f%d" % i) for i in range(8)),
}
for name, data in walks.items():
    write("walk", name, data)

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
