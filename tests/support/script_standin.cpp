// SPDX-License-Identifier: Apache-2.0
// script_standin: a compiled stand-in for a command script, so that a test
// describes what its script does once and the same description runs on
// every system (a shell script cannot run under Wine, a batch file cannot
// run on Linux). A copy of this program is put in place of the script; it
// follows the steps of the description file beside it, named like the copy
// with ".steps" in place of a final ".exe".
//
// One step a line; blank lines and lines starting with "#" are skipped:
//   let NAME VALUE      {NAME} stands for VALUE (the rest of the line) from here on
//   record FILE         appends the arguments, each followed by "|", and a line feed to FILE
//   on VALUE: STEP      STEP, only when the first argument is VALUE
//   write FILE TEXT     FILE holds TEXT (the rest of the line; "\n" is a line feed)
//   append FILE TEXT    TEXT is added to the end of FILE
//   copy FROM TO        TO holds what FROM holds (written over, not replaced)
//   fill FILE BYTES FROM  FILE holds BYTES bytes: what FROM holds, over and over
//   resize FILE BYTES   FILE holds BYTES bytes: what it held, then zero bytes, a
//                       hole where the file system has them
//   remove PATH         PATH (a file, or a folder with all it holds) is gone
//   mkdir FOLDER        FOLDER exists, with the folders on the way
//   wait-for FILE MS    waits until FILE exists, at most MS milliseconds
//   sleep MS            waits MS milliseconds
//   spawn PIDFILE       starts a background child (a copy of this program that
//                       sleeps 30 seconds) and writes its process id to PIDFILE
//   spawn-session PIDFILE  the same, but the child starts a session of its own,
//                       leaving this program's process group (POSIX only)
//   leave-group         this program moves to its parent's process group,
//                       leaving the one it was started in (POSIX only)
//   ignore-term         SIGTERM no longer ends this program (POSIX only)
//   list-descriptors FILE  FILE holds the numbers of the descriptors open in
//                       this program, each followed by a blank (POSIX only)
//   pid FILE            FILE holds this program's process id
//   print TEXT          TEXT and a line feed on standard output
//   print-env NAME      "NAME=value", or "NAME unset", on standard output
//   exit CODE           ends with CODE
//   exit-if-failed CODE ends with CODE when the step before it could not do
//                       its work on a file, as a script that stops there
// After the last step the program ends with 0. Words are separated by
// blanks; a word in double quotes may hold blanks. In words and texts {1}
// to {9} stand for the arguments ("" when absent) and {NAME} for a let.
// A step it does not know ends it with 99 and a message.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "agent_side/child_process.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <dirent.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

constexpr int kUnknownStep = 99;
constexpr int kSleeperMilliseconds = 30000;
const char kSleeperArgument[] = "--sleeper";
const char kSessionSleeperArgument[] = "--session-sleeper";

// This program's own path, as a UTF-8 text.
std::string ownPath(const char* argv0) {
#ifdef _WIN32
  (void)argv0;
  wchar_t path[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return fs::path(std::wstring(path, length)).u8string();
#else
  return argv0;
#endif
}

std::string descriptionOf(std::string program) {
  if (program.size() > 4 && program.compare(program.size() - 4, 4, ".exe") == 0) program.resize(program.size() - 4);
  return program + ".steps";
}

// The numbers of the descriptors open in this program, each followed by a
// blank, the one that lists them left out.
std::string openDescriptors() {
  std::string list;
#ifndef _WIN32
  DIR* folder = opendir("/proc/self/fd");
  if (folder == nullptr) return "no /proc/self/fd";
  std::vector<int> numbers;
  while (dirent* entry = readdir(folder)) {
    if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != dirfd(folder)) numbers.push_back(std::atoi(entry->d_name));
  }
  closedir(folder);
  std::sort(numbers.begin(), numbers.end());
  for (int number : numbers) list += std::to_string(number) + " ";
#endif
  return list;
}

class Steps {
 public:
  Steps(std::string program, std::vector<std::string> arguments)
      : program_(std::move(program)), arguments_(std::move(arguments)) {}

