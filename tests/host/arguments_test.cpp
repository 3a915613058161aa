// SPDX-License-Identifier: GPL-3.0-or-later
// The command-line reader all four programs share: how each argument reads,
// and the usage errors in the one wording they all print.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "host/common/arguments.h"

namespace {

using host::Argument;

// These are positions in Options, and the reader reports an option by that position, so both must
// change together.
constexpr size_t Scale = 0, Mute = 1, Folder = 2;
// Each entry gives the long name, the short name and whether a value is required. A null name
// means the option has no such spelling, which is why --C is unknown although -C exists.
constexpr host::ArgumentOption Options[] = {
    {"--scale", nullptr, true},
    {"--mute", nullptr, false},
    {nullptr, "-C", true},
};

// What one argument read as: its kind, and for an option which one.
struct Read {
  host::ArgumentKind kind;
  // An index into Options, compared only when the kind is an option. The 0 stored for other kinds
  // does not mean Scale.
  size_t option;
  const char* value;
};

constexpr Read Plain(const char* value) { return {host::ArgumentKindPlain, 0, value}; }
// The default empty value is for flags. Values are compared for every kind, so a flag must read
// with an empty one.
constexpr Read Option(size_t option, const char* value = "") { return {host::ArgumentKindOption, option, value}; }
constexpr Read Help = {host::ArgumentKindHelp, 0, ""};
constexpr Read Version = {host::ArgumentKindVersion, 0, ""};

struct ReaderCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<Read> reads;  // in order, before the error if there is one
  // An error does not exclude reads: a case can list the arguments accepted before the one that
  // fails.
  const char* error;        // nullptr: every argument reads
};

// GoogleTest finds this overload by argument lookup and prints the case name in messages; without
// it the parameter would appear as raw bytes.
void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

class ArgumentReaderTable : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(ArgumentReaderTable, ReadsAsDocumented) {
  const ReaderCase& c = GetParam();
  host::ArgumentReader reader(c.args, Options);
  std::vector<Argument> got;
  std::string error;
  bool failed = false;
  // Stops at the first error, and the failing argument is not kept. For x, --loud, y the result is
  // the plain x and the error, and y is never read.
  while (!reader.AtEnd() && !failed) {
    Argument argument;
    failed = !reader.Next(argument, error);
    if (!failed) got.push_back(argument);
  }
  // Checks both directions: an expected error that did not come, and an unexpected one, whose text
  // is then printed.
  ASSERT_EQ(failed, c.error != nullptr) << error;
  if (c.error != nullptr) {
    EXPECT_EQ(error, c.error);
  }
  // Must hold before the loop, which indexes both lists by the same position.
  ASSERT_EQ(got.size(), c.reads.size());
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE("argument " + std::to_string(i));
    EXPECT_EQ(got[i].kind, c.reads[i].kind);
    if (c.reads[i].kind == host::ArgumentKindOption) {
      EXPECT_EQ(got[i].option, c.reads[i].option);
    }
    EXPECT_EQ(got[i].value, c.reads[i].value);
  }
}

// An option that needs a value takes the next argument whatever it looks like, so --mute or --
// after --scale is its value. Once -- stands on its own, everything later is plain, including a
// second --.
const ReaderCase ReaderCases[] = {
    {"nothing", {}, {}, nullptr},
    {"value joined", {"--scale=2"}, {Option(Scale, "2")}, nullptr},
    {"value apart", {"--scale", "2"}, {Option(Scale, "2")}, nullptr},
    {"empty value joined", {"--scale="}, {Option(Scale, "")}, nullptr},
    {"empty value apart", {"--scale", ""}, {Option(Scale, "")}, nullptr},
    {"value joined keeps later equals", {"--scale=a=b"}, {Option(Scale, "a=b")}, nullptr},
    {"value that looks like an option", {"--scale", "--mute"}, {Option(Scale, "--mute")}, nullptr},
    {"value missing at the end", {"--mute", "--scale"}, {Option(Mute)}, "--scale needs a value"},
    {"short option's value apart", {"-C", "show"}, {Option(Folder, "show")}, nullptr},
    {"flag", {"--mute"}, {Option(Mute)}, nullptr},
    {"flag given a value", {"--mute=1"}, {}, "--mute takes no value, not \"1\""},
    {"flag given an empty value", {"--mute="}, {}, "--mute takes no value, not \"\""},
    {"unknown option", {"x", "--loud", "y"}, {Plain("x")}, "unknown option \"--loud\" (see --help)"},
    {"unknown option with a value", {"--loud=3"}, {}, "unknown option \"--loud\" (see --help)"},
    {"unknown short option", {"-q"}, {}, "unknown option \"-q\" (see --help)"},
    {"short option takes no joined value", {"-C=show"}, {}, "unknown option \"-C=show\" (see --help)"},
    {"long name is not the short one", {"--C", "x"}, {}, "unknown option \"--C\" (see --help)"},
    {"help", {"-h", "--help"}, {Help, Help}, nullptr},
    {"version", {"-V", "--version"}, {Version, Version}, nullptr},
    {"help given a value", {"--help=all"}, {}, "--help takes no value, not \"all\""},
    {"plain arguments", {"show", "-", ""}, {Plain("show"), Plain("-"), Plain("")}, nullptr},
    {"options end", {"--mute", "--", "--scale", "-h", "--"},
     {Option(Mute), Plain("--scale"), Plain("-h"), Plain("--")}, nullptr},
    {"options end at the end", {"show", "--"}, {Plain("show")}, nullptr},
    {"options end alone", {"--"}, {}, nullptr},
    {"options end as a value", {"--scale", "--"}, {Option(Scale, "--")}, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Table, ArgumentReaderTable, ::testing::ValuesIn(ReaderCases),
                         [](const ::testing::TestParamInfo<ReaderCase>& info) {
                           // GoogleTest allows only letters, digits and underscores here and needs
                           // unique names. "short option's value apart" becomes
                           // short_option_s_value_apart, so two case names must not differ in
                           // punctuation alone.
                           std::string name;
                           for (const char* p = info.param.name; *p != '\0'; ++p) {
                             // The cast matters because isalnum is undefined for negative values,
                             // which a plain char may hold.
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return name;
                         });

// The name an option was given by, for the program's own messages.
TEST(ArgumentReader, NamesTheOptionAsGiven) {
  // Four strings but three arguments, since -C takes d as its value. The name reported for the
  // first is --scale, without the joined =7.
  const std::vector<std::string> args = {"--scale=7", "-C", "d", "-h"};
  host::ArgumentReader reader(args, Options);
  std::string error;
  for (const char* name : {"--scale", "-C", "-h"}) {
    Argument argument;
    ASSERT_TRUE(reader.Next(argument, error)) << error;
    EXPECT_EQ(argument.name, name);
  }
  EXPECT_TRUE(reader.AtEnd());
  Argument past;
  // At the end Next must report failure instead of reading beyond the list, even when the caller
  // did not ask AtEnd first.
  EXPECT_FALSE(reader.Next(past, error)) << "read past the end";
}

}  // namespace
