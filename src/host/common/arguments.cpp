// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/common/arguments.h"

namespace host {

namespace {

// Splits a command line into plain arguments and options, matching the options against the
// caller's table and against help and version, which are recognised without a row there. Next
// tells the two apart and hands options to TakeOption, which finds the name and its value. Both
// move next_ forward only, and the first "--" read as an argument sets optionsEnded_, after which
// everything is plain. Callers test AtEnd before each Next, since reading past the end is an
// error.
constexpr ArgumentOption HelpOption = {"--help", "-h", false};
constexpr ArgumentOption VersionOption = {"--version", "-V", false};

bool Names(const ArgumentOption& option, const std::string& name, bool isLong) {
  // An option may lack one of its names; a null one matches nothing.
  const char* own = isLong ? option.name : option.shortName;
  return own != nullptr && name == own;
}

}  // namespace

std::string UnknownOptionError(const std::string& name) { return "unknown option \"" + name + "\" (see --help)"; }

ArgumentReader::ArgumentReader(const std::vector<std::string>& args, std::span<const ArgumentOption> options)
    : args_(args), options_(options) {}

bool ArgumentReader::AtEnd() const {
  // A "--" with nothing behind it ends the options and the arguments.
  return next_ >= args_.size() || (!optionsEnded_ && next_ + 1 == args_.size() && args_[next_] == "--");
}

bool ArgumentReader::Next(Argument& argument, std::string& error) {
  argument = Argument();
  if (AtEnd()) {
    error = "an argument was read past the last";
    return false;
  }
  // AtEnd has ruled out a final "--", so an argument is sure to follow this one.
  if (!optionsEnded_ && args_[next_] == "--") {
    optionsEnded_ = true;
    ++next_;
  }
  const std::string& arg = args_[next_++];
  // An empty argument and a lone "-" are plain too, so TakeOption can count on two characters.
  if (optionsEnded_ || arg.size() < 2 || arg[0] != '-') {
    argument.value = arg;
    return true;
  }
  return TakeOption(arg, argument, error);
}

bool ArgumentReader::TakeOption(const std::string& arg, Argument& argument, std::string& error) {
  const bool isLong = arg[1] == '-';
  // Only a long option takes its value after '='.
  const size_t equals = isLong ? arg.find('=') : std::string::npos;
  const bool attached = equals != std::string::npos;
  // The first '=' splits: "--log=a=b" is --log with the value "a=b". A short option is matched
  // whole, so "-Cdir" is an unknown name.
  argument.name = attached ? arg.substr(0, equals) : arg;
  const ArgumentOption* found = nullptr;
  if (Names(HelpOption, argument.name, isLong)) {
    argument.kind = ArgumentKindHelp;
    found = &HelpOption;
  } else if (Names(VersionOption, argument.name, isLong)) {
    argument.kind = ArgumentKindVersion;
    found = &VersionOption;
  } else {
    for (size_t i = 0; i < options_.size() && found == nullptr; ++i) {
      if (!Names(options_[i], argument.name, isLong)) continue;
      argument.kind = ArgumentKindOption;
      // The caller's key to the match: the row's index in its own table.
      argument.option = i;
      found = &options_[i];
    }
  }
  if (found == nullptr) {
    error = UnknownOptionError(argument.name);
    return false;
  }
  if (!found->takesValue) {
    if (!attached) return true;
    error = argument.name + " takes no value, not \"" + arg.substr(equals + 1) + "\"";
    return false;
  }
  if (attached) {
    // "--log=" gives an empty value, not a missing one; refusing it is left to the caller.
    argument.value = arg.substr(equals + 1);
    return true;
  }
  // The next argument is the value whatever it looks like, "--" too.
  if (next_ >= args_.size()) {
    error = argument.name + " needs a value";
    return false;
  }
  argument.value = args_[next_++];
  return true;
}

}  // namespace host
