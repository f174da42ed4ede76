#!/usr/bin/env python3
"""Writes the hand-made seeds of the fuzz targets into fuzz/corpus/<target>/.

The seeds are committed; run this again only to change them. The fuzzers
add what they find to copies of these directories (fuzz/run.sh), or to the
directories themselves with fuzz/run.sh --merge.
"""
import pathlib
import struct

ROOT = pathlib.Path(__file__).resolve().parent
CORPUS = ROOT / "corpus"
EXAMPLES = ROOT.parent / "examples"
# The shared sample lists lie beside the source tree, as the tests find them.
FILELISTS = ROOT.parent.parent / "shared" / "filelists" / "walnut-cpm-zfiles-versions"


def packed(year, month, day, hour, minute, second):
    date = ((year - 1980) << 9) | (month << 5) | day
    time = (hour << 11) | (minute << 5) | (second // 2)
    return (date << 16) | time


T_NEW = packed(2024, 3, 2, 11, 30, 4)
T_OLD = packed(2024, 3, 1, 10, 0, 0)


def header(name=b"FILES.BBS", o_time=T_OLD, n_time=T_NEW, size=0, header_size=41,
           ident=b"\x03KOB", version=(1, 60)):
    name = name[:12]
    return (ident + struct.pack("<HHH", version[0], version[1], header_size) +
            bytes([len(name)]) + name.ljust(12, b"\0") +
            struct.pack("<IIiHHH", o_time, n_time, size, 1, 73, 2))


def block(copy, skip, insert):
    return struct.pack("<iii", copy, skip, insert)


END = block(0, 0, 0)
TAIL = block(0, 0, -1)


def lines(*texts):
    return b"".join(t.encode() + b"\r\n" for t in texts)


def two_parts(first, rest):
    return struct.pack("<H", len(first)) + first + rest


def write(target, name, data):
    directory = CORPUS / target
    directory.mkdir(parents=True, exist_ok=True)
    (directory / name).write_bytes(data)


def apply_diff_seeds():
    # Mode: 0 no list, 1 list fits OTime, 2 list with another time,
    # 3 list time = NTime; +4 DEBUG, +8 LOGSTYLE=ONEFOREACH.
    abc = lines("A", "B", "C")
    seeds = {
        "complete_new_list": (0, b"", header(o_time=0) + lines("A", "B")),
        "complete_older_list": (2, abc, header(o_time=0) + lines("A", "X")),
        "complete_list_is_current": (3, abc, header(o_time=0) + lines("A")),
        "complete_empty_body": (4, abc, header(o_time=0)),
        "change_replace_middle": (1, abc, header() + block(3, 3, 3) + b"X\r\n" + END),
        "change_differ_at_end": (1, lines("A", "B"), header() + block(3, 0, 0) + TAIL + b"C\r\n" + END),
        "change_whole_tail": (1 | 8, lines("B"), header() + TAIL + b"C\r\n" + END),
        "change_both_empty": (1, b"", header() + END),
        "change_empty_body": (1 | 4, abc, header()),
        "change_no_end_record": (1, abc, header() + block(0, 3, 0)),
        "change_negative_sum": (1, abc, header() + block(3, 0, 0) + block(0, 0, -5)),
        "change_list_time_differs": (2, abc, header() + block(3, 3, 3) + b"X\r\n" + END),
        "change_no_list": (0, b"", header() + END),
        "change_name_without_dot": (1, abc, header(name=b"LIST") + block(0, 3, 0) + END),
        "change_name_is_temporary": (1, abc, header(name=b"FILES.KOB") + block(0, 3, 0) + END),
        "damaged_list_too_short": (1, abc, header() + block(100, 0, 0) + END),
        "damaged_insert_too_short": (1, abc, header() + block(0, 0, 30) + b"X\r\n"),
        "damaged_record_cut_off": (1, abc, header() + block(3, 0, 0)[:7]),
        "damaged_tail_without_end": (1, abc, header() + TAIL + b"X\r\nY\r\n"),
        "damaged_header_beyond_end": (1, abc, header(header_size=200) + END),
        "header_short": (1, abc, header()[:20]),
        "header_wrong_id": (1, abc, header(ident=b"\x03KOX") + END),
        "header_wrong_version": (1, abc, header(version=(1, 59)) + END),
        "header_path_name": (0, b"", header(name=b"../FILES.BBS", o_time=0) + abc),
        "header_control_name": (0, b"", header(name=b"FILES\rBBS", o_time=0) + abc),
        "header_size_inside_header": (1 | 4, abc, header(header_size=35) + END),
    }
    for name, (mode, list_bytes, diff) in seeds.items():
        write("apply_diff", name, bytes([mode]) + two_parts(list_bytes, diff))


def config_seeds():
    for path in [EXAMPLES / "receiver" / "KOB.CFG", EXAMPLES / "sender" / "KOB.CFG",
                 EXAMPLES / "KOB.CFG.linux"]:
        write("config", "example_" + path.parent.name + "_" + path.name.replace(".", "_"),
              path.read_bytes())
    unpackers = "".join(f"OS2UNPACKER{n}=x %A\r\n" for n in ["ARC", "ARJ", "LHA", "ZIP", "RAR"])
    seeds = {
        "crlf_complete": "LOGNAME=log/kob.log\r\nINPATH=in/\r\nLISTPATH=lists//\r\n" + unpackers,
        "sender_zip": ("logname=kob.log\nINPATH=in\nLISTPATH=l\nMYOWN=/srv/FILES.BBS\nADRESSE=123456\n"
                       "DIFFPATH=out\nPACKER=ZIP\nOS2PACKERZIP=zip %A %F\nFILESBBS=NO\nDEBUGGING\n" + unpackers),
        "packer_letters": "PACKER=ARJ\nPACKER=j\nPACKLISTS=\nPACKER=X\nPACKLISTS=r\n",
        "flags_and_comments": "; DEBUG\n DEBUG\nWRITEMSG\nKEEPUNPACKED\nLOGSTYLE=ONEFOREACH\n\n;x\n",
        "ctrl_z_ends_text": "INPATH=a\r\n\x1aLISTPATH=b\r\n",
        "lone_cr_and_lf_cr": "INPATH=a\rLISTPATH=b\n\rLOGNAME=c/\\\n",
        "long_line": "INPATH=" + "x" * 300 + "/\r\nMYOWN=" + "y" * 248 + "/\r\n",
        "adresse_five": "MYOWN=F.BBS\nDIFFPATH=d\nADRESSE=12345\n" + unpackers + "LOGNAME=l\nINPATH=i\nLISTPATH=p\n",
        "empty_value_again": "INPATH=in\nINPATH=\n",
        "trust_lines": "TRUST=123456 keys/kob.pub\r\ntrust=654321 /etc/kob/a b.pub\r\nTRUST=12345 x\r\nTRUST=123456 \r\n",
    }
    for name, text in seeds.items():
        write("config", name, text.encode("latin-1"))


def head_lines(path, count):
    data = path.read_bytes()
    end = 0
    for _ in range(count):
        end = data.index(b"\r\n", end) + 2
    return data[:end]


def line_compare_seeds():
    seeds = {
        "replace_middle": (lines("A", "X", "C"), lines("A", "B", "C")),
        "differ_at_end": (lines("A", "C"), lines("A", "B")),
        "differ_only": (lines("C"), lines("B")),
        "both_empty": (b"", b""),
        "equal": (lines("A", "B"), lines("A", "B")),
        "insert_at_top": (lines("X", "A", "B", "C"), lines("A", "B", "C")),
        "remove_at_top": (lines("B", "C"), lines("A", "B", "C")),
        "match_at_both_ends": (lines("X", "Y", "B"), lines("A", "B", "C")),
        "kept_empty": (lines("A", "B"), b""),
        "current_empty": (b"", lines("A", "B")),
        "repeated_lines": (lines("A", "A", "B", "A", "C"), lines("A", "B", "B", "A")),
        "long_line": (lines("A", "L" * 300, "B"), lines("A", "B")),
        "lone_cr": (b"A\r\nB\rC\r\n", lines("A", "C")),
        "unended_last_line": (b"A\r\nB", lines("A", "B")),
        "ctrl_z": (lines("A", "B") + b"\x1aJUNK", lines("A") + b"\x1a"),
        "lone_lf_inside": (b"A\nB\r\nC\r\n", lines("A", "C")),
        "resync_fails": (lines(*[f"N{i}" for i in range(3001)]), lines("old")),
    }
    if FILELISTS.is_dir():
        old = head_lines(FILELISTS / "001.bbs", 150)
        new = head_lines(FILELISTS / "002.bbs", 150)
        seeds["file_list_versions"] = (new, old)
    for name, (current, kept) in seeds.items():
        write("line_compare", name, bytes([0x20]) + two_parts(current, kept))


# Made by `minisign -G -W`, then `minisign -S` of a file "hello\n" with a
# prehashed and a legacy (-l) signature, and one with kob's trusted comment
# (as tests/sign/sign_fixture.h holds them).
MINISIGN_PUBLIC_KEY = (b"untrusted comment: minisign public key 22187FBB86F7B12B\n"
                       b"RWQrsfeGu38YIqCSCon88E7garX2Td3x2PHqtnEriVweQDpD3QxHNbI4\n")
MINISIGN_SIGNATURE = (
    b"untrusted comment: signature from minisign secret key\n"
    b"RUQrsfeGu38YIjHZ3Yp7E3kw7/Nlq0xHOXI7m2qLcMc5K24F4Y0NiW7kR4rV7Ufo8GVhcT3D51hwLLWmrRCMOknKDJwKKvW9MQg=\n"
    b"trusted comment: my trusted\n"
    b"R7AAF3Gg8C38gd4setTvvOpeld1mObC/fEh9AxHne8u0npA22/rMGmAMrobdBqd4lFujKh6bLQ3f2XX402fgBw==\n")
MINISIGN_LEGACY_SIGNATURE = (
    b"untrusted comment: signature from minisign secret key\n"
    b"RWQrsfeGu38YIhNclYjxdrCPm7/KfBUrpuWInJuEpz5zXxfk8sih9c9I7BEDJ0sv7Yy/JtifJ454RdUXtno2p5SPTO6olzJHhQg=\n"
    b"trusted comment: legacy\n"
    b"WTJTTLzbt4/0Ilsm4BY/AeMtvQ4oF1uRVx7NoNjWpTM6gezhATWcEc0u0mFQGikJaSxLU3FDpVKy7M1E+3E7AQ==\n")
KOB_COMMENT_SIGNATURE = (
    b"untrusted comment: signature from minisign secret key\n"
    b"RUQrsfeGu38YIjHZ3Yp7E3kw7/Nlq0xHOXI7m2qLcMc5K24F4Y0NiW7kR4rV7Ufo8GVhcT3D51hwLLWmrRCMOknKDJwKKvW9MQg=\n"
    b"trusted comment: kob series=QX123456 file=QX123456.Z42 nsize=6 ntime=2026-12-31T10:22:04\n"
    b"ufFgplo6R0DBfcncHIDQ3SUHEP4FWrKNAS6H9GMCKQ6DNOM06i6dv4NtLpCgL/sA/uSgTW4J9cXPMZyR9zgiAg==\n")
SIGNED_FILE = b"hello\n"


def signature_seeds():
    def seed(name, key, signature, signed=SIGNED_FILE):
        write("signature", name, two_parts(key, two_parts(signature, signed)))

    crlf = lambda text: text.replace(b"\n", b"\r\n")
    seed("prehashed", MINISIGN_PUBLIC_KEY, MINISIGN_SIGNATURE)
    seed("legacy", MINISIGN_PUBLIC_KEY, MINISIGN_LEGACY_SIGNATURE)
    seed("kob_comment", MINISIGN_PUBLIC_KEY, KOB_COMMENT_SIGNATURE)
    seed("crlf", crlf(MINISIGN_PUBLIC_KEY), crlf(KOB_COMMENT_SIGNATURE))
    seed("changed_file", MINISIGN_PUBLIC_KEY, MINISIGN_SIGNATURE, b"hellO\n")
    seed("changed_comment", MINISIGN_PUBLIC_KEY, KOB_COMMENT_SIGNATURE.replace(b"nsize=6", b"nsize=7"))
    seed("cut_signature", MINISIGN_PUBLIC_KEY, MINISIGN_SIGNATURE[:120])
    seed("no_key", b"untrusted comment: x\n", MINISIGN_SIGNATURE)
    seed("secret_key_as_public", b"untrusted comment: minisign encrypted secret key\nRWQAAEIy" + b"A" * 200 + b"\n",
         MINISIGN_SIGNATURE)


if __name__ == "__main__":
    apply_diff_seeds()
    config_seeds()
    line_compare_seeds()
    signature_seeds()
