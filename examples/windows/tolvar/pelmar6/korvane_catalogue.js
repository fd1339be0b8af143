// SPDX-License-Identifier: Apache-2.0
// korvane_catalogue.js: the work of the example batch scripts of this
// folder, which run it through the Windows Script Host as
//   "%SystemRoot%\System32\cscript.exe" //nologo korvane_catalogue.js JOB
// with JOB one of get_epoch, get_one_epoch, list_one_pkt, end_collector;
// not run by the collector itself. cscript picks JScript by the ending .js.
//
// Text is data here. Every text that comes from outside (the registry value
// ProductHome, the catalogue, the cache files, the agent's values) is read
// and written by this script as a string and compared as one: this script
// starts no program and builds no command line, so no character in such
// text can make cmd run anything. The batch files hand the agent's values
// over in environment variables (korvane_request_id, korvane_famuuid,
// korvane_repuuid), each set inside double quotes, where cmd reads none of
// the characters that the collector lets through to a batch file (it
// refuses '"', '%' and line ends).
//
// Files are read and written in the system's ANSI code page, the only
// encoding of the Script Host's text files that maps single bytes. In code
// page 1252 (Western Windows) each byte of a line comes out as it went in,
// NUL included; in the other single-byte code pages each byte is one
// character too, and comes back as the same byte unless the code page
// leaves it undefined. In a double-byte code page (932, 936, 949, 950) or
// with UTF-8 as the ANSI code page, bytes that are no text in it are not
// kept, and two keys that differ only in such bytes may compare equal.
//
// A catalogue line ends at a line feed, with a carriage return before it
// dropped; lines that are empty or begin with "#" are not data. Fields are
// separated by ";" (a ";" always separates: there is no quoting), and every
// field is kept as it is, empty ones included.
//
// Exit status: 100 plus the batch file's own status (0 done, 1 no epochs,
// 3 no Korvane home or a file that cannot be written, 4 bad input), so that
// the batch file can tell a run of this script that came to its end from a
// Script Host that could not run it (turned off by the administrator, the
// file missing, a failure in it), which cscript ends with 0 or 1.

var kStatusBase = 100;
var kStatusNoEpochs = 1;
var kStatusNoKorvane = 3;
var kStatusBadInput = 4;

var kKorvaneKey = "HKLM\\SOFTWARE\\BELTROX\\KORVANE\\2.0";
var kForReading = 1;
var kAnsi = 0;

var fso = new ActiveXObject("Scripting.FileSystemObject");
var shell = new ActiveXObject("WScript.Shell");
var job = WScript.Arguments.length > 0 ? WScript.Arguments.Item(0) : "";

// A refusal: the status the script ends with, and what it says.
function Failure(status, message) {
  this.status = status;
  this.message = message;
}
function fail(status, message) {
  throw new Failure(status, message);
}

// The batch file sends this script's output to standard error, which it
// shares with the collector.
function say(message) {
  WScript.Echo(job + ": " + message);
}

// The agent's value that the batch file put in the environment variable
// `name`; "" when it is not set.
function agentValue(name) {
  var value = shell.Environment("PROCESS").Item(name);
  return typeof value == "string" ? value : "";
}

// The Korvane home, found the way the collector finds it: the string value
// ProductHome under HKEY_LOCAL_MACHINE\SOFTWARE\BELTROX\KORVANE\2.0, read
// from the registry itself (no export, no file). Its cache folder (with a
// final backslash) and catalogue folder, which must both exist.
function korvanePaths() {
  var value;
  try {
    value = shell.RegRead(kKorvaneKey + "\\ProductHome");
  } catch (error) {
    fail(kStatusNoKorvane, "cannot read ProductHome under " + kKorvaneKey);
  }
  if (typeof value != "string" || value == "") {
    fail(kStatusNoKorvane, "ProductHome under " + kKorvaneKey + " is no path");
  }
  var home = fso.GetAbsolutePathName(value);
  var paths = {
    cacheFolder: fso.BuildPath(home, "var\\cache\\global_monitor") + "\\",
    catalogue: fso.BuildPath(home, "var\\lib") + "\\"
  };
  if (!fso.FolderExists(paths.cacheFolder) || !fso.FolderExists(paths.catalogue)) {
    fail(kStatusNoKorvane, "\"" + value + "\" has no cache folder or catalogue");
  }
  return paths;
}

