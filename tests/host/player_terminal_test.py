"""quillfern-host as a person uses it: in a terminal with keys, and its captures read back.

    python3 player_terminal_test.py HOST FIXTURE_DIR [unittest arguments, e.g. -k Keys]
"""
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import wave

from player_harness import (PlayerInTerminal, block_rms, position, read_wav, write_tone_wav)

HOST = FIXTURES = None
FRAME_BYTES = 4  # 16-bit stereo
RATE = 44100


def capture_env(path):
    return {"AUDIO_ENGINE_OUTPUT": "wav:" + path}


def sounding(samples, threshold=200):
    """Indexes of the first and last sample above the threshold."""
    first = next((i for i, v in enumerate(samples) if abs(v) > threshold), None)
    last = next((i for i in range(len(samples) - 1, -1, -1) if abs(samples[i]) > threshold), None)
    return first, last


def seconds_to_read_into_memory(path, size):
    """How long a fresh process takes to read `size` bytes of `path` into memory and keep them."""
    keep = ("import sys\nchunks = []\nwith open(sys.argv[1], 'rb', buffering=0) as f:\n"
            "    while sum(map(len, chunks)) < int(sys.argv[2]):\n"
            "        chunks.append(f.read(16 << 20))\n")
    began = time.monotonic()
    subprocess.run([sys.executable, "-c", keep, path, str(size)], check=True)
    return time.monotonic() - began


def crossings_per_second(samples):
    crossings = sum(1 for a, b in zip(samples, samples[1:]) if (a < 0) != (b < 0))
    return crossings / 2 / (len(samples) / RATE)


def quit_with_status_0_and_leave(shell):
    """Quits the player in the foreground of `shell`, checks its exit status and leaves the shell."""
    shell.type("q")
    shell.wait_for(lambda: shell.text().rstrip().endswith("$"), what="the prompt")
    shell.type("echo status=$?\n")
    shell.wait_for(lambda: "status=0" in shell.text(), what="the exit status")
    shell.type("exit\n")
    # Left to exit by itself: a hang-up that reaches bash while it is still exiting can leave it stuck in
    # its own signal handler.
    shell.process.wait(15)


def hang_up(shell):
    # A hung-up shell hangs up its jobs too, a player left suspended among them.
    if shell.process.poll() is None:
        shell.process.send_signal(signal.SIGHUP)
    shell.finish()


class CaptureTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.wav = os.path.join(self.dir.name, "capture.wav")

    def tearDown(self):
        self.dir.cleanup()

    def assertHeaderMatchesData(self, capture):
        self.assertEqual(capture["riff_size"], capture["file_size"] - 8)
        self.assertEqual(capture["data_size"], capture["file_size"] - 44)
        self.assertEqual(capture["data_size"] % FRAME_BYTES, 0)


class StatusLineTest(CaptureTest):
    def test_fits_the_width_follows_a_resize_and_never_scrolls(self):
        for first, then in [(200, 48), (60, 150)]:
            with self.subTest(first=first, then=then):
                player = PlayerInTerminal(HOST, [FIXTURES + "/demo.wav"], columns=first, env={"AUDIO_ENGINE_OUTPUT": "silent"})
                player.wait_for_position(0.6)
                drawn = len(player.status_lines())
                player.resize(then)
                player.wait_for(lambda: len(player.status_lines()) > drawn + 10, what="redraws after the resize")
                player.type("q")
                self.assertEqual(player.finish(), 0)
                # Drawings fit the narrow width exactly while the terminal is narrow: one change, at the resize.
                narrow_first = first < then
                fits_narrow = [len(line) <= min(first, then) - 1 for line in player.status_lines()]
                switch = next((i for i, f in enumerate(fits_narrow) if f != narrow_first), None)
                self.assertIsNotNone(switch, "the line follows the resize")
                self.assertGreater(switch, 0)
                self.assertTrue(all(f != narrow_first for f in fits_narrow[switch:]), fits_narrow)
                for line in player.status_lines():
                    self.assertLessEqual(len(line), max(first, then) - 1, line)
                widest = max(player.status_lines(), key=len)
                for part in ["playing", " / 0:24.0", "L \u2588", " R ", "Quillfern Demo Band - First Light"]:
                    self.assertIn(part, widest)
                # Redrawn in place: the only line ends are the heading's and the one after the last drawing.
                text = player.text()
                playing = text[text.index("playing " + FIXTURES):]
                self.assertEqual(playing.count("\n"), 2, repr(playing[-400:]))


