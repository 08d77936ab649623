// Control and observation of the layer and its stand-ins: the per-process
// control socket <root>/.sim/ctl/<program>.sock (one text line in, one
// line out), the stand-ins' journals <root>/.sim/<stand-in>/calls.log, and
// <root>/.sim/system.ini with the machine settings the system reads
// (language, OS build, free memory and disk, idle time, time zone,
// Bluetooth address). Thread-safe.
#pragma once

#include <platform/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace hu {

// Answers one control command "<target> <verb> <args>" of this process.
// The handler runs on the control thread and returns the answer line.
using ControlHandler = std::function<std::string(const std::string& verb, const std::string& args)>;

// Adds a control target; the control socket starts with the first one.
void RegisterControlTarget(const std::string& target, ControlHandler handler);
// Waits until no other thread runs the target's handler, then destroys it
// (a library unregisters before its unload).
void UnregisterControlTarget(const std::string& target);

// Runs a command line as the control socket would (the C++ test API of the
// same verbs); answers the handler's line, or "ERROR unknown target".
std::string RunControlCommand(const std::string& line);

// Appends "<utc> <pid> <tid> <function> <args> -> <result>" to
// <root>/.sim/<standIn>/calls.log.
void Journal(const std::string& standIn, const std::string& function, const std::string& args,
             const std::string& result);
// A flag word as journals write it: "0x20001".
std::string JournalHex(DWORD value);
// A text as journals write it: UTF-8 with C escapes (\r \n \t \" \\, other
// control bytes as \xNN), so the call stays on one line; quoted, in double
// quotes.
std::string JournalEscaped(const std::wstring& text);
std::string JournalQuoted(const std::wstring& text);

// The arguments of a stand-in's control verb "fail <entry> <result>": the
// entry and the answer it is to give (decimal, or hexadecimal with "0x").
// `error` is empty when they read so, else the answer line for the caller
// ("ERROR usage: fail <entry> <result>" or "ERROR bad result").
struct FailArguments {
  std::string entry;
  long result = 0;
  std::string error;
};
FailArguments ParseFailArguments(const std::string& args);

// The "key=value" lines of a settings file such as system.ini or a
// stand-in's state.ini: blanks around keys and values are trimmed; empty
// lines and lines beginning with ";", "#" or "[" are skipped; a missing
// file has no values.
std::map<std::string, std::string> ReadIniFile(const std::filesystem::path& path);

// A value of <root>/.sim/system.ini ("key=value" lines), re-read on change.
std::optional<std::string> SystemIni(const std::string& key);
int64_t SystemIniInt(const std::string& key, int64_t fallback);

}  // namespace hu