function readText(path) {
  var stream = fso.OpenTextFile(path, kForReading, false, kAnsi);
  try {
    return stream.AtEndOfStream ? "" : stream.ReadAll();
  } finally {
    stream.Close();
  }
}

// The data lines of a catalogue file, each without its line end.
function catalogueLines(path) {
  if (!fso.FileExists(path)) fail(kStatusNoKorvane, "no catalogue " + path);
  var text = readText(path);
  var lines = [];
  for (var start = 0; start < text.length;) {
    var end = text.indexOf("\n", start);
    if (end < 0) end = text.length;
    var line = text.substring(start, end);
    if (line.charAt(line.length - 1) == "\r") line = line.substring(0, line.length - 1);
    if (line != "" && line.charAt(0) != "#") lines.push(line);
    start = end + 1;
  }
  return lines;
}

// The fields of `line` at each ";"; field(fields, n) is "" past the last.
function splitFields(line) {
  var fields = [];
  for (var start = 0;;) {
    var end = line.indexOf(";", start);
    if (end < 0) {
      fields.push(line.substring(start));
      return fields;
    }
    fields.push(line.substring(start, end));
    start = end + 1;
  }
}
function field(fields, index) {
  return index < fields.length ? fields[index] : "";
}

// A new file beside `path` whose name no one chose before: created only
// when no file or link of that name is there, so that nothing planted in
// the cache folder is followed. Its name and open stream.
function createNewBeside(path) {
  for (var attempt = 0; attempt < 16; ++attempt) {
    var name = path + "." + Math.floor(Math.random() * 0x7fffffff).toString(16) +
               Math.floor(Math.random() * 0x7fffffff).toString(16) + ".new";
    try {
      return {name: name, stream: fso.CreateTextFile(name, false, false)};
    } catch (error) {
      // Taken: another name.
    }
  }
  fail(kStatusNoKorvane, "cannot make a new file beside " + path);
}

// Puts `rows` in place as the file `path`: written to a new file of this
// run's own, which then takes the name. Nothing is left behind on failure.
function publish(path, rows) {
  var created = createNewBeside(path);
  try {
    created.stream.Write(rows.join(""));
    created.stream.Close();
    if (fso.FileExists(path)) fso.DeleteFile(path, true);
    fso.MoveFile(created.name, path);
  } catch (error) {
    if (fso.FileExists(created.name)) fso.DeleteFile(created.name, true);
    fail(kStatusNoKorvane, "cannot write " + path);
  }
}

// Each line of the catalogue (family_uuid;family_name;epoch;replica_uuid;
// packets;errors;status;started;ended;label) as the row of its epoch. The
// previous epoch is that of the last line before of the same family.
function getEpoch() {
  var id = agentValue("korvane_request_id");
  if (id == "") fail(kStatusBadInput, "usage: get_epoch.bat ID");
  var paths = korvanePaths();
  var lines = catalogueLines(paths.catalogue + "epochs.db");
  if (lines.length == 0) return kStatusNoEpochs;
  var last = {};  // "=" and the family: its last epoch
  var rows = [];
  for (var i = 0; i < lines.length; ++i) {
    var f = splitFields(lines[i]);
    var family = "=" + field(f, 0);
    var previous = last.hasOwnProperty(family) ? last[family] : "";
    last[family] = field(f, 2);
    rows.push([field(f, 0), field(f, 1), field(f, 2), previous, field(f, 4), field(f, 5), field(f, 6),
               field(f, 7), field(f, 8), field(f, 9),
               "family " + field(f, 1) + ", replica " + field(f, 3), "1"].join(";") + "\n");
  }
  publish(paths.cacheFolder + "epoch" + id + ".log", rows);
  return 0;
}

