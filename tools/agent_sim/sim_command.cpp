// SPDX-License-Identifier: Apache-2.0
// The command language of agent_sim: turns typed or scripted lines into
// SimCommand records before anything is sent, so that a command file with a
// mistake is refused before a provider is started.
#include "sim_command.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The longest accepted wait or poll interval, in seconds.
constexpr double kLongestWait = 86400;

// '\r' counts as a blank, so a typed line that ends in CR is trimmed like any other.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

size_t skipBlanks(const std::string& line, size_t at) {
  while (at < line.size() && isBlank(line[at])) at++;
  return at;
}

// Splits at blanks; a double-quoted stretch keeps its blanks and loses its
// quotes. False for an unclosed quote.
bool splitWords(const std::string& line, std::vector<std::string>* words) {
  // A quote can start in the middle of a word: a"b c"d gives the single word "ab cd", and "" gives
  // an empty word. There is no way to escape a quote.
  size_t at = skipBlanks(line, 0);
  while (at < line.size()) {
    std::string word;
    while (at < line.size() && !isBlank(line[at])) {
      if (line[at] != '"') {
        word += line[at++];
        continue;
      }
      size_t close = line.find('"', at + 1);
      if (close == std::string::npos) return false;
      word.append(line, at + 1, close - at - 1);
      at = close + 1;
    }
    words->push_back(word);
    at = skipBlanks(line, at);
  }
  return true;
}

// The text after the command word, with the one blank that ends it skipped.
std::string restAfterWord(const std::string& line) {
  // Leading blanks and the command word are skipped, then exactly one blank. Any further blanks
  // stay part of the result.
  size_t at = skipBlanks(line, 0);
  while (at < line.size() && !isBlank(line[at])) at++;
  if (at < line.size()) at++;
  return line.substr(at);
}

std::string trimmed(const std::string& text) {
  size_t first = skipBlanks(text, 0);
  size_t last = text.size();
  while (last > first && isBlank(text[last - 1])) last--;
  return text.substr(first, last - first);
}

bool parseSeconds(const std::string& word, double* seconds) {
  if (word.empty()) return false;
  char* end = nullptr;
  errno = 0;
  double value = std::strtod(word.c_str(), &end);
  // strtod also takes forms such as "1e3" or "0x10". isfinite rejects "inf" and "nan", and end
  // must reach the terminator.
  if (errno != 0 || *end != '\0' || !std::isfinite(value)) return false;
  if (value < 0 || value > kLongestWait) return false;
  *seconds = value;
  return true;
}

bool parseCount(const std::string& word, int* count) {
  if (word.empty()) return false;
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(word.c_str(), &end, 10);
  // The count must be 1 to 1000000. "0", "-2" and "3.5" are refused.
  if (errno != 0 || *end != '\0' || value < 1 || value > 1000000) return false;
  *count = static_cast<int>(value);
  return true;
}

// Returns false so that callers can write `return fail(...)`.
bool fail(std::string* error, const std::string& why) {
  *error = why;
  return false;
}

bool parseStart(const std::vector<std::string>& words, SimCommand* command, std::string* error) {
  if (words.size() < 2) return fail(error, "usage: start GROUP [NAME=VALUE ...]");
  command->group = words[1];
  for (size_t i = 2; i < words.size(); i++) {
    size_t equals = words[i].find('=');
    // The line is split at the first '=', so "a=b=c" gives name "a" and value "b=c", and "a="
    // gives an empty value. "=x", with no name, is refused.
    if (equals == std::string::npos || equals == 0) {
      return fail(error, "start: '" + words[i] + "' is not NAME=VALUE");
    }
    command->items.push_back(RequestItem{words[i].substr(0, equals), words[i].substr(equals + 1)});
  }
  return true;
}

bool parseGroupOnly(const std::vector<std::string>& words, const char* usage, SimCommand* command,
                    std::string* error) {
  // Exactly one word must follow the command word, the group.
  if (words.size() != 2) return fail(error, std::string("usage: ") + usage);
  command->group = words[1];
  return true;
}

bool parsePoll(const std::vector<std::string>& words, SimCommand* command, std::string* error) {
  // The order is fixed: group, count, then interval. Each part gets its own message.
  if (words.size() != 4) return fail(error, "usage: poll GROUP COUNT INTERVAL_SECONDS");
  command->group = words[1];
  if (!parseCount(words[2], &command->count)) return fail(error, "poll: COUNT must be a whole number from 1");
  if (!parseSeconds(words[3], &command->seconds)) return fail(error, "poll: INTERVAL must be seconds, 0 to 86400");
  return true;
}

bool parseWait(const std::vector<std::string>& words, SimCommand* command, std::string* error) {
  if (words.size() != 2 || !parseSeconds(words[1], &command->seconds)) {
    return fail(error, "usage: wait SECONDS (0 to 86400)");
  }
  return true;
}

bool parseBare(const std::vector<std::string>& words, const char* name, std::string* error) {
  if (words.size() != 1) return fail(error, std::string(name) + " takes no arguments");
  return true;
}

}  // namespace

