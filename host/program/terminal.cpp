#include "host/program/terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace player {
namespace {

volatile std::sig_atomic_t stopSignal = 0;

// The settings to restore, kept where signal handlers can reach them (tcgetattr, tcsetattr, tcgetpgrp and
// write are async-signal-safe).
struct termios savedSettings;
struct termios keySettings;
// Keys are wanted for the whole run; the terminal is in key mode only while the player is the terminal's
// foreground job.
volatile std::sig_atomic_t keysWanted = 0;
volatile std::sig_atomic_t keyModeActive = 0;
volatile std::sig_atomic_t cursorHidden = 0;

constexpr char kShowCursor[] = "\033[?25h";
constexpr char kHideCursor[] = "\033[?25l";

void WriteAll(int fd, const char* text, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, text, size);
    if (n <= 0) return;
    text += n;
    size -= static_cast<size_t>(n);
  }
}

// A job in the background that changes the terminal's settings is stopped by SIGTTOU, and one that reads
// it by SIGTTIN: a player started with `&`, or sent there with Ctrl-Z and `bg`, leaves the terminal alone.
// A terminal that is not the process's controlling one has no jobs to stop it: the keys are the player's.
bool InForeground() {
  const pid_t group = tcgetpgrp(STDIN_FILENO);
  return group < 0 || group == getpgrp();
}

void RestoreSettings() {
  if (InForeground()) tcsetattr(STDIN_FILENO, TCSADRAIN, &savedSettings);
  if (cursorHidden) WriteAll(STDOUT_FILENO, kShowCursor, sizeof kShowCursor - 1);
}

// The settings are read as the player takes the terminal, not at its start: a job started in the
// background would otherwise keep the shell's line-editing settings to restore.
void TakeKeys() {
  if (!keysWanted || keyModeActive || !InForeground()) return;
  if (tcgetattr(STDIN_FILENO, &savedSettings) != 0) return;
  keySettings = savedSettings;
  // Ctrl-C and Ctrl-Z keep their signals; everything else arrives as typed.
  keySettings.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  keySettings.c_cc[VMIN] = 0;
  keySettings.c_cc[VTIME] = 0;
  keyModeActive = 1;
  tcsetattr(STDIN_FILENO, TCSADRAIN, &keySettings);
  if (cursorHidden) WriteAll(STDOUT_FILENO, kHideCursor, sizeof kHideCursor - 1);
}

void OnStop(int signal) {
  // Asked twice, by a person (Ctrl-C, a terminal closed, kill): whatever holds the clean shutdown up (a
  // sound server that no longer answers, say), the program ends at once, the terminal given back. A broken
  // pipe and the file-size limit come again with every write, and only ever ask once.
  if (stopSignal != 0 && signal != SIGPIPE && signal != SIGXFSZ) {
    if (keyModeActive) RestoreSettings();
    _exit(128 + signal);
  }
  stopSignal = signal;
}

// What a crash would have done before; run after the terminal is given back, so a sanitizer's report or a
// core dump still happens.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction crashActions[sizeof kCrashSignals / sizeof kCrashSignals[0]];

void OnCrash(int signal) {
  if (keyModeActive) RestoreSettings();
  keyModeActive = 0;
  for (size_t i = 0; i < std::size(kCrashSignals); ++i)
    if (kCrashSignals[i] == signal) sigaction(signal, &crashActions[i], nullptr);
  std::raise(signal);  // delivered to the earlier action once this handler returns
}

void OnSuspend(int) {
  const int saved = errno;
  if (keyModeActive) RestoreSettings();
  keyModeActive = 0;
  std::signal(SIGTSTP, SIG_DFL);
  std::raise(SIGTSTP);  // delivered once this handler returns; SIGCONT wakes us
  errno = saved;
}

void OnContinue(int) {
  const int saved = errno;
  std::signal(SIGTSTP, OnSuspend);
  // Resumed by `bg` it stays off the terminal; by `fg`, keys arrive one by one again.
  TakeKeys();
  errno = saved;
}

void Install(int signal, void (*handler)(int)) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

void RestoreAtExit() {
  if (keyModeActive) RestoreSettings();
  keyModeActive = 0;
}

bool LocaleIsUtf8() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    const std::string text = value;
    return text.find("UTF-8") != std::string::npos || text.find("utf8") != std::string::npos ||
           text.find("utf-8") != std::string::npos || text.find("UTF8") != std::string::npos;
  }
  return false;
}

}  // namespace

void InstallSignalHandlers() {
  // A WAV capture that reaches the file-size limit stops the player like SIGTERM: caught, the signal lets
  // the write fail instead of killing the process with the terminal still in key mode. So does a pipe
  // whose reader has gone (`| head`): nobody sees the player any more, and it must not die before it has
  // shut the engine down, nor play on unseen to the end of the list.
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ, SIGPIPE}) Install(signal, OnStop);
  Install(SIGTSTP, OnSuspend);
  Install(SIGCONT, OnContinue);
  for (size_t i = 0; i < std::size(kCrashSignals); ++i) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnCrash;
    sigemptyset(&action.sa_mask);
    sigaction(kCrashSignals[i], &action, &crashActions[i]);
  }
}

int StopSignal() { return stopSignal; }

Terminal::Terminal()
    : outputIsTerminal_(isatty(STDOUT_FILENO) != 0),
      inputIsTerminal_(isatty(STDIN_FILENO) != 0),
      unicode_(LocaleIsUtf8()) {}

Terminal::~Terminal() { Restore(); }

void Terminal::EnterKeyMode() {
  if (keysWanted || !inputIsTerminal_) return;
  static bool registered = false;
  if (!registered) std::atexit(RestoreAtExit);
  registered = true;
  cursorHidden = outputIsTerminal_ ? 1 : 0;
  keysWanted = 1;
  TakeKeys();
}

void Terminal::Restore() {
  keysWanted = 0;
  if (!keyModeActive) return;
  RestoreSettings();
  keyModeActive = 0;
}

int Terminal::Columns() const {
  struct winsize size;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

std::string Terminal::ReadInput(int milliseconds) {
  std::string bytes;
  if (!inputIsTerminal_) {
    if (milliseconds > 0) poll(nullptr, 0, milliseconds);
    return bytes;
  }
  // In the background the keys typed are the shell's; brought to the foreground, the player takes them.
  if (keysWanted && !keyModeActive) TakeKeys();
  if (keysWanted && !keyModeActive) {
    if (milliseconds > 0) poll(nullptr, 0, milliseconds);
    return bytes;
  }
  struct pollfd input = {STDIN_FILENO, POLLIN, 0};
  if (poll(&input, 1, milliseconds) <= 0 || (input.revents & POLLIN) == 0) {
    // A hung-up terminal reports readiness without data; do not spin on it.
    if ((input.revents & (POLLHUP | POLLERR)) != 0 && milliseconds > 0) poll(nullptr, 0, milliseconds);
    return bytes;
  }
  char buffer[64];
  const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
  if (n > 0) bytes.assign(buffer, static_cast<size_t>(n));
  return bytes;
}

}  // namespace player
