"""Runs quillfern-host the way a person does: in a pseudo-terminal of a chosen size, typing keys, reading
the screen, and reading back the WAV file the engine captured."""
import fcntl
import os
import re
import resource
import signal
import struct
import subprocess
import termios
import threading
import time
import wave

STATUS_TIME = re.compile(r"(\d+):(\d\d)\.(\d) / (\d+):(\d\d)\.(\d)")
ESCAPE = re.compile(r"\x1b\[[0-9;?]*[A-Za-z]")


def set_size(fd, columns, rows=24):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))


class PlayerInTerminal:
    """One run of the player in a pty; the output is collected as it comes."""

    def __init__(self, host, args, columns=120, env=None):
        self.master, self.slave = os.openpty()
        set_size(self.slave, columns)
        self.settings_before = termios.tcgetattr(self.slave)
        full_env = dict(os.environ)
        full_env.update({"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", "TERM": "xterm"})
        full_env.update(env or {})
        self.process = subprocess.Popen(
            [host] + args, stdin=self.slave, stdout=self.slave, stderr=self.slave, env=full_env,
            start_new_session=True, preexec_fn=self._take_terminal)
        self.output = b""
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _take_terminal(self):
        # The pty becomes the player's controlling terminal, so Ctrl-C typed into it is a SIGINT.
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)
        # A crash the tests cause leaves no core file behind.
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))

    def _read(self):
        while True:
            try:
                chunk = os.read(self.master, 4096)
            except OSError:
                return
            if not chunk:
                return
            with self.lock:
                self.output += chunk

    def text(self):
        with self.lock:
            return self.output.decode("utf-8", errors="replace")

    def type(self, keys):
        os.write(self.master, keys.encode())

    def resize(self, columns):
        set_size(self.master, columns)
        self.process.send_signal(signal.SIGWINCH)

    def status_lines(self):
        """Every drawing of the status line so far, escape sequences removed."""
        text = self.text()
        pieces = re.split(r"[\r\n]", text)
        return [ESCAPE.sub("", p) for p in pieces if STATUS_TIME.search(ESCAPE.sub("", p))]

    def last_status(self):
        lines = self.status_lines()
        return lines[-1] if lines else ""

    def wait_for(self, predicate, timeout=20.0, what="condition"):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if predicate():
                return
            if self.process.poll() is not None and not predicate():
                time.sleep(0.2)
                if predicate():
                    return
                raise AssertionError(f"player exited ({self.process.returncode}) before {what}:\n{self.text()}")
            time.sleep(0.05)
        raise AssertionError(f"timed out waiting for {what}; output:\n{self.text()[-3000:]}")

    def wait_for_position(self, seconds, timeout=20.0):
        self.wait_for(lambda: position(self.last_status()) >= seconds, timeout, f"position {seconds}")

    def finish(self, timeout=30.0):
        try:
            code = self.process.wait(timeout)
        finally:
            self.settings_after = termios.tcgetattr(self.slave)
            time.sleep(0.1)
            os.close(self.slave)
            self.reader.join(2)
            os.close(self.master)
        return code


def position(status):
    match = STATUS_TIME.search(status)
    if not match:
        return -1.0
    m, s, t = int(match.group(1)), int(match.group(2)), int(match.group(3))
    return m * 60 + s + t / 10


def read_wav(path):
    """The header's claims and the samples of a 16-bit stereo WAV file: (frames in header, frames in file, left, right)."""
    size = os.path.getsize(path)
    with open(path, "rb") as f:
        head = f.read(44)
    riff_size, = struct.unpack_from("<I", head, 4)
    data_size, = struct.unpack_from("<I", head, 40)
    with wave.open(path, "rb") as w:
        frames = w.readframes(w.getnframes())
    samples = struct.unpack(f"<{len(frames) // 2}h", frames)
    return {"riff_size": riff_size, "data_size": data_size, "file_size": size,
            "left": samples[0::2], "right": samples[1::2]}


def block_rms(samples, block):
    out = []
    for start in range(0, len(samples) - block + 1, block):
        part = samples[start:start + block]
        out.append((sum(x * x for x in part) / block) ** 0.5)
    return out


def write_tone_wav(path, seconds, frequency, amplitude=0.5, rate=44100):
    """A stereo 16-bit sine, or silence with amplitude 0: our own test sounds."""
    import math
    frames = int(seconds * rate)
    data = bytearray()
    for i in range(frames):
        v = int(amplitude * 32767 * math.sin(2 * math.pi * frequency * i / rate))
        data += struct.pack("<hh", v, v)
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(bytes(data))
