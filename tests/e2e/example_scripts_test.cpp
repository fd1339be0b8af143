// SPDX-License-Identifier: Apache-2.0
// The example scripts as administrators copy them (the shell scripts of
// examples/installation on POSIX, the batch files of examples/windows on
// Windows), run by the real collector over a catalogue whose lines hold what
// a command interpreter reads: & | < > ^ % ! " ( ), blanks, backslashes.
// The same catalogue gives the same rows on both systems, byte for byte,
// every field kept, empty ones included; and no text of the catalogue, the
// agent or the registry runs as a command. Commands spelled out in that
// text name files relative to the working folder, which the test sets to
// an empty folder: a command that ran would leave its file there.
#include <filesystem>
#include <string>
#include <vector>

#include "agent_requests.h"
#include "collector_session.h"
#include "support/working_folder.h"

namespace {

namespace fs = std::filesystem;

// How long a request may take: under Wine each batch file starts cmd and
// cscript, about a second, and many times that while other tests run.
constexpr int kRequestMs = 60000;

const std::string kExampleScripts =
    std::string(EXAMPLES_PATH) + (kOnWindows ? "/windows/tolvar/pelmar6" : "/installation/tolvar/pelmar6");

// Families of at least 32 characters (the agent names one in FAMUUID, which
// a batch file may not be given with '"' or '%'), each with what cmd would
// read outside quotes.
const std::string kFamilyA = "fam A&B|<c>^(d)! \\e\\ 0123456789abcdef";
const std::string kFamilyB = "fam-b) & (echo ran>ran_b) 0123456789ab";
// Two families that awk would take for the same number.
const std::string kFamilyNumber = "00000000000000000000000000000042";
const std::string kFamilyNumberLike = "42";
const std::string kName = "R&D \"lab\" | <x> (y)";
const std::string kReplicaA = "r \"1\" & echo ran>ran_r & rem \"";
const std::string kReplicaA2 = "r^2 & (x) \\";
const std::string kLabelExpanding = "%PATH% !PATH! ^ %~dp0 %1 Zo\xc3\xab";
const std::string kLabelClosing = ") & (echo ran>ran_l)";

// family_uuid;family_name;epoch;replica_uuid;packets;errors;status;started;ended;label
const std::string kEpochs =
    "# the catalogue & echo ran>ran_comment\n" +
    kFamilyA + ";" + kName + ";41;" + kReplicaA + ";1200;0;DONE;2024-05-01 01:00:00;;" + kLabelExpanding + "\n" +
    "\n" +
    kFamilyB + ";  blanks  around  ;7;r-b;5;;WARN;;;" + kLabelClosing + "\n" +
    kFamilyA + ";" + kName + ";42;" + kReplicaA2 + ";1184;2;WARN;2024-05-02 01:00:00;2024-05-02 01:39:55;C:\\R&D\\\n" +
    ";;;;;;;;;\n" +
    kFamilyNumberLike + ";number-like;1;r;1;0;DONE;;;x\n" +
    kFamilyNumber + ";number;2;r;1;0;DONE;;;y\n" +
    "short;fields\n" +
    "long;fields;3;r;1;0;DONE;a;b;label;beyond;the;tenth\n";

// Every byte value that a field can hold: all but NUL, the line end and ";".
std::string everyFieldByte() {
  std::string bytes;
  for (int c = 1; c < 256; ++c) {
    if (c != '\n' && c != '\r' && c != ';') bytes += static_cast<char>(c);
  }
  return bytes;
}
const std::string kEveryByte = everyFieldByte();

// key;path;source;kind;checksum;owner;size;modified;host;volume;state;note;ref_id
const std::string kKey = "R&D \"x\" %PATH% !y! ^ (z) | <w>:41";
const std::string kBackslashKey = "\\back\\slash\\n:1";
const std::string kPackets =
    "# packets & echo ran>ran_comment\n" +
    kKey + ";C:\\Packets\\R&D (1)\\run.pkt;\\\\host\\share\\a&b;FULL;9e107d9d372bb6826bd81d3542a419d6;o \"w\" n;"
           "73400320;2024-05-02 01:39:55;hostA;vol01;STORED;note & echo ran>ran_n;p-1\n" +
    kKey + ";;src;INCR;;;;;;;;;p-2\n" +
    kKey + ";;;;;;;;;;;;\n" +
    kKey + " ;not;the;key\n" +
    kBackslashKey + ";/srv/a.pkt;s;FULL;c;o;1;m;h;v;S;x;p-3\n" +
    "other:1;/srv/other.pkt;s;FULL;c;o;1;m;h;v;S;;p-4\n" +
    "bytes:1;/srv/bytes.pkt;s;FULL;c;o;1;m;h;v;S;" + kEveryByte + ";p-5\n";

// The rows of `values` as the collector sends them, each value escaped.
std::string rows(const std::vector<std::vector<std::string>>& values) {
  std::string text;
  for (const std::vector<std::string>& one : values) {
    std::vector<std::string> cells;
    for (const std::string& value : one) cells.push_back(escapeAttribute(value));
    text += row(cells);
  }
  return text;
}

std::string description(const std::string& name, const std::string& replica) {
  return "family " + name + ", replica " + replica;
}

const std::string kEpochAllRows = rows({
    {kFamilyA, kName, "41", "", "1200", "0", "DONE", "2024-05-01 01:00:00", "", kLabelExpanding,
     description(kName, kReplicaA), "1"},
    {kFamilyB, "  blanks  around  ", "7", "", "5", "", "WARN", "", "", kLabelClosing,
     description("  blanks  around  ", "r-b"), "1"},
    // The previous epoch is that of the family's last line before, 41.
    {kFamilyA, kName, "42", "41", "1184", "2", "WARN", "2024-05-02 01:00:00", "2024-05-02 01:39:55", "C:\\R&D\\",
     description(kName, kReplicaA2), "1"},
    {"", "", "", "", "", "", "", "", "", "", description("", ""), "1"},
    {kFamilyNumberLike, "number-like", "1", "", "1", "0", "DONE", "", "", "x", description("number-like", "r"), "1"},
    {kFamilyNumber, "number", "2", "", "1", "0", "DONE", "", "", "y", description("number", "r"), "1"},
    {"short", "fields", "", "", "", "", "", "", "", "", description("fields", ""), "1"},
    {"long", "fields", "3", "", "1", "0", "DONE", "a", "b", "label", description("fields", "r"), "1"},
});

class ExampleScriptsTest : public CollectorTest {
 protected:
  void SetUp() override {
    CollectorTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NO_FATAL_FAILURE(placeScripts(install.scriptPath("")));
    install.folder.write("korvane/var/lib/epochs.db", kEpochs);
    install.folder.write("korvane/var/lib/packets.db", kPackets);
  }