class KeysTest(CaptureTest):
    def start(self, songs, **kwargs):
        player = PlayerInTerminal(HOST, songs, columns=160, **kwargs)
        player.wait_for_position(0.5)
        return player

    def test_space_pauses_and_resumes(self):
        player = self.start([FIXTURES + "/demo.wav"], env={"AUDIO_ENGINE_OUTPUT": "silent"})
        playing = player.last_status()
        player.type(" ")
        player.wait_for(lambda: player.last_status().startswith("paused"), what="paused")
        time.sleep(0.3)  # what the output had taken before the pause is still heard
        held = position(player.last_status())
        time.sleep(1.0)
        self.assertTrue(player.last_status().startswith("paused"))
        self.assertEqual(position(player.last_status()), held)
        # Nothing is heard: neither the meters nor the spectrum show any, and the line keeps its layout.
        paused = player.last_status()
        self.assertFalse(any("\u2581" <= c <= "\u2588" for c in paused), paused)
        self.assertEqual(paused.index(" L "), playing.index(" L "), f"{playing}\n{paused}")
        self.assertEqual(len(paused.rstrip()), len(playing.rstrip()), f"{playing}\n{paused}")
        player.type(" ")
        player.wait_for(lambda: position(player.last_status()) >= held + 0.3, what="playing on")
        self.assertTrue(player.last_status().startswith("playing"))
        player.type("q")
        self.assertEqual(player.finish(), 0)

    def test_keys_work_on_a_terminal_that_is_not_the_controlling_one(self):
        # Started in a session of its own (setsid), the player has no job control to fear on its terminal.
        player = PlayerInTerminal("/usr/bin/setsid", ["-w", HOST, FIXTURES + "/demo.wav"], columns=160,
                                  env={"AUDIO_ENGINE_OUTPUT": "silent"})
        player.wait_for_position(0.5)
        player.type(" ")
        player.wait_for(lambda: player.last_status().startswith("paused"), what="paused")
        player.type("q")
        self.assertEqual(player.finish(), 0)
        self.assertEqual(player.settings_after, player.settings_before)

    def test_arrows_seek_by_their_steps(self):
        player = self.start([FIXTURES + "/long.wav"], env={"AUDIO_ENGINE_OUTPUT": "silent"})
        for key, step in [("\033[A", 60), ("\033[C", 5), ("\033[D", -5), ("\033[B", -60)]:
            with self.subTest(step=step):
                before = position(player.last_status())
                player.type(key)
                if step > 0:
                    player.wait_for(lambda: position(player.last_status()) >= before + step - 0.5, what=f"seek {step}")
                else:
                    player.wait_for(lambda: position(player.last_status()) <= before + step + 0.5, what=f"seek {step}")
                # The step itself, plus what played while the key travelled and the line was redrawn.
                moved = position(player.last_status()) - before
                self.assertGreaterEqual(moved, step - 0.5)
                self.assertLessEqual(moved, step + 1.5)
        player.type("q")
        self.assertEqual(player.finish(), 0)

    def test_minus_fades_the_captured_level_smoothly(self):
        player = self.start([FIXTURES + "/long.wav"], env=capture_env(self.wav))
        for _ in range(5):
            player.type("-")
            time.sleep(0.45)
        player.wait_for(lambda: "vol 50%" in player.last_status(), what="volume 50%")
        time.sleep(0.5)
        player.type("q")
        self.assertEqual(player.finish(), 0)
        self.assertTrue(any(line.startswith("fading") for line in player.status_lines()))

        capture = read_wav(self.wav)
        self.assertHeaderMatchesData(capture)
        levels = block_rms(capture["left"], 1764)  # 40 ms blocks
        loudest = max(levels)
        sounding_blocks = [i for i, v in enumerate(levels) if v > 0.2 * loudest]
        levels = levels[sounding_blocks[0] + 1: sounding_blocks[-1]]
        self.assertAlmostEqual(levels[-1] / levels[0], 0.5, delta=0.05)
        # Five 10% steps, each slid over 200 ms: about 2% of the level per block at most, never a jump.
        worst = max(abs(b - a) for a, b in zip(levels, levels[1:])) / loudest
        self.assertLess(worst, 0.04)

    def test_the_next_song_starts_at_the_volume_chosen(self):
        first, second = os.path.join(self.dir.name, "first.wav"), os.path.join(self.dir.name, "second.wav")
        write_tone_wav(first, 8.0, 440)
        write_tone_wav(second, 2.0, 880)
        player = self.start([first, second], env=capture_env(self.wav))
        player.type("-----")
        player.wait_for(lambda: "vol 50%" in player.last_status(), what="volume 50%")
        time.sleep(0.5)
        player.type("n")
        player.wait_for(lambda: player.process.poll() is not None, timeout=30, what="the end of the playlist")
        self.assertEqual(player.finish(), 0)
        left = read_wav(self.wav)["left"]
        # The second song starts where the 880 Hz tone does; none of it is louder than the volume chosen.
        start = next(i for i in range(0, len(left) - 441, 441) if crossings_per_second(left[i:i + 441]) > 700)
        second_song = left[start:]
        self.assertLessEqual(max(abs(v) for v in second_song) / 32767, 0.5 * 0.5 * 1.02)
        # At that volume from its first 10 ms on: no fade in from silence.
        for part in (second_song[441:882], second_song[RATE // 2:RATE]):
            self.assertAlmostEqual(max(abs(v) for v in part) / 32767, 0.25, delta=0.01)

    def test_m_mutes_and_plus_goes_above_full_volume(self):
        tone = os.path.join(self.dir.name, "tone.wav")
        write_tone_wav(tone, 8.0, 440, amplitude=0.25)
        player = self.start([tone], env=capture_env(self.wav))
        player.type("m")
        player.wait_for(lambda: "muted" in player.last_status(), what="muted")
        time.sleep(0.6)
        player.type("m+++++")
        player.wait_for(lambda: "vol 150%" in player.last_status(), what="volume 150%")
        player.type("+")  # no further
        time.sleep(0.8)
        self.assertIn("vol 150%", player.last_status())
        player.type("q")
        self.assertEqual(player.finish(), 0)
        levels = [v / 32767 for v in block_rms(read_wav(self.wav)["left"], 1764)]
        self.assertLess(min(levels), 0.001, "silent while muted")
        self.assertAlmostEqual(levels[-3], 0.25 * 1.5 / 2 ** 0.5, delta=0.01)

    def test_n_and_p_move_through_the_playlist(self):
        songs = [FIXTURES + "/demo.wav", FIXTURES + "/long.wav"]
        player = self.start(songs, env={"AUDIO_ENGINE_OUTPUT": "silent"})
        player.type("n")
        player.wait_for(lambda: "[2/2] playing" in player.text(), what="second song")
        player.wait_for(lambda: "/ 10:00.0" in player.last_status(), what="second song's status")
        player.type("p")
        player.wait_for(lambda: player.text().count("[1/2] playing") == 2, what="first song again")
        player.type("q")
        self.assertEqual(player.finish(), 0)

    def test_q_quits_and_gives_the_terminal_back(self):
        player = self.start([FIXTURES + "/demo.wav"], env={"AUDIO_ENGINE_OUTPUT": "silent"})
        player.type("q")
        self.assertEqual(player.finish(), 0)
        self.assertEqual(player.settings_after, player.settings_before)
        self.assertTrue(player.text().rstrip("\r\n").endswith("\033[?25h"), repr(player.text()[-80:]))


    def test_loop_starts_the_playlist_over(self):
        songs = [os.path.join(self.dir.name, n) for n in ("a.wav", "b.wav")]
        for song in songs:
            write_tone_wav(song, 0.3, 440)
        player = PlayerInTerminal(HOST, ["--loop"] + songs, columns=160, env={"AUDIO_ENGINE_OUTPUT": "silent"})
        player.wait_for(lambda: player.text().count("[1/2] playing") >= 2, what="the first song again")
        player.type("q")
        self.assertEqual(player.finish(), 0)

    def test_n_and_p_move_through_the_tracks_of_a_disc(self):
        env = {"AUDIO_ENGINE_OUTPUT": "silent", "AUDIO_ENGINE_CD_DRIVES": f"images:{FIXTURES}/cd/single.cue"}
        player = self.start(["--cd", "0"], env=env)
        self.assertIn("track 1: Band One - Tone One", player.last_status())
        player.type("n")
        player.wait_for(lambda: "track 2: Fixture Band - Caf\u00e9 Two" in player.last_status(), what="track 2")
        self.assertIn("[2/3] playing track 2 of CD drive 0 (0:04.0)", player.text())
        player.type("n")
        player.wait_for(lambda: "[3/3] playing track 3" in player.text(), what="track 3")
        player.type("p")
        player.wait_for(lambda: player.text().count("[2/3] playing") == 2, what="track 2 again")
        player.type("q")
        self.assertEqual(player.finish(), 0)


class SignalTest(CaptureTest):
    def test_interrupt_and_terminate_shut_down_cleanly(self):
        for name, stop, code in [("ctrl-c", lambda p: p.type("\x03"), 128 + signal.SIGINT),
                                 ("sigterm", lambda p: p.process.send_signal(signal.SIGTERM), 128 + signal.SIGTERM)]:
            with self.subTest(name):
                if os.path.exists(self.wav):
                    os.remove(self.wav)
                player = PlayerInTerminal(HOST, [FIXTURES + "/demo.wav"], env=capture_env(self.wav))
                player.wait_for_position(1.0)
                stop(player)
                self.assertEqual(player.finish(), code)
                self.assertEqual(player.settings_after, player.settings_before)
                capture = read_wav(self.wav)
                self.assertHeaderMatchesData(capture)
                self.assertGreater(len(capture["left"]), 0.8 * RATE)  # the second it played, in blocks

    def test_a_stop_signal_ends_a_long_listing(self):
        song = os.path.join(self.dir.name, "s.mp3")
        os.symlink(FIXTURES + "/long_noxing.mp3", song)  # counted frame by frame: a few ms a song
        songs = [song] * 10000
        for name, stop, code in [("ctrl-c", lambda p: p.type("\x03"), 128 + signal.SIGINT),
                                 ("sigterm", lambda p: p.process.send_signal(signal.SIGTERM), 128 + signal.SIGTERM)]:
            with self.subTest(name):
                player = PlayerInTerminal(HOST, ["--precalc"] + songs, env={"AUDIO_ENGINE_OUTPUT": "silent"})
                player.wait_for(lambda: player.text().count("180.036") >= 3, what="the first lengths")
                stop(player)
                try:
                    self.assertEqual(player.finish(timeout=10), code)
                except subprocess.TimeoutExpired:
                    player.process.kill()
                    raise
                self.assertLess(player.text().count("180.036"), len(songs))
                self.assertEqual(player.settings_after, player.settings_before)

    def test_the_file_size_limit_stops_the_capture_and_the_player_cleanly(self):
        limit = 200 * 1024  # about a second of sound
        saved = resource.getrlimit(resource.RLIMIT_FSIZE)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, saved[1]))
        try:  # the player inherits the limit; the test's own files are written after it is lifted
            player = PlayerInTerminal(HOST, [FIXTURES + "/demo.wav"], env=capture_env(self.wav))
        finally:
            resource.setrlimit(resource.RLIMIT_FSIZE, saved)
        # The engine tells the failed write (exit 1, with a message), unless the signal that came with
        # it is noticed first.
        code = player.finish()
        self.assertIn(code, (1, 128 + signal.SIGXFSZ))
        if code == 1:
            self.assertIn("the capture stopped", player.text())
        self.assertEqual(player.settings_after, player.settings_before)
        capture = read_wav(self.wav)
        self.assertHeaderMatchesData(capture)
        self.assertGreater(capture["file_size"], limit - 8192)

    def test_a_reader_that_goes_away_stops_the_player(self):
        # `quillfern-host song | head -1`: the pipe breaks at the next status line, and the player shuts down
        # (the capture complete) rather than play the ten minutes on unseen.
        env = dict(os.environ, **capture_env(self.wav))
        player = subprocess.Popen([HOST, "--quiet", FIXTURES + "/long.wav"], stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, env=env)
        self.assertIn(b"playing", player.stdout.readline())
        player.stdout.close()
        try:
            self.assertEqual(player.wait(timeout=15), 128 + signal.SIGPIPE)
        except subprocess.TimeoutExpired:
            player.kill()
            raise
        self.assertHeaderMatchesData(read_wav(self.wav))

    def test_ctrl_z_suspends_and_fg_resumes_in_a_shell(self):
        # Job control needs a shell of its own: the player's process group must not be orphaned.
        shell = PlayerInTerminal("/bin/bash", ["--norc", "--noprofile", "-i"],
                                 env={"AUDIO_ENGINE_OUTPUT": "silent", "PS1": "$ "})
        try:
            shell.type(f"'{HOST}' '{FIXTURES}/long.wav'\n")
            shell.wait_for_position(0.5)
            shell.type("\x1a")
            shell.wait_for(lambda: "Stopped" in shell.text(), what="the job stopped")
            after_stop = shell.text()
            # The cursor is shown again for the shell, and the song holds still while suspended.
            last_drawing = after_stop.rindex("\033[K")
            self.assertIn("\033[?25h", after_stop[last_drawing:after_stop.index("Stopped")], repr(after_stop[-300:]))
            held = position(shell.last_status())
            time.sleep(1.0)
            self.assertEqual(position(shell.last_status()), held)
            shell.type("fg\n")
            shell.wait_for_position(held + 0.5)
            shell.type(" ")  # keys arrive one by one again
            shell.wait_for(lambda: shell.last_status().startswith("paused"), what="paused after fg")
            quit_with_status_0_and_leave(shell)
        finally:
            hang_up(shell)

    def test_a_job_in_the_background_plays_on_and_takes_the_keys_in_the_foreground(self):
        # Started with `&`, or sent there with Ctrl-Z and `bg`: a job that touched the terminal's settings
        # from the background would be stopped by the terminal instead of playing.
        shell = PlayerInTerminal("/bin/bash", ["--norc", "--noprofile", "-i"],
                                 env={"AUDIO_ENGINE_OUTPUT": "silent", "PS1": "$ "})
        try:
            shell.type(f"'{HOST}' '{FIXTURES}/long.wav' &\n")
            shell.wait_for_position(1.0)
            shell.type("fg\n")
            shell.wait_for_position(position(shell.last_status()) + 0.3)
            shell.type(" ")
            shell.wait_for(lambda: shell.last_status().startswith("paused"), what="paused after fg")
            shell.type(" ")
            shell.wait_for(lambda: shell.last_status().startswith("playing"), what="playing again")
            shell.type("\x1a")
            shell.wait_for(lambda: "Stopped" in shell.text(), what="the job stopped")
            shell.type("bg\n")
            shell.wait_for_position(position(shell.last_status()) + 1.0)
            self.assertNotIn("Stopped (tty", shell.text())
            shell.type("fg\n")
            shell.wait_for_position(position(shell.last_status()) + 0.3)
            quit_with_status_0_and_leave(shell)
        finally:
            hang_up(shell)

    def test_a_crash_still_gives_the_terminal_back(self):
        player = PlayerInTerminal(HOST, [FIXTURES + "/demo.wav"], env={"AUDIO_ENGINE_OUTPUT": "silent"})
        player.wait_for_position(0.5)
        player.process.send_signal(signal.SIGSEGV)
        # Dies of the signal (a sanitizer build reports it and aborts), after restoring the terminal.
        self.assertLess(player.finish(), 0)
        self.assertEqual(player.settings_after, player.settings_before)


