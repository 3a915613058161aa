// SPDX-License-Identifier: GPL-3.0-or-later
// The one command-line reader of the four programs: the same rules and the
// same messages everywhere. "--name value" and "--name=value" are one; a
// short option ("-C") takes its value from the next argument; "--" ends the
// options; "-" and "" are plain arguments. -h/--help and -V/--version are
// every program's, so no table lists them.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace host {

// One option a program takes.
struct ArgumentOption {
  const char* name;       // "--scale"
  const char* shortName;  // "-C", or nullptr
  bool takesValue;
};

enum ArgumentKind : uint8_t {
  ArgumentKindPlain,    // not an option, or anything after "--"
  ArgumentKindOption,   // one of the program's options
  ArgumentKindHelp,     // -h, --help
  ArgumentKindVersion,  // -V, --version
};

struct Argument {
  ArgumentKind kind = ArgumentKindPlain;
  size_t option = 0;   // ArgumentKindOption: its place in the program's table
  std::string name;    // the option as given ("-C", "--scale"), for messages
  std::string value;   // the option's value (may be empty), or the plain argument
};

// An option's value as a whole decimal number, all of text: false for
// anything else (empty, a sign, a space, too large for T).
template <typename T>
bool ParseWholeNumber(const std::string& text, T& value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end;
}

// The message for an option the program does not take.
std::string UnknownOptionError(const std::string& name);

class ArgumentReader {
 public:
  // args excludes the program name; both must outlive the reader.
  ArgumentReader(const std::vector<std::string>& args, std::span<const ArgumentOption> options);

  bool AtEnd() const;
  // Takes the next argument. False with error on a usage error: an unknown
  // option, a value missing at the end, a value given to a flag.
  bool Next(Argument& argument, std::string& error);

 private:
  bool TakeOption(const std::string& arg, Argument& argument, std::string& error);

  const std::vector<std::string>& args_;
  std::span<const ArgumentOption> options_;
  size_t next_ = 0;
  bool optionsEnded_ = false;
};

}  // namespace host