  // The example scripts, and nothing else, in the script folder `folder`.
  static void placeScripts(const std::string& folder) {
    std::error_code error;
    fs::remove_all(fs::u8path(folder), error);
    fs::create_directories(fs::u8path(folder), error);
    for (const auto& script : fs::directory_iterator(fs::u8path(kExampleScripts))) {
      fs::copy_file(script.path(), fs::u8path(folder) / script.path().filename(), error);
      ASSERT_FALSE(error) << script.path().u8string() << ": " << error.message();
    }
  }

  // A request of each group, each answered with the catalogue's rows.
  void expectEveryGroupServed() {
    EXPECT_EQ(request(dataRequest("all", "Epoch_All"), kRequestMs), dataResponse("all", "Epoch_All", kEpochAllRows));
    startRequest("Epoch", {{"FAMUUID", escapeAttribute(kFamilyA)}});
    EXPECT_EQ(request(dataRequest("one", "Epoch"), kRequestMs),
              dataResponse("one", "Epoch",
                           rows({{kFamilyA, kReplicaA, "41", "1200", "0", "DONE", "2024-05-01 01:00:00", "",
                                  kLabelExpanding},
                                 {kFamilyA, kReplicaA2, "42", "1184", "2", "WARN", "2024-05-02 01:00:00",
                                  "2024-05-02 01:39:55", "C:\\R&D\\"}})));
    startRequest("Packet_References", {{"CONCAT", escapeAttribute(kKey)}});
    EXPECT_EQ(request(dataRequest("pkt", "Packet_References"), kRequestMs),
              dataResponse("pkt", "Packet_References", kKeyRows));
  }

  // The shutdown, after which the collector runs end_collector.
  int endSession() {
    agent.sendLine("<shutdown/>");
    return collector.wait(kRequestMs);
  }

  static const std::string kKeyRows;
};

const std::string ExampleScriptsTest::kKeyRows = rows({
    {"C:\\Packets\\R&D (1)\\run.pkt", "\\\\host\\share\\a&b", "FULL", "9e107d9d372bb6826bd81d3542a419d6",
     "o \"w\" n", "73400320", "2024-05-02 01:39:55", "hostA", "vol01", "STORED", "note & echo ran>ran_n", "p-1",
     "1"},
    // An empty first field stays.
    {"", "src", "INCR", "", "", "", "", "", "", "", "", "p-2", "1"},
    {"", "", "", "", "", "", "", "", "", "", "", "", "1"},
});

std::vector<std::string> entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(fs::u8path(folder))) names.push_back(entry.path().u8string());
  return names;
}

