// SPDX-License-Identifier: Apache-2.0
// Reads agent_sim's command line.
#include "sim_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/trace_format.h"

using namespace cpci;

namespace {

// The upper bound for every seconds option, one day. It keeps the later conversion to
// milliseconds, at most 86,400,000, well inside a 32-bit int.
constexpr double kLongestSeconds = 86400;

// Accepts only text that strtod reads to its end and that is finite and in 0..86400. "1.5" gives
// 1.5; "1.5s" fails at the 's'; "inf", "nan" and "1e9" fail. On failure `*seconds` keeps its old
// value.
bool parseSeconds(const char* text, double* seconds) {
  char* end = nullptr;
  // strtod sets errno only on a range error, so a value left over from an earlier call would
  // reject good text.
  errno = 0;
  double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || errno != 0 || !std::isfinite(value)) return false;
  if (value < 0 || value > kLongestSeconds) return false;
  *seconds = value;
  return true;
}

// Reads a base-10 number covering the whole text and within lowest..highest inclusive; the int
// cast keeps the value because the callers' bounds go no higher than 100000. On failure `*number`
// is left unchanged.
bool parseWhole(const char* text, long lowest, long highest, int* number) {
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0 || value < lowest || value > highest) return false;
  *number = static_cast<int>(value);
  return true;
}

// An argument as a message shows it: cut short, and escaped as the trace
// escapes its texts, so that it cannot break the message's line.
std::string shown(const char* argument) {
  constexpr size_t kShownLength = 64;
  // strnlen looks at no more than 65 characters, so a very long argument is not scanned in full.
  // The one character past the limit shows whether the argument was cut.
  std::string head(argument, strnlen(argument, kShownLength + 1));
  bool longer = head.size() > kShownLength;
  if (longer) head.resize(kShownLength);
  // The buffer allows four output bytes for each input byte plus one. It is then cut to the length
  // that escapeRecordText returns.
  std::string escaped(4 * head.size() + 1, '\0');
  escaped.resize(trace_format::escapeRecordText(head.c_str(), &escaped[0]));
  // The "..." is added after escaping, so it marks the cut and is never part of the escaped text.
  return longer ? escaped + "..." : escaped;
}

// A null shortName belongs to an option that has only a long form; such an option matches only on
// longName.
bool is(const char* argument, const char* shortName, const char* longName) {
  return (shortName != nullptr && std::strcmp(argument, shortName) == 0) || std::strcmp(argument, longName) == 0;
}

// Always returns false, so a caller can write `parse(...) || badValue(...)` and return that result
// directly.
bool badValue(const char* option, const char* value, const char* expected, std::string* error) {
  *error = std::string("option ") + option + ": '" + shown(value) + "' is not " + expected;
  return false;
}

bool takeSeconds(const char* option, const char* value, double* seconds, std::string* error) {
  return parseSeconds(value, seconds) || badValue(option, value, "seconds, 0 to 86400", error);
}

// An option that takes a value, and how the value is stored.
struct ValueOption {
  const char* shortName;  // may be null
  const char* longName;
  bool (*take)(const char* option, const char* value, SimOptions* options, std::string* error);
};

// Searched in order by findValueOption. Each take receives the option as typed, so a message names
// the form that was used. The -f entry accepts any text, "-" included.
const ValueOption kValueOptions[] = {
    {"-f", "--commands",
     [](const char*, const char* value, SimOptions* options, std::string*) {
       options->commandFile = value;
       return true;
     }},
    {"-p", "--port",
     [](const char* option, const char* value, SimOptions* options, std::string* error) {
       return parseWhole(value, 0, 65535, &options->port) || badValue(option, value, "a port, 0 to 65535", error);
     }},
    {"-c", "--connect-timeout",
     [](const char* option, const char* value, SimOptions* options, std::string* error) {
       return takeSeconds(option, value, &options->connectSeconds, error);
     }},
    {"-r", "--reply-timeout",
     [](const char* option, const char* value, SimOptions* options, std::string* error) {
       return takeSeconds(option, value, &options->replySeconds, error);
     }},
    {"-e", "--exit-timeout",
     [](const char* option, const char* value, SimOptions* options, std::string* error) {
       return takeSeconds(option, value, &options->exitSeconds, error);
     }},
    {nullptr, "--settle-ms",
     [](const char* option, const char* value, SimOptions* options, std::string* error) {
       return parseWhole(value, 0, 60000, &options->settleMilliseconds) ||
              badValue(option, value, "milliseconds, 0 to 60000", error);
     }},
    {"-w", "--column-width",
     [](const char* option, const char* value, SimOptions* options, std::string* error) {
       // Width 0 means no limit; 1 to 3 parse but are refused by the second test. For example "3"
       // fails here while "0" and "4" pass.
       bool ok = parseWhole(value, 0, 100000, &options->columnWidth) &&
                 (options->columnWidth == 0 || options->columnWidth >= 4);
       return ok || badValue(option, value, "0 or a width from 4", error);
     }},
};