  // Runs the description's steps; the exit code.
  int run(std::istream& description) {
    std::string line;
    while (std::getline(description, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      size_t start = line.find_first_not_of(' ');
      if (start == std::string::npos || line[start] == '#') continue;
      int code = -1;
      if (!step(line.substr(start), &code)) {
        std::fprintf(stderr, "script_standin: unknown step: %s\n", line.c_str());
        return kUnknownStep;
      }
      if (code >= 0) return code;
    }
    return 0;
  }

 private:
  // {1}..{9} and {NAME} replaced.
  std::string expand(const std::string& text) const {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
      size_t close = text[i] == '{' ? text.find('}', i) : std::string::npos;
      if (close == std::string::npos) {
        out += text[i];
        continue;
      }
      std::string name = text.substr(i + 1, close - i - 1);
      if (name.size() == 1 && name[0] >= '1' && name[0] <= '9') {
        size_t index = static_cast<size_t>(name[0] - '1');
        out += index < arguments_.size() ? arguments_[index] : "";
      } else if (lets_.count(name) != 0) {
        out += lets_.at(name);
      } else {
        out += text.substr(i, close - i + 1);
      }
      i = close;
    }
    return out;
  }

  // The first word of `text` (quotes removed, expanded) and the rest after
  // the blanks that follow it.
  std::string firstWord(const std::string& text, std::string* rest) const {
    std::string word;
    size_t i = 0;
    if (!text.empty() && text[0] == '"') {
      size_t close = text.find('"', 1);
      word = text.substr(1, close == std::string::npos ? std::string::npos : close - 1);
      i = close == std::string::npos ? text.size() : close + 1;
    } else {
      i = text.find(' ');
      word = text.substr(0, i);
      if (i == std::string::npos) i = text.size();
    }
    size_t next = text.find_first_not_of(' ', i);
    *rest = next == std::string::npos ? "" : text.substr(next);
    return expand(word);
  }

  std::string textOf(const std::string& raw) const {
    std::string text = expand(raw);
    for (size_t at = text.find("\\n"); at != std::string::npos; at = text.find("\\n", at + 1)) {
      text.replace(at, 2, "\n");
    }
    return text;
  }

