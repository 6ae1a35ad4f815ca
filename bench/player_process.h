// Starts one of the benchmark player programs (built beside the benchmark) and reads the key=value
// line it prints.
#pragma once

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

struct PlayerResult {
  bool ok = false;
  std::map<std::string, double> values;
};

inline std::string PlayerPath(const std::string& program) {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / program).string();
}

// Runs `path` (a program of the benchmark's own or one of the system's) with `args`. Besides the values it
// prints, the result holds `process_cpu_ms`: the CPU time of the whole process, start-up included, as the
// kernel counted it at its exit.
inline PlayerResult RunProgram(const std::string& path, const std::vector<std::string>& args) {
  PlayerResult result;
  int out[2];
  if (pipe(out) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<std::string> owned{path};
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string text;
  if (spawned == 0) {
    char chunk[512];
    ssize_t n;
    while ((n = read(out[0], chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<size_t>(n));
  }
  close(out[0]);
  if (spawned != 0) return result;
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return result;
  result.values["process_cpu_ms"] = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                                    (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  std::istringstream fields(text);
  std::string field;
  while (fields >> field) {
    const size_t eq = field.find('=');
    if (eq != std::string::npos) result.values[field.substr(0, eq)] = std::atof(field.c_str() + eq + 1);
  }
  result.ok = true;
  return result;
}

// One of the player programs built beside the benchmark.
inline PlayerResult RunPlayer(const std::string& program, const std::vector<std::string>& args) {
  return RunProgram(PlayerPath(program), args);
}

}  // namespace bench
