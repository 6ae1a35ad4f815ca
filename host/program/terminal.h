// The controlling terminal: raw key input, its width, and putting it back as it was on every way out.
#pragma once

#include <string>

namespace player {

// [main thread] Installs handlers for SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ and SIGPIPE that only note
// the signal, so the player can shut the engine down (completing a WAV capture) and restore the terminal
// before it exits (a second SIGINT, SIGTERM, SIGHUP or SIGQUIT ends it at once, the terminal restored);
// and for SIGTSTP/SIGCONT, which give the terminal back while the player is suspended.
void InstallSignalHandlers();
// [any thread] The signal that asked the player to stop, or 0.
int StopSignal();

class Terminal {
 public:
  // [main thread] Looks at standard input and output; changes nothing yet.
  Terminal();
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool OutputIsTerminal() const { return outputIsTerminal_; }
  // UTF-8 locale: block characters can be drawn.
  bool Unicode() const { return unicode_; }

  // [main thread] Keys arrive one by one without echo; the cursor is hidden while the status line shows.
  // Only while the player is the terminal's foreground job: in the background it leaves the terminal to
  // the shell and plays on, and takes the keys once it is brought to the foreground.
  void EnterKeyMode();
  // [main thread] Back to the settings found at start; harmless when already done.
  void Restore();

  // [main thread] Current width in columns; follows resizes (80 when it cannot be read).
  int Columns() const;
  // [main thread] Bytes typed since the last call, waiting at most `milliseconds` for the first.
  std::string ReadInput(int milliseconds);

 private:
  bool outputIsTerminal_;
  bool inputIsTerminal_;
  bool unicode_;
};

}  // namespace player