TEST_F(ExampleScriptsTest, CatalogueAndAgentTextComeOutAsRowsAndNeverRun) {
  TempFolder working;
  WorkingFolder inside(working.path());
  ASSERT_NO_FATAL_FAILURE(startServing());
  expectEveryGroupServed();

  struct EpochCase {
    const char* name;
    std::string famUuid;
    std::string repUuid;  // "" for none
    std::string rows;
  };
  const EpochCase epochCases[] = {
      {"one replica, ending in a backslash", kFamilyA, kReplicaA2,
       rows({{kFamilyA, kReplicaA2, "42", "1184", "2", "WARN", "2024-05-02 01:00:00", "2024-05-02 01:39:55",
              "C:\\R&D\\"}})},
      {"a family with a parenthesis and a command", kFamilyB, "",
       rows({{kFamilyB, "r-b", "7", "5", "", "WARN", "", "", kLabelClosing}})},
      {"digits are text, not a number", kFamilyNumber, "",
       rows({{kFamilyNumber, "r", "2", "1", "0", "DONE", "", "", "y"}})},
  };
  for (const EpochCase& c : epochCases) {
    std::vector<std::pair<std::string, std::string>> items = {{"FAMUUID", escapeAttribute(c.famUuid)}};
    if (!c.repUuid.empty()) items.push_back({"REPUUID", escapeAttribute(c.repUuid)});
    startRequest("Epoch", items);
    EXPECT_EQ(request(dataRequest("e", "Epoch"), kRequestMs), dataResponse("e", "Epoch", c.rows)) << c.name;
  }

  struct PacketCase {
    const char* name;
    std::string concat;
    std::string rows;
  };
  const PacketCase packetCases[] = {
      {"backslashes are no escapes", kBackslashKey,
       rows({{"/srv/a.pkt", "s", "FULL", "c", "o", "1", "m", "h", "v", "S", "x", "p-3", "1"}})},
      {"every byte value of a field", "bytes:1",
       rows({{"/srv/bytes.pkt", "s", "FULL", "c", "o", "1", "m", "h", "v", "S", kEveryByte, "p-5", "1"}})},
      {"a key with a blank after it is another key", kKey + " ",
       // Its three fields: the first ones in order, the last in the last column.
       rows({{"not", "the", "", "", "", "", "", "", "", "", "", "key", "1"}})},
      {"no such key: the collector's row of no packets", "none:1\" & echo ran>ran_c & rem \"",
       rows({{"", "", "", "", "", "", "", "", "", "", "", "", "2"}})},
  };
  for (const PacketCase& c : packetCases) {
    startRequest("Packet_References", {{"CONCAT", escapeAttribute(c.concat)}});
    EXPECT_EQ(request(dataRequest("p", "Packet_References"), kRequestMs),
              dataResponse("p", "Packet_References", c.rows))
        << c.name;
  }
  EXPECT_EQ(endSession(), 0);
  EXPECT_EQ(entries(working.path()), std::vector<std::string>{}) << "a command of the catalogue ran";
  EXPECT_EQ(install.cacheFiles(), std::vector<std::string>{});
}

// The scripts keep no file outside the cache folder: with TEMP, TMP and
// TMPDIR naming a folder that does not exist, every group is served.
TEST_F(ExampleScriptsTest, NoTemporaryFolderIsNeeded) {
  std::string missing = install.folder.file("no such folder");
  for (const char* name : {"TEMP", "TMP", "TMPDIR"}) environment[name] = missing;
  ASSERT_NO_FATAL_FAILURE(startServing());
  expectEveryGroupServed();
  EXPECT_EQ(endSession(), 0);
}

// An agent home whose path holds a caret (which cmd's "call" doubles even
// inside quotes), an ampersand, parentheses and blanks.
TEST_F(ExampleScriptsTest, AnAgentHomeWithCmdCharactersServesAsAnyOther) {
  std::string home = install.folder.file("tol^var & (x) !y!");
  ASSERT_NO_FATAL_FAILURE(placeScripts(home + "/pelmar6"));
  environment["TOLVAR_HOME"] = home;
  ASSERT_NO_FATAL_FAILURE(startServing());
  expectEveryGroupServed();
  EXPECT_EQ(endSession(), 0);
}

// ProductHome is the registry's text: a value that holds a command in
// quotes is a path like any other. Here it names the Korvane home through a
// folder of that name and ".." (on Windows the name is never reached: the
// system drops a component before ".." from the path). The scripts serve
// their rows, and end_collector finds the cache folder and sweeps a file a
// request left there; nothing runs.
TEST_F(ExampleScriptsTest, AProductHomeHoldingACommandIsAPath) {
  const std::string detour = "x\" & echo ran>ran_home & rem \"";
  if (!kOnWindows) fs::create_directory(fs::u8path(install.folder.file("korvane/" + detour)));
  install.setProductHome(install.korvaneHome + (kOnWindows ? "\\" : "/") + detour + (kOnWindows ? "\\.." : "/.."));
  TempFolder working;
  WorkingFolder inside(working.path());
  ASSERT_NO_FATAL_FAILURE(startServing());
  expectEveryGroupServed();
  install.folder.write("korvane/var/cache/global_monitor/epochleft.log", "left;behind\n");
  EXPECT_EQ(endSession(), 0);
  EXPECT_EQ(install.cacheFiles(), std::vector<std::string>{});
  EXPECT_EQ(entries(working.path()), std::vector<std::string>{}) << "a command of ProductHome ran";
}

}  // namespace