class DemoScriptTest(unittest.TestCase):
    """scripts/run-demo.sh as a person starts it, from a terminal or not."""

    SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "run-demo.sh")
    KEY_HELP = "space pauses"

    def setUp(self):
        # The script plays from the build beside it: a tree of its own whose build step has nothing to do.
        self.dir = tempfile.TemporaryDirectory()
        root = self.dir.name
        os.makedirs(os.path.join(root, "scripts"))
        os.makedirs(os.path.join(root, "build", "bin"))
        os.makedirs(os.path.join(root, "build", "fixtures"))
        shutil.copy(self.SCRIPT, os.path.join(root, "scripts", "run-demo.sh"))
        with open(os.path.join(root, "scripts", "build.sh"), "w") as f:
            f.write("exit 0\n")
        os.symlink(HOST, os.path.join(root, "build", "bin", "quillfern-host"))
        os.symlink(os.path.join(FIXTURES, "demo.ogg"), os.path.join(root, "build", "fixtures", "demo.ogg"))
        self.script = os.path.join(root, "scripts", "run-demo.sh")

    def tearDown(self):
        self.dir.cleanup()

    def run_demo(self, input_terminal, output_terminal):
        """The script's whole output, its input and output each a terminal or not."""
        master, slave = os.openpty()
        chunks = []

        def drain():
            while True:
                try:
                    chunk = os.read(master, 4096)
                except OSError:
                    return
                if not chunk:
                    return
                chunks.append(chunk)

        reader = threading.Thread(target=drain, daemon=True)
        reader.start()
        env = dict(os.environ, AUDIO_ENGINE_OUTPUT="silent", LANG="C.UTF-8", LC_ALL="C.UTF-8", TERM="xterm")
        with tempfile.TemporaryFile() as log:
            result = subprocess.run(["bash", self.script, "--", "--seconds", "0.3", "--quiet"],
                                    stdin=slave if input_terminal else subprocess.DEVNULL,
                                    stdout=slave if output_terminal else log, stderr=subprocess.STDOUT, env=env,
                                    timeout=60)
            time.sleep(0.1)
            os.close(slave)
            reader.join(2)
            os.close(master)
            log.seek(0)
            text = b"".join(chunks).decode(errors="replace") + log.read().decode(errors="replace")
        return result.returncode, text

    def test_shows_the_keys_only_where_they_can_be_used(self):
        # The player reads keys from its input, whatever its output is.
        for input_terminal, output_terminal, keys in [(True, True, True), (True, False, True),
                                                      (False, True, False), (False, False, False)]:
            with self.subTest(input_terminal=input_terminal, output_terminal=output_terminal):
                code, text = self.run_demo(input_terminal, output_terminal)
                self.assertEqual(code, 0, text)
                self.assertIn("==> playing", text)
                self.assertIn("Quillfern Demo Band - First Light", text)
                self.assertEqual(self.KEY_HELP in text, keys, text)
                if not keys:
                    self.assertIn("no keys: standard input is not a terminal", text)