// The epochs of the family FAMUUID, of the replica REPUUID unless that is
// "unknown".
function getOneEpoch() {
  var id = agentValue("korvane_request_id");
  var family = agentValue("korvane_famuuid");
  var replica = agentValue("korvane_repuuid");
  if (id == "" || family == "") fail(kStatusBadInput, "usage: get_one_epoch.bat ID FAMUUID REPUUID");
  var paths = korvanePaths();
  var lines = catalogueLines(paths.catalogue + "epochs.db");
  var rows = [];
  for (var i = 0; i < lines.length; ++i) {
    var f = splitFields(lines[i]);
    if (field(f, 0) != family || (replica != "unknown" && field(f, 3) != replica)) continue;
    rows.push([field(f, 0), field(f, 3), field(f, 2), field(f, 4), field(f, 5), field(f, 6), field(f, 7),
               field(f, 8), field(f, 9)].join(";") + "\n");
  }
  publish(paths.cacheFolder + "epochdp" + id + ".log", rows);
  return 0;
}

// The packet references whose key (a catalogue line's first field) is the
// CONCAT value that the collector wrote into the cache file: each the rest
// of its line after the key's ";". None: the file is deleted.
function listOnePkt() {
  var id = agentValue("korvane_request_id");
  if (id == "") fail(kStatusBadInput, "usage: list_one_pkt.bat ID");
  var paths = korvanePaths();
  var cacheFile = paths.cacheFolder + "pktref" + id + ".log";
  if (!fso.FileExists(cacheFile)) fail(kStatusBadInput, "no input in " + cacheFile);
  var key = readText(cacheFile).replace(/\n+$/, "");
  if (!/[\s\S]:[\s\S]/.test(key)) fail(kStatusBadInput, "CONCAT '" + key + "' is not family_uuid:epoch");
  var lines = catalogueLines(paths.catalogue + "packets.db");
  var rows = [];
  for (var i = 0; i < lines.length; ++i) {
    var separator = lines[i].indexOf(";");
    if (separator < 0) {
      if (lines[i] == key) rows.push(lines[i] + "\n");
    } else if (lines[i].substring(0, separator) == key) {
      rows.push(lines[i].substring(separator + 1) + "\n");
    }
  }
  if (rows.length > 0) {
    publish(cacheFile, rows);
  } else {
    try {
      fso.DeleteFile(cacheFile, true);
    } catch (error) {
      fail(kStatusNoKorvane, "cannot delete " + cacheFile);
    }
  }
  return 0;
}

// Deletes the cache files that a request left behind (a collector stopped
// while a script ran): epoch*.log and pktref*.log. The number removed is
// the folder's count of files before less after.
function endCollector() {
  var paths = korvanePaths();
  var folder = fso.GetFolder(paths.cacheFolder);
  var before = folder.Files.Count;
  var patterns = ["epoch*.log", "pktref*.log"];
  for (var i = 0; i < patterns.length; ++i) {
    try {
      fso.DeleteFile(paths.cacheFolder + patterns[i], true);
    } catch (error) {
      // None of that name, or one that cannot go: the others still went.
    }
  }
  var removed = before - fso.GetFolder(paths.cacheFolder).Files.Count;
  say("collection ended, " + (removed > 0 ? removed : 0) + " stale cache files removed from \"" +
      paths.cacheFolder + "\"");
  return 0;
}

function runJob() {
  switch (job) {
    case "get_epoch": return getEpoch();
    case "get_one_epoch": return getOneEpoch();
    case "list_one_pkt": return listOnePkt();
    case "end_collector": return endCollector();
  }
  fail(kStatusBadInput, "no such job: " + job);
}

var status;
try {
  status = runJob();
} catch (error) {
  if (error instanceof Failure) {
    say(error.message);
    status = error.status;
  } else {
    say("failed: " + error.message);
    status = kStatusNoKorvane;
  }
}
WScript.Quit(kStatusBase + status);
