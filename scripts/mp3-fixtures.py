#!/usr/bin/env python3
"""MP3 files with bytes that look like frames where there are none, made from a plain MP3 file's frames.

    mp3-fixtures.py tags IN OUT
    mp3-fixtures.py damage IN OUT
    mp3-fixtures.py twice IN OUT
    mp3-fixtures.py overwrite IN OUT BYTES
    mp3-fixtures.py between IN OUT

tags: OUT holds an ID3v2.3 tag (a title and a private frame), IN's frames, an APEv2 tag (a title and a
binary item) and an ID3v1 tag. The private frame and the binary item each hold three frames' worth of
bytes that start with IN's first frame header at that frame's length apart: a frame scan that trusted
any sync would count them as audio.

damage: OUT is IN with 254 bytes of seeded noise before its 51st frame, IN's own frame header among them
(a false sync that no frame follows).

twice: OUT is IN's frames, the ID3v2 tag of `tags` (false syncs and all) and IN's frames again, as songs
put one after the other are.

overwrite: OUT is IN with BYTES bytes of seeded noise in place of its own, from the middle of its 40th
frame on (frames lost to damage, as a disk or a download leaves them).

between: OUT is IN with an APEv2 tag (with its header) and an ID3v1 tag between its 50th and 51st frames,
where the bit reservoir runs on across them.
"""
import random
import struct
import sys

BITRATES = {  # (MPEG-1?, layer) -> kbit/s by index
    (True, 3): [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320],
    (False, 3): [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160],
}
RATES = [44100, 48000, 32000]


def frame_length(header):
    mpeg1 = (header[1] >> 3) & 3 == 3
    version = (header[1] >> 3) & 3
    kbps = BITRATES[(mpeg1, 3)][header[2] >> 4]
    if kbps == 0:
        raise SystemExit("free-format frames have no length in their header")
    rate = RATES[(header[2] >> 2) & 3] >> (0 if mpeg1 else 1 if version == 2 else 2)
    padding = (header[2] >> 1) & 1
    return (144000 if mpeg1 else 72000) * kbps // rate + padding


def fake_frames(header):
    length = frame_length(header)
    return (header + bytes(length - 4)) * 3


def syncsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def id3v2(fake):
    def frame(frame_id, body):
        return frame_id + struct.pack(">I", len(body)) + b"\0\0" + body
    body = frame(b"TIT2", b"\0Seek Song") + frame(b"PRIV", b"fixture\0" + fake)
    return b"ID3\x03\x00\x00" + syncsafe(len(body)) + body


def apev2(fake):
    def item(key, value, flags):
        return struct.pack("<II", len(value), flags) + key + b"\0" + value
    items = item(b"Title", b"Seek Song", 0) + item(b"Fixture", fake, 1 << 1)
    def block(flags):
        return b"APETAGEX" + struct.pack("<IIII", 2000, len(items) + 32, 2, flags) + bytes(8)
    return block(0xA0000000) + items + block(0x80000000)


def id3v1():
    return b"TAG" + b"Seek Song".ljust(30, b"\0") + bytes(30 + 30 + 4 + 30) + b"\xff"


def frame_offsets(audio):
    offsets, at = [], 0
    while at + 4 <= len(audio) and audio[at] == 0xFF:
        offsets.append(at)
        at += frame_length(audio[at:at + 4])
    return offsets


def damaged(audio):
    noise = random.Random(3)
    junk = bytes(noise.randrange(256) for _ in range(100)) + audio[:4]
    junk += bytes(noise.randrange(256) for _ in range(150))
    at = frame_offsets(audio)[50]
    return audio[:at] + junk + audio[at:]


def audio_start(data):
    """Where the frames start: after an ID3v2 tag and the frame of a LAME/Xing header, if any."""
    at = 0
    if data[:3] == b"ID3":
        size = data[6] << 21 | data[7] << 14 | data[8] << 7 | data[9]
        at = 10 + size
    return at


def overwritten(data, count):
    at = audio_start(data)
    offsets = [at + o for o in frame_offsets(data[at:])]
    start = offsets[40] + 100
    noise = random.Random(5)
    junk = bytes(noise.randrange(256) for _ in range(count))
    return data[:start] + junk + data[start + count:]


def between(data):
    at = audio_start(data)
    cut = at + frame_offsets(data[at:])[50]
    return data[:cut] + apev2(b"") + id3v1() + data[cut:]


def main():
    mode, source, target = sys.argv[1:4]
    audio = open(source, "rb").read()
    if mode == "overwrite":
        result = overwritten(audio, int(sys.argv[4]))
    elif mode == "between":
        result = between(audio)
    elif mode == "tags":
        fake = fake_frames(audio[:4])
        result = id3v2(fake) + audio + apev2(fake) + id3v1()
    elif mode == "twice":
        result = audio + id3v2(fake_frames(audio[:4])) + audio
    else:
        result = damaged(audio)
    with open(target, "wb") as out:
        out.write(result)


if __name__ == "__main__":
    main()