class PlaysCapturedTest(CaptureTest):
    """Without a terminal: what reaches the WAV capture."""

    def run_host(self, args, env=None, quiet=True, stdin=None):
        env = dict(os.environ, **capture_env(self.wav), **(env or {}))
        return subprocess.run([HOST] + ([] if quiet else ["--verbose"]) + args, env=env, capture_output=True,
                              text=True, timeout=60, stdin=stdin if stdin is not None else subprocess.DEVNULL)

    def song(self, name, seconds, frequency, amplitude=0.5):
        path = os.path.join(self.dir.name, name)
        write_tone_wav(path, seconds, frequency, amplitude)
        return path

    def test_a_playlist_plays_its_songs_in_order(self):
        low, high = self.song("low.wav", 0.4, 440), self.song("high.wav", 0.4, 1760)
        result = self.run_host([low, high])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("[1/2] playing " + low, result.stdout)
        self.assertIn("[2/2] playing " + high, result.stdout)
        left = read_wav(self.wav)["left"]
        first, last = sounding(left)
        self.assertAlmostEqual((last - first) / RATE, 0.8, delta=0.1)
        self.assertAlmostEqual(crossings_per_second(left[first:first + 8820]), 440, delta=20)
        self.assertAlmostEqual(crossings_per_second(left[last - 8820:last]), 1760, delta=40)

    def test_the_next_song_follows_the_last_sample_of_the_one_before(self):
        low, high = self.song("low.wav", 1.0, 440), self.song("high.wav", 1.0, 1760)
        result = self.run_host([low, high, low])
        self.assertEqual(result.returncode, 0, result.stderr)
        left = read_wav(self.wav)["left"]
        first, last = sounding(left)
        quiet, longest = 0, 0
        for v in left[first:last]:
            quiet = quiet + 1 if abs(v) < 50 else 0
            longest = max(longest, quiet)
        self.assertLess(longest / RATE * 1000, 5, "the silence between two songs, in ms")

    def test_standard_input_and_playlist_files_play(self):
        folder = os.path.join(self.dir.name, "Caf\u00e9")
        os.makedirs(folder)
        low = os.path.join(folder, "\u6771\u4eac.wav")
        write_tone_wav(low, 0.4, 440)
        high = self.song("high.wav", 0.4, 1760)
        playlist = os.path.join(self.dir.name, "list.m3u8")
        with open(playlist, "wb") as f:
            f.write(("\ufeff#EXTM3U\r\n#EXTINF:0,Somebody - Low Tone\r\nCaf\u00e9/\u6771\u4eac.wav\r\n"
                     f"# a comment\r\n\r\n{high}").encode())
        result = self.run_host([playlist])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(f"[1/2] playing {low} (0:00.4): Somebody - Low Tone", result.stdout)
        self.assertIn(f"[2/2] playing {high} (0:00.4): high.wav", result.stdout)
        left = read_wav(self.wav)["left"]
        first, last = sounding(left)
        self.assertAlmostEqual(crossings_per_second(left[first:first + 8820]), 440, delta=20)
        self.assertAlmostEqual(crossings_per_second(left[last - 8820:last]), 1760, delta=40)

        for name in ["-", "/dev/stdin"]:
            with self.subTest(name):
                os.remove(self.wav)
                cat = subprocess.Popen(["cat", FIXTURES + "/tone44.flac"], stdout=subprocess.PIPE)
                result = self.run_host([name], stdin=cat.stdout)
                cat.stdout.close()
                cat.wait()
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn("playing standard input (0:01.5): Fixture Artist - Stereo Tone", result.stdout)
                first, last = sounding(read_wav(self.wav)["left"])
                self.assertAlmostEqual((last - first) / RATE, 1.5, delta=0.05)

    def test_failures_and_early_ends_are_told(self):
        with open(FIXTURES + "/tone44.flac", "rb") as f:
            flac = f.read()
        every_997th = bytearray(flac)
        for i in range(997, len(flac), 997):
            every_997th[i] ^= 0xFF
        cases = [  # name, bytes, exit status, what stderr says
            ("damaged.flac", bytes(every_997th), 1, "nothing of {} could be played: its audio could not be decoded"),
            ("cut.flac", flac[:len(flac) // 2], 0, "{} stopped at 0:00."),
            ("empty.mp3", b"", 1, "cannot play {}: it is empty"),
        ]
        for name, data, code, said in cases:
            with self.subTest(name):
                path = os.path.join(self.dir.name, name)
                with open(path, "wb") as f:
                    f.write(data)
                result = self.run_host([path])
                self.assertEqual(result.returncode, code, result.stderr)
                self.assertIn(said.format(path), result.stderr)
                self.assertEqual(result.stderr.count("\n"), 1, result.stderr)

    def test_a_full_disk_ends_the_capture_with_a_message(self):
        mount = os.path.join(self.dir.name, "small")
        os.makedirs(mount)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", mount],
                          capture_output=True).returncode != 0:
            self.skipTest("no tmpfs can be mounted here")
        try:
            self.wav = os.path.join(mount, "capture.wav")
            songs = [self.song(f"s{i}.wav", 1.0, 440) for i in range(4)]
            result = self.run_host(songs)
            self.assertEqual(result.returncode, 1, result.stderr)
            self.assertIn("the capture stopped: ", result.stderr)
            self.assertIn("No space left on device", result.stderr)
            self.assertNotIn("[4/4] playing", result.stdout)
            capture = read_wav(self.wav)
            self.assertHeaderMatchesData(capture)
            self.assertGreater(len(capture["left"]), 0.5 * RATE)
        finally:
            subprocess.run(["umount", mount])

    def test_memory_input_too_large_is_refused_at_once(self):
        big = os.path.join(self.dir.name, "big.wav")
        with open(big, "wb") as f:
            f.truncate(8 << 30)  # sparse: nothing is written
        # Sanitizers slow the reading down; the plain build must answer within the second, in the best of
        # three runs so that a machine busy elsewhere does not decide. Refusing /dev/zero takes reading
        # its 512 MiB into memory, which a loaded machine slows down for any program: there the player
        # may take as long as a plain program that only reads them, timed right after it.
        limit = 3.0 if "ASAN_OPTIONS" in os.environ else 1.0
        for args, said in [(["--memory", big], "it is 8 GiB, larger than the 1 GiB"),
                           (["--memory", "/dev/zero"], "more than 512 MiB came from it")]:
            with self.subTest(args[-1]):
                times = []
                for _ in range(3):
                    began = time.monotonic()
                    result = self.run_host(args)
                    times.append(time.monotonic() - began)
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertIn(said, result.stderr)
                    if times[-1] < limit:
                        break
                peer = 0.0
                if args[-1] == "/dev/zero" and min(times) >= limit:
                    peer = seconds_to_read_into_memory("/dev/zero", 512 << 20)
                self.assertLess(min(times), max(limit, peer))
        # A pipe that gives nothing: SIGTERM ends the wait for it.
        env = dict(os.environ, **capture_env(self.wav))
        player = subprocess.Popen([HOST, "-"], stdin=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        time.sleep(0.5)
        player.send_signal(signal.SIGTERM)
        self.assertEqual(player.wait(timeout=5), 128 + signal.SIGTERM)
        player.stdin.close()
        player.stderr.close()

    def test_start_volume_and_shuffle_shape_what_is_heard(self):
        low, high = self.song("low.wav", 1.0, 440), self.song("high.wav", 1.0, 1760)
        both = os.path.join(self.dir.name, "both.wav")
        with wave.open(low) as a, wave.open(high) as b, wave.open(both, "wb") as out:
            out.setparams(a.getparams())
            out.writeframes(a.readframes(a.getnframes()) + b.readframes(b.getnframes()))
        cases = [  # arguments, seconds heard, frequency heard first, its level
            (["--start", "1", both], 1.0, 1760, 0.5),
            (["--start", "0:00.5", "--volume", "50", both], 1.5, 440, 0.25),
            (["--volume", "150", "--seconds", "0.5", low], 0.5, 440, 0.75),
        ]
        for args, seconds, frequency, level in cases:
            with self.subTest(" ".join(args[:-1])):
                if os.path.exists(self.wav):
                    os.remove(self.wav)
                result = self.run_host(args)
                self.assertEqual(result.returncode, 0, result.stderr)
                left = read_wav(self.wav)["left"]
                first, last = sounding(left)
                self.assertAlmostEqual((last - first) / RATE, seconds, delta=0.05)
                self.assertAlmostEqual(crossings_per_second(left[first:first + 4410]), frequency, delta=40)
                # At its level from the first 10 ms on.
                self.assertAlmostEqual(max(abs(v) for v in left[first:first + 441]) / 32767, level, delta=0.01)

        songs = [self.song(f"{n}.wav", 0.2, 440) for n in "abcde"]
        result = self.run_host(["--shuffle"] + songs)
        self.assertEqual(result.returncode, 0, result.stderr)
        played = [line.split(" (")[0].split("playing ")[1] for line in result.stdout.splitlines() if "] playing " in line]
        self.assertEqual(sorted(played), songs, "each song once")

    def test_memory_plays_the_file_read_into_memory(self):
        tone = self.song("tone.wav", 0.5, 880)
        result = self.run_host(["--memory", tone])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("playing " + tone + " (0:00.5)", result.stdout)
        left = read_wav(self.wav)["left"]
        first, last = sounding(left)
        self.assertAlmostEqual((last - first) / RATE, 0.5, delta=0.05)
        self.assertAlmostEqual(crossings_per_second(left[first:last]), 880, delta=20)

    def test_an_effect_fires_at_its_time_with_its_volume_and_speed(self):
        quiet = self.song("quiet.wav", 1.2, 0, amplitude=0.0)
        effect = self.song("effect.wav", 0.2, 1000, amplitude=0.5)
        result = self.run_host(["--effect", effect + "@0.5", "--effect-volume", "0.5", "--effect-speed", "2", quiet])
        self.assertEqual(result.returncode, 0, result.stderr)
        left = read_wav(self.wav)["left"]
        first, last = sounding(left)
        self.assertIsNotNone(first, "the effect is in the capture")
        self.assertGreaterEqual(first / RATE, 0.45)
        self.assertAlmostEqual((last - first) / RATE, 0.1, delta=0.02)  # twice as fast
        self.assertAlmostEqual(crossings_per_second(left[first:last]), 2000, delta=100)  # an octave up
        self.assertAlmostEqual(max(left[first:last]) / 32767, 0.25, delta=0.02)  # half as loud

    def disc_images(self, *names):
        return {"AUDIO_ENGINE_CD_DRIVES": "images:" + ":".join(f"{FIXTURES}/cd/{n}" for n in names)}

    def test_a_cd_track_plays_from_a_disc_image(self):
        result = self.run_host(["--seconds", "0.6", "--cd", "0", "2"], self.disc_images("single.cue"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("playing track 2 of CD drive 0 (0:04.0): Fixture Band - Caf\u00e9 Two", result.stdout)
        left = read_wav(self.wav)["left"]
        first, last = sounding(left)
        self.assertGreater((last - first) / RATE, 0.4)
        self.assertAlmostEqual(crossings_per_second(left[first:last]), 440, delta=15)  # track 2's tone

    def test_a_whole_disc_plays_its_tracks_in_order_bit_exact(self):
        result = self.run_host(["--seconds", "0.5", "--cd", "0"], self.disc_images("single.cue"))
        self.assertEqual(result.returncode, 0, result.stderr)
        for n, title in [(1, "Band One - Tone One"), (2, "Fixture Band - Caf\u00e9 Two"), (3, "Band Three - Tone Three")]:
            self.assertIn(f"[{n}/3] playing track {n} of CD drive 0", result.stdout)
            self.assertIn(title, result.stdout)
        with open(self.wav, "rb") as f:
            captured = f.read()[44:]
        with open(FIXTURES + "/cd/single.bin", "rb") as f:
            disc = f.read()
        found = []
        for start_seconds in [0, 5, 8]:  # each track's INDEX 01
            start = start_seconds * 176400
            found.append(captured.find(disc[start:start + 17640]))  # its first 0.1 s, sample for sample
        self.assertNotIn(-1, found)
        self.assertEqual(found, sorted(found))

    def test_drives_cleans_escapes_from_the_disc(self):
        sheet = os.path.join(self.dir.name, "escapes.cue")
        os.symlink(FIXTURES + "/cd/single.bin", os.path.join(self.dir.name, "single.bin"))
        with open(sheet, "wb") as f:
            f.write(b'TITLE "Evil\x1b]0;owned\x07 Disc\x1b[2J"\nPERFORMER "Band\x1b[31m"\nFILE "single.bin" BINARY\n'
                    b'  TRACK 01 AUDIO\n    TITLE "One\x08Two\x9b1m"\n    INDEX 01 00:00:00\n')
        result = subprocess.run([HOST, "--drives"], env=dict(os.environ, AUDIO_ENGINE_CD_DRIVES="images:" + sheet),
                                capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(b"Evil", result.stdout)
        controls = [c for c in result.stdout.decode("utf-8", errors="replace") if
                    (ord(c) < 0x20 and c != "\n") or 0x7F <= ord(c) < 0xA0]
        self.assertEqual(controls, [], result.stdout)

    def test_drives_lists_each_drive_and_its_disc(self):
        result = self.run_host(["--drives"], self.disc_images("broken_missing.cue", "single.cue"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("drive 0: no disc ready: broken_missing.cue: FILE \"absent.bin\" is missing\n"
                      "drive 1: disc ready, 3 tracks\n"
                      "  track  1  0:05.0\n  track  2  0:04.0\n  track  3  0:04.0\n"
                      "  CDDB:        0b000d03\n", result.stdout)
        self.assertRegex(result.stdout, r"  MusicBrainz: [A-Za-z0-9._]{27}-\n")
        self.assertIn("  CD-TEXT:\n    TITLE0=Fixture Disc\n    PERFORMER0=Fixture Band\n", result.stdout)
        self.assertIn("    TITLE2=Caf\u00e9 Two\n    TITLE3=Tone Three\n    PERFORMER3=Band Three\n", result.stdout)

    def test_drives_marks_data_tracks(self):
        # A data track first (mixed mode) and last (an enhanced disc): it is no song, and has no playing time.
        result = self.run_host(["--drives"], self.disc_images("mixed.cue", "enhanced.cue"), quiet=False)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("drive 0: disc ready, 3 tracks, 2 of them audio\n"
                      "  track  1  data, not audio\n  track  2  0:01.6\n  track  3  0:01.6\n", result.stdout)
        self.assertIn("drive 1: disc ready, 6 tracks, 5 of them audio\n", result.stdout)
        self.assertIn("  track  5  1:15.7\n  track  6  data, not audio\n", result.stdout)
        # Finding them out is not news: the channel's complaints about them stay unsaid.
        self.assertNotIn("error:", result.stderr)


if __name__ == "__main__":
    HOST, FIXTURES = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