const char* commandList() {
  return "Commands:\n"
         "  start GROUP [NAME=VALUE ...]  a start request with requestInfo items\n"
         "                                (a value with blanks in double quotes)\n"
         "  data GROUP                    a data request; shows its rows or its error\n"
         "  poll GROUP COUNT INTERVAL     COUNT data requests, one every INTERVAL\n"
         "                                seconds, and their latency\n"
         "  stop GROUP                    a stop request\n"
         "  task COMMAND                  a task request; shows its result\n"
         "  shutdown                      the shutdown request; waits for the close\n"
         "  close                         drops the connection\n"
         "  raw LINE                      sends LINE as it stands\n"
         "  wait SECONDS                  shows what arrives for SECONDS\n"
         "  help                          this list\n"
         "  # ...                         a comment\n";
}

// Only start, data, poll and stop carry a group; task, raw and the bare commands do not.
bool namesGroup(CommandKind kind) {
  return kind == CommandKind::kStart || kind == CommandKind::kData || kind == CommandKind::kPoll ||
         kind == CommandKind::kStop;
}

bool parseCommand(const std::string& line, SimCommand* command, std::string* error) {
  *command = SimCommand();
  std::string text = trimmed(line);
  if (text.empty()) return true;
  // A comment is recognised after trimming, so its quotes are never checked.
  if (text[0] == '#') {
    command->kind = CommandKind::kComment;
    command->text = text;
    return true;
  }
  std::vector<std::string> words;
  // Words are split before the verb is known, so an unclosed quote refuses even a raw or task
  // line.
  if (!splitWords(text, &words)) return fail(error, "unclosed double quote");
  const std::string& verb = words[0];
  if (verb == "raw") {
    command->kind = CommandKind::kRaw;
    // raw takes its text from the untrimmed line, so inner and trailing blanks are sent exactly as
    // typed. "raw  <x/> " gives " <x/> ".
    command->text = restAfterWord(line);
    if (command->text.empty()) return fail(error, "usage: raw LINE");
    return true;
  }
  if (verb == "task") {
    command->kind = CommandKind::kTask;
    // Unlike raw, a task's command is trimmed at both ends.
    command->text = trimmed(restAfterWord(text));
    if (command->text.empty()) return fail(error, "usage: task COMMAND");
    return true;
  }
  if (verb == "start") {
    command->kind = CommandKind::kStart;
    return parseStart(words, command, error);
  }
  if (verb == "data") {
    command->kind = CommandKind::kData;
    return parseGroupOnly(words, "data GROUP", command, error);
  }
  if (verb == "stop") {
    command->kind = CommandKind::kStop;
    return parseGroupOnly(words, "stop GROUP", command, error);
  }
  if (verb == "poll") {
    command->kind = CommandKind::kPoll;
    return parsePoll(words, command, error);
  }
  if (verb == "wait") {
    command->kind = CommandKind::kWait;
    return parseWait(words, command, error);
  }
  if (verb == "shutdown") {
    command->kind = CommandKind::kShutdown;
    return parseBare(words, "shutdown", error);
  }
  if (verb == "close") {
    command->kind = CommandKind::kClose;
    return parseBare(words, "close", error);
  }
  if (verb == "help") {
    command->kind = CommandKind::kHelp;
    return parseBare(words, "help", error);
  }
  return fail(error, "unknown command '" + verb +
                         "' (commands: start, data, poll, stop, task, shutdown, close, raw, wait, help, #)");
}

bool readCommandFile(const std::string& path, std::vector<NumberedCommand>* commands, std::string* error) {
  // "-" means standard input, which is read but not closed at the end.
  bool fromStandardInput = path == "-";
  FILE* file = fromStandardInput ? stdin : std::fopen(path.c_str(), "r");
  // fopen's errno explains the failure, such as a missing file.
  if (file == nullptr) return fail(error, path + ": " + std::strerror(errno));
  std::string name = fromStandardInput ? "standard input" : path;
  std::string line;
  int number = 0;
  bool ok = true;
  int c;
  do {
    // The file is read one character at a time, so a last line without a line feed is still
    // handled. End of file right after a line feed ends the loop without counting an empty line.
    c = std::fgetc(file);
    if (c != '\n' && c != EOF) {
      line += static_cast<char>(c);
      continue;
    }
    if (c == EOF && line.empty()) break;
    // Blank lines are counted too, so error numbers and NumberedCommand numbers match the file's
    // own line numbers.
    number++;
    // One CR of a CRLF line is removed. This matters for raw, which uses the untrimmed line, and
    // for the line stored with the command.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    SimCommand command;
    std::string why;
    if (!parseCommand(line, &command, &why)) {
      // The first bad line stops reading, naming the file and line. Commands pushed before it stay
      // in `commands`.
      ok = fail(error, name + ":" + std::to_string(number) + ": " + why);
      break;
    }
    // Blank lines leave their kind unset and are not stored; comments are stored.
    if (command.kind != CommandKind::kNone) commands->push_back(NumberedCommand{number, line, command});
    line.clear();
  } while (c != EOF);
  // ferror tells a read error apart from a normal end of file.
  if (ok && std::ferror(file)) ok = fail(error, name + ": read error");
  if (!fromStandardInput) std::fclose(file);
  return ok;
}