const ValueOption* findValueOption(const char* argument) {
  for (const ValueOption& option : kValueOptions) {
    if (is(argument, option.shortName, option.longName)) return &option;
  }
  return nullptr;
}

}  // namespace

// connectSeconds is -1 unless -c sets it, and the fraction is dropped: "-c 2.5" gives 2500.
// Without -c the limit is 10000 when a provider is named and 120000 when none is.
int SimOptions::connectMilliseconds() const {
  if (connectSeconds >= 0) return static_cast<int>(connectSeconds * 1000);
  return provider.empty() ? 120000 : 10000;
}

const char* simUsage() {
  return "usage: agent_sim [OPTION...] [--] [PROVIDER [ARGUMENT...]]\n"
         "Stands in for the host agent: listens on 127.0.0.1, starts PROVIDER with\n"
         "CP_PORT set (or waits for one started by hand), shows its registration,\n"
         "sends the requests of a command file or the prompt and shows the answers.\n"
         "  -f, --commands FILE        commands from FILE ('-': standard input)\n"
         "  -p, --port PORT            listen on PORT (default: an ephemeral port)\n"
         "  -c, --connect-timeout SEC  wait for the connection (default 10, or 120\n"
         "                             without PROVIDER)\n"
         "  -r, --reply-timeout SEC    wait for the registration or an answer (default 30)\n"
         "  -e, --exit-timeout SEC     wait for the provider to end (default 10)\n"
         "      --settle-ms MS         pause after a request without an answer (default 100)\n"
         "  -w, --column-width N       widest table column, 0 for no limit (default 20)\n"
         "      --wire                 also print every received line as it came\n"
         "  -h, --help                 print this text\n"
         "  -V, --version              print the version\n"
         "Commands (at the prompt, 'help' lists them):\n"
         "  start GROUP [NAME=VALUE ...] | data GROUP | poll GROUP COUNT INTERVAL\n"
         "  | stop GROUP | task COMMAND | shutdown | close | raw LINE | wait SECONDS | # ...\n"
         "Exit status: the provider's, when the session ran to its end (123 when\n"
         "that is 123 to 126); 2 for a wrong command line; 124 when the provider did\n"
         "not connect, register or answer in time, broke the protocol or left\n"
         "commands unrun; 125 for a command file or group that is wrong, or a port\n"
         "that cannot be listened on; 126 when the provider could not be started.\n"
         "See agent_sim(1).\n";
}

bool parseSimOptions(int argc, const char* const* argv, SimOptions* options, std::string* error) {
  // Options must come before the provider. The first argument that does not start with '-', or is
  // "-" alone, ends them. For `agent_sim -w 30 prov -p 5` the width is 30 and the provider is
  // {prov, -p, 5}.
  int i = 1;
  for (; i < argc; i++) {
    const char* argument = argv[i];
    if (std::strcmp(argument, "--") == 0) {
      // "--" ends the options and is not kept as part of the provider.
      i++;
      break;
    }
    if (argument[0] != '-' || argument[1] == '\0') break;
    // -h and -V only set flags and parsing continues, so a later bad option still makes the call
    // fail.
    if (is(argument, "-h", "--help")) {
      options->help = true;
      continue;
    }
    if (is(argument, "-V", "--version")) {
      options->version = true;
      continue;
    }
    if (is(argument, nullptr, "--wire")) {
      options->showWire = true;
      continue;
    }
    const ValueOption* option = findValueOption(argument);
    if (option == nullptr) {
      *error = "unrecognized option '" + shown(argument) + "'";
      return false;
    }
    if (i + 1 >= argc) {
      *error = std::string("option ") + argument + " needs a value";
      return false;
    }
    // The next argument is taken as the value even when it starts with '-'. This is how "-f -"
    // selects standard input.
    if (!option->take(argument, argv[i + 1], options, error)) return false;
    i++;
  }
  // Every remaining argument, dashed or not, is passed to the provider unchanged.
  for (; i < argc; i++) options->provider.push_back(argv[i]);
  return true;
}