  // False when the file could not be written.
  static bool writeFile(const std::string& path, const std::string& content, bool append) {
    std::ofstream out(fs::u8path(path), std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    return static_cast<bool>(out << content);
  }

  // One step; false when it is not known. `code` is set when it ends the run.
  bool step(const std::string& text, int* code) {
    std::string rest;
    std::string verb = firstWord(text, &rest);
    if (verb == "on") {
      std::string value = firstWord(rest, &rest);
      if (value.empty() || value.back() != ':') return false;
      value.pop_back();
      return !(arguments_.empty() ? value.empty() : value == arguments_[0]) || step(rest, code);
    }
    if (verb == "let") {
      std::string name = firstWord(rest, &rest);
      lets_[name] = rest;
      return true;
    }
    if (verb == "print") {
      std::printf("%s\n", textOf(rest).c_str());
      std::fflush(stdout);
      return true;
    }
    if (verb == "exit") {
      *code = std::atoi(expand(rest).c_str());
      return true;
    }
    if (verb == "exit-if-failed") {
      if (failed_) *code = std::atoi(expand(rest).c_str());
      return true;
    }
    if (verb == "ignore-term") {
#ifndef _WIN32
      std::signal(SIGTERM, SIG_IGN);
#endif
      return true;
    }
    if (verb == "leave-group") {
#ifndef _WIN32
      if (setpgid(0, getpgid(getppid())) != 0) std::perror("script_standin: leave-group");
#endif
      return true;
    }
    std::string path = firstWord(rest, &rest);
    std::error_code error;
    if (verb == "record") {
      std::string line;
      for (const std::string& argument : arguments_) line += argument + "|";
      writeFile(path, line + "\n", true);
    } else if (verb == "write" || verb == "append") {
      if (!writeFile(path, textOf(rest), verb == "append")) error = std::make_error_code(std::errc::io_error);
    } else if (verb == "copy") {
      // As `cat FROM > TO` would: TO is written over, not replaced.
      std::ifstream in(fs::u8path(path), std::ios::binary);
      if (!in) error = std::make_error_code(std::errc::no_such_file_or_directory);
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      std::ofstream out(fs::u8path(firstWord(rest, &rest)), std::ios::binary | std::ios::trunc);
      if (!error && !out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
        error = std::make_error_code(std::errc::io_error);
      }
    } else if (verb == "fill") {
      long long size = std::atoll(firstWord(rest, &rest).c_str());
      std::ifstream in(fs::u8path(firstWord(rest, &rest)), std::ios::binary);
      std::string piece((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      std::ofstream out(fs::u8path(path), std::ios::binary | std::ios::trunc);
      for (long long left = size; left > 0 && !piece.empty(); left -= static_cast<long long>(piece.size())) {
        out.write(piece.data(), static_cast<std::streamsize>(std::min<long long>(left, piece.size())));
      }
    } else if (verb == "resize") {
      if (!fs::exists(fs::u8path(path))) std::ofstream(fs::u8path(path), std::ios::binary);
      fs::resize_file(fs::u8path(path), static_cast<uintmax_t>(std::atoll(firstWord(rest, &rest).c_str())), error);
    } else if (verb == "remove") {
      fs::remove_all(fs::u8path(path), error);
    } else if (verb == "mkdir") {
      fs::create_directories(fs::u8path(path), error);
    } else if (verb == "sleep") {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(path.c_str())));
    } else if (verb == "wait-for") {
      auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atoi(rest.c_str()));
      while (!fs::exists(fs::u8path(path), error) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    } else if (verb == "pid") {
#ifdef _WIN32
      writeFile(path, std::to_string(GetCurrentProcessId()) + "\n", false);
#else
      writeFile(path, std::to_string(getpid()) + "\n", false);
#endif
    } else if (verb == "list-descriptors") {
      writeFile(path, openDescriptors(), false);
    } else if (verb == "print-env") {
      const char* value = std::getenv(path.c_str());
      std::printf("%s\n", (value != nullptr ? path + "=" + value : path + " unset").c_str());
      std::fflush(stdout);
    } else if (verb == "spawn" || verb == "spawn-session") {
      // Left running on purpose: the child outlives this program, as a
      // script's background job would; nothing here ends or waits for it.
      ChildProcess* sleeper = new ChildProcess;
      std::string failure;
      const char* role = verb == "spawn" ? kSleeperArgument : kSessionSleeperArgument;
      if (!sleeper->start({program_, role}, environmentWith({}), ChildOptions(), &failure)) {
        std::fprintf(stderr, "script_standin: cannot start a child: %s\n", failure.c_str());
      }
      writeFile(path, std::to_string(sleeper->pid()) + "\n", false);
    } else {
      return false;
    }
    // A step that fails does not end the run, as in a shell script; it is
    // told, so that a test that fails for it says why.
    if (error) std::fprintf(stderr, "script_standin: %s: %s\n", text.c_str(), error.message().c_str());
    failed_ = static_cast<bool>(error);
    return true;
  }

  std::string program_;
  std::vector<std::string> arguments_;
  std::map<std::string, std::string> lets_;
  bool failed_ = false;  // the step before could not do its work on a file
};

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // What it prints is the same bytes on every system: no carriage returns.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  std::string program = ownPath(argv[0]);
  if (argc == 2 && (std::string(argv[1]) == kSleeperArgument || std::string(argv[1]) == kSessionSleeperArgument)) {
#ifndef _WIN32
    if (std::string(argv[1]) == kSessionSleeperArgument && setsid() < 0) std::perror("script_standin: setsid");
#endif
    std::this_thread::sleep_for(std::chrono::milliseconds(kSleeperMilliseconds));
    return 0;
  }
  // Read whole and closed before the first step, so that the steps see no
  // descriptor of this program's own.
  std::stringstream description;
  {
    std::ifstream file(fs::u8path(descriptionOf(program)), std::ios::binary);
    if (!file) {
      std::fprintf(stderr, "script_standin: no description %s\n", descriptionOf(program).c_str());
      return kUnknownStep;
    }
    description << file.rdbuf();
  }
  Steps steps(program, std::vector<std::string>(argv + 1, argv + argc));
  return steps.run(description);
}
