#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_receive into fuzz/corpus/: real transfers
as the splicer answers them, cut into chunks the way a serial port hands them
over, and the awkward answers the program must survive.

Input format (see fuzz_receive.cpp): 0 L bytes = a received chunk of L bytes,
1 = info timer tick, 2 = data timer tick, 3 = "Get data" (its pause ends at
once), 4 = answer timer tick, 5 = "Stop", 6 = "Get data" alone, 7 = pause tick.
"""
import os
import random

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus")

PARAMS = [
    ("FiberType", "SM"), ("EstimationLoss", "0.02"), ("LeftFiberCleaveAngle", "0.3"),
    ("RightFiberCleaveAngle", "0.4"), ("CoreOffset", "0.1"), ("CladOffset", "0.2"),
    ("CleaveAngleThreshold", "1.5"), ("LossThreshold", "0.10"), ("Arc1Strength", "20"),
    ("Arc1Time", "300"), ("Arc2Strength", "120"), ("Arc2Time", "2000"), ("StretchFus", "ON"),
    ("StretchArcStrength", "30"), ("StretchArcTime", "500"), ("StretchNum", "1"),
    ("StretchWaitTime", "300"), ("PushNum", "10"), ("ArcCompensationMode", "AUTO"),
    ("ArcCompensationValue", "0"), ("FiberIntervalSet", "15"), ("FiberPreFusStrength", "20"),
    ("FiberPreFusTime", "180"), ("StretchTest", "ON"),
]

CLICK, INFO, DATA = b"\x03", b"\x01", b"\x02"
SILENCE, STOP, CLICK_ONLY, PAUSE = b"\x04", b"\x05", b"\x06", b"\x07"


def lines(*items):
    return b"".join(i + b"\r\n" for i in items)


def info(name, when):
    return lines(b"Name=" + name, b"DateTime=" + when, b"END")


def data(params=PARAMS):
    return lines(*[k.encode() + b"=" + v.encode() for k, v in params], b"END")


def chunks(answer, size=255, rng=None):
    """The answer as received chunks of at most `size` bytes (random sizes
    when a generator is given)."""
    out = b""
    i = 0
    while i < len(answer):
        n = rng.randint(1, size) if rng else size
        piece = answer[i:i + n]
        out += b"\x00" + bytes([len(piece)]) + piece
        i += n
    return out


def transfer(records, count=None, rng=None, size=255):
    count = len(records) if count is None else count
    out = CLICK + chunks(lines(b"FileNum=" + str(count).encode(), b"END"), size, rng)
    for name, when, params in records:
        out += INFO + chunks(info(name, when), size, rng)
        out += DATA + chunks(data(params), size, rng)
    return out


def main():
    os.makedirs(OUT, exist_ok=True)
    rng = random.Random(7)
    two = [(b"7", b"2014/03/07 10:22:31", PARAMS), (b"A1", b"2014/03/07 11:05:02", PARAMS[:12])]
    seeds = {
        "transfer-2": transfer(two),
        "transfer-2-small-chunks": transfer(two, rng=rng, size=16),
        "transfer-1-bytewise": transfer(two[:1], size=1),
        "count-0": CLICK + chunks(lines(b"FileNum=0", b"END")) + INFO,
        "count-end-only": CLICK + chunks(lines(b"END")) + INFO,
        "count-blanks": CLICK + chunks(lines(b"FileNum= 7 ", b"END")),
        "count-bad": CLICK + chunks(lines(b"FileNum=abc", b"END", b"FileNum=1")) + chunks(lines(b"END")),
        "count-negative": CLICK + chunks(lines(b"FileNum=-2", b"END")),
        "count-hex-huge": CLICK + chunks(lines(b"FileNum=$7FFFFFFF", b"END")) + INFO,
        "second-count": CLICK + chunks(lines(b"FileNum=1", b"END")) + INFO
        + chunks(info(b"B", b"2014/05/01 09:00:00")) + DATA
        + chunks(lines(b"FileNum=2", b"FiberType=SM", b"END")) + INFO,
        "bend": transfer([(b"B", b"2014/05/01 09:00:00", [("FiberType", "BEND")])]) + chunks(lines(b"END")),
        "two-ends-in-info": CLICK + chunks(lines(b"FileNum=1", b"END")) + INFO
        + chunks(lines(b"Name=X", b"DateTime=1", b"END", b"END")) + DATA + DATA,
        "nul-and-cr": transfer([(b"N\x00L", b"2014/01/01 00:00:00",
                                 [("FiberType", "S\rM"), ("EstimationLoss", "0.0\x005")])]),
        "name-separators": transfer([(b"../a\\b", b"12/31 23:59", PARAMS[:2])]),
        "name-dot": transfer([(b".hidden", b"", PARAMS[:1])]),
        "name-too-long": transfer([(b"L" * 300, b"2014/01/01 00:00:00", PARAMS[:2])]),
        "no-name": transfer([(b"", b"", PARAMS[:1])]),
        "restart-mid-line": CLICK + chunks(lines(b"FileNum=2", b"END")) + INFO
        + chunks(b"Name=half") + CLICK + chunks(lines(b"FileNum=1", b"END")) + INFO
        + chunks(info(b"7", b"2014/03/07 10:22:31")) + DATA + chunks(data()),
        "same-record-twice": transfer(two[:1]) + transfer(two[:1]),
        "silence-then-repeat": CLICK + chunks(lines(b"FileNum=1", b"END")) + INFO + chunks(b"Name=half")
        + SILENCE + chunks(info(b"R", b"2014/01/01 00:00:00")) + DATA + SILENCE + SILENCE,
        "stop-mid-record": CLICK + chunks(lines(b"FileNum=2", b"END")) + INFO
        + chunks(info(b"S", b"2014/01/01 00:00:00")) + DATA + chunks(b"FiberType=SM\r\n") + STOP
        + chunks(lines(b"END")),
        "input-during-pause": CLICK_ONLY + chunks(lines(b"FileNum=1", b"END")) + PAUSE
        + chunks(lines(b"FileNum=1", b"END")) + INFO,
        "empty-lines": CLICK + chunks(b"\r\n\n\r\rFileNum=1\r\n\r\nEND\r\n") + INFO
        + chunks(lines(b"", b"Name=E", b"", b"DateTime=1", b"END")) + DATA + chunks(lines(b"", b"END")),
    }
    for name, content in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(content)


if __name__ == "__main__":
    main()
