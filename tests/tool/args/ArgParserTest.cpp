/*
 * Runs command lines through ArgParser and checks the result code, the exact error text and the
 * stored values, first with the exporter's own option table and then with small tables holding
 * unusual records. A parser is given its table with Register and then parses the arguments; only
 * when these parse without error are defaults filled in for options that were not given. The last
 * tests work below the parser, on the value objects: how they convert between text, integer, float
 * and bool, and how a list answers for elements it does not have.
 */
#include "tool/args/ArgParser.h"

#include "tests/support/KernelFixture.h"
#include "tool/MovieExporter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace
{
struct Outcome
{
    int result = 0;
    std::string err;
};

// Calls the parser as a main function would and captures what it writes to stderr. Warnings from
// Register are not included, because Register runs before the capture starts.
Outcome Parse(ArgParser& parser, const std::vector<std::string>& args)
{
    // The first entry stands for the program name, which the parser does not treat as an argument.
    // The other pointers point into args, often a temporary that is gone once the call ends, so
    // values read later must not depend on them.
    std::vector<const char*> argv{"varareraz"};
    for (const std::string& arg : args)
        argv.push_back(arg.c_str());
    testing::internal::CaptureStderr();
    Outcome outcome;
    outcome.result = parser.Parse(int(argv.size()), argv.data());
    outcome.err = testing::internal::GetCapturedStderr();
    return outcome;
}

std::string Joined(const std::vector<std::string>& args)
{
    std::string text;
    for (const std::string& arg : args)
        text += (text.empty() ? "" : " ") + arg;
    return text;
}

std::string Text(const VString& s) { return s.ToCStr(); }

// An option that is not set and a list that is empty both give an empty result here; HasValue
// tells them apart.
std::vector<std::string> Items(const ArgParser& parser, const char* name)
{
    std::vector<std::string> items;
    if (const ArgValue* value = parser.GetValue(name))
    {
        for (uint32_t i = 0; i < value->ValueCount(); ++i)
            items.push_back(Text(value->GetString(i)));
    }
    return items;
}

class ArgParserTest : public KernelTest
{
};
}

TEST_F(ArgParserTest, ExporterCommandLinesParseAsTheOptionTableSays)
{
    // check runs even when parsing failed, so a row can look at what was stored up to the error.
    // It is null where the message says it all.
    struct Case
    {
        std::vector<std::string> args;
        int result;
        std::string err;
        std::function<void(const ArgParser&)> check;
    };
    const Case cases[] = {
        {{}, ArgParser::kParsed, "",
         [](const ArgParser& p) {
             // Without arguments every default is filled; options without default stay unset.
             EXPECT_EQ(Text(p.GetString("ImagesFormat")), "tga");
             EXPECT_EQ(p.GetInt("PackImageSize"), 1024);
             EXPECT_EQ(Text(p.GetString("FontTextureSize")), "1024x1024");
             // HasValue does not mean that the user gave the option: Quiet has a default, so it is
             // set, to false.
             EXPECT_TRUE(p.HasValue("Quiet"));
             EXPECT_FALSE(p.GetBool("Quiet"));
             EXPECT_FALSE(p.HasValue("FontImagesFormat"));
             EXPECT_FALSE(p.HasValue("GradientSize"));
             EXPECT_FALSE(p.HasValue("LoadPlugin"));
             EXPECT_FALSE(p.HasValue("FileNames"));
             EXPECT_EQ(p.GetCount("LoadPlugin"), 0u);
         }},
        {{"-q"}, ArgParser::kParsed, "",
         [](const ArgParser& p) {
             EXPECT_TRUE(p.GetBool("Quiet"));
             // The short and the long name lead to the same value object, not to two equal ones.
             EXPECT_EQ(p.GetValue("q"), p.GetValue("Quiet"));
         }},
        {{"/abs/movie.swf", "/other.swf", "-q"}, ArgParser::kParsed, "",
         [](const ArgParser& p) {
             // A leading '/' is a path here, never an option.
             EXPECT_EQ(Items(p, "FileNames"), (std::vector<std::string>{"/abs/movie.swf", "/other.swf"}));
             // An option ends the run of file names and is still parsed. A file name after such an
             // option is an error, as the c.swf row below shows.
             EXPECT_TRUE(p.GetBool("q"));
         }},
        {{"-packsize", "12x"}, ArgParser::kParseError,
         "Error: Cannot convert \"12x\" to integer\nError: Cannot parse parameter for \"packsize\" \n",
         [](const ArgParser& p) {
             // Parsing stopped before the defaults were filled.
             EXPECT_FALSE(p.HasValue("ImagesFormat"));
         }},
        {{"-i"}, ArgParser::kParseError, "Error: Option \"i\" must have arguments.\n", nullptr},
        {{"-i", "-q"}, ArgParser::kParsed, "",
         [](const ArgParser& p) {
             // An option with one argument takes the next word whatever it looks like, so "-q"
             // becomes the image format and Quiet keeps its default. A list does stop at a word
             // that starts with '-'.
             EXPECT_EQ(Text(p.GetString("i")), "-q");
             EXPECT_FALSE(p.GetBool("Quiet"));
         }},
        {{"-dll", "plug.dll", "opt1", "opt2", "-c"}, ArgParser::kParsed, "",
         [](const ArgParser& p) {
             // The list takes words until "-c", which is then parsed as an option of its own.
             EXPECT_EQ(Items(p, "LoadPlugin"), (std::vector<std::string>{"plug.dll", "opt1", "opt2"}));
             EXPECT_TRUE(p.GetBool("DoCompress"));
         }},
        {{"-dll", "/usr/lib/plug.so", "/path/option"}, ArgParser::kParsed, "",
         [](const ArgParser& p) {
             EXPECT_EQ(Items(p, "dll"), (std::vector<std::string>{"/usr/lib/plug.so", "/path/option"}));
         }},
        {{"-I", "dds"}, ArgParser::kParseError, "Error: Unknown option : I \n", nullptr},
        {{"-q", "-q", "-i", "dds", "-i", "png"}, ArgParser::kParsed, "",
         [](const ArgParser& p) {
             EXPECT_TRUE(p.GetBool("Quiet"));
             // The last of several uses wins. The next row shows the same for lists: the second
             // -dll replaces the first one's words instead of adding to them.
             EXPECT_EQ(Text(p.GetString("ImagesFormat")), "png");
         }},
        {{"-dll", "a", "-dll", "b"}, ArgParser::kParsed, "",
         [](const ArgParser& p) { EXPECT_EQ(Items(p, "LoadPlugin"), (std::vector<std::string>{"b"})); }},
        {{"-help"}, ArgParser::kParsedHelp, "", nullptr},
        {{"-c", "-zz", "-q"}, ArgParser::kParseError, "Error: Unknown option : zz \n",
         [](const ArgParser& p) {
             // Values stored before the error stay.
             EXPECT_TRUE(p.GetBool("DoCompress"));
             // -q comes after the unknown option and is never reached, and the defaults are not
             // filled either, so Quiet has no value at all, not even false.
             EXPECT_FALSE(p.HasValue("Quiet"));
         }},
        {{"-"}, ArgParser::kParseError, "Error: Unknown option :  \n", nullptr},
        {{"-dll"}, ArgParser::kParseError, "Error: Option \"dll\" must have arguments.\n", nullptr},
        {{"-gsid", "-c"}, ArgParser::kParsed, "",
         [](const ArgParser& p) {
             // A list followed at once by an option is given, and empty.
             EXPECT_TRUE(p.HasValue("SharedGradDirs"));
             EXPECT_EQ(p.GetCount("SharedGradDirs"), 0u);
             EXPECT_TRUE(p.GetBool("c"));
         }},
        {{"a.swf", "b.swf", "-c", "c.swf"}, ArgParser::kParseError, "Error: Unknown positional value \"c.swf\"\n",
         [](const ArgParser& p) { EXPECT_EQ(Items(p, "FileNames"), (std::vector<std::string>{"a.swf", "b.swf"})); }},
        {{"-packsize", " -7", "-fcl", "+40", "-fns", ""}, ArgParser::kParsed, "",
         [](const ArgParser& p) {
             // A leading space or plus sign is accepted and empty text reads as 0. A lone space is
             // an error, though, as the last row shows.
             EXPECT_EQ(p.GetInt("PackImageSize"), -7);
             EXPECT_EQ(p.GetInt("FontNormalizedSize"), 40);
             EXPECT_EQ(p.GetInt("TextureGlyphNominalSize"), 0);
         }},
        {{"-packsize", "99999999999", "-fcl", "-99999999999"}, ArgParser::kParsed, "",
         [](const ArgParser& p) {
             // Numbers outside the 32-bit range are clamped rather than rejected: 99999999999
             // becomes 2147483647.
             EXPECT_EQ(p.GetInt("PackImageSize"), INT32_MAX);
             EXPECT_EQ(p.GetInt("FontNormalizedSize"), INT32_MIN);
         }},
        {{"-fns", "0x10"}, ArgParser::kParseError,
         "Error: Cannot convert \"0x10\" to integer\nError: Cannot parse parameter for \"fns\" \n", nullptr},
        {{"-fns", " "}, ArgParser::kParseError,
         "Error: Cannot convert \" \" to integer\nError: Cannot parse parameter for \"fns\" \n", nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Joined(c.args));
        // A new parser for each row, since stored values stay in the parser and would carry over.
        ArgParser parser;
        parser.Register(g_ExporterOptions);
        Outcome outcome = Parse(parser, c.args);
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_EQ(outcome.err, c.err);
        if (c.check)
            c.check(parser);
    }
}

TEST_F(ArgParserTest, DuplicateOrNamelessDescriptionsAreSkippedWithWarnings)
{
    // A record without names in the middle of the table is skipped with a warning; it does not end
    // the table, as the records after it are still registered. The last record ends it, with flags
    // of 0 as well as null names.
    static const ArgDesc table[] = {
        {"a", "Alpha", kArgSwitch | kArgBool, "", "first"},
        {"b", "Alpha", kArgSwitch | kArgBool, "", "same key"},
        {"a", "Beta", kArgSwitch | kArgBool, "", "same short name"},
        {"", "", kArgSwitch | kArgBool, "", "no name"},
        {nullptr, nullptr, kArgOne | kArgString, "x", "null names"},
        {"Section", "", kArgSection, nullptr, nullptr},
        {"g", "Gamma", kArgOne | kArgString, "dflt", "third"},
        {nullptr, nullptr, 0, nullptr, nullptr},
    };
    ArgParser parser;
    testing::internal::CaptureStderr();
    parser.Register(table);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Warning: Argument description \"Alpha\" already exists. Skipped.\n"
              "Warning: Argument description \"a\" already exists. Skipped.\n"
              "Warning: Argument description does not have a pName nor a long pName. Skipped.\n"
              "Warning: Argument description does not have a pName nor a long pName. Skipped.\n");

    Outcome outcome = Parse(parser, {"-a"});
    EXPECT_EQ(outcome.result, ArgParser::kParsed);
    EXPECT_TRUE(parser.GetBool("Alpha"));
    // A record whose long name is already taken is dropped whole, so its unused short name "b" is
    // not known either. Beta is lost in the same way because of its short name.
    EXPECT_FALSE(parser.HasValue("b"));
    EXPECT_FALSE(parser.HasValue("Beta"));
    // The skipped records take no value slot: the next option still gets its own.
    EXPECT_EQ(Text(parser.GetString("Gamma")), "dflt");

    testing::internal::CaptureStdout();
    parser.PrintUsage();
    // Names are padded to 12 columns before the colon. A section prints its name alone, and
    // skipped records do not appear.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "-a          : first\nSection\n-g          : third\n");
}

TEST_F(ArgParserTest, SwitchOfOtherTypeAndMissingMandatoryOptionAreErrors)
{
    // Three records that Register accepts but that matter while parsing: a switch that is not a
    // bool, a mandatory option without a default, and one whose arity bits match no known kind.
    static const ArgDesc table[] = {
        {"n", "Number", kArgSwitch | kArgInt, "", "number switch"},
        {"m", "Must", kArgOne | kArgString | kArgMandatory, nullptr, "mandatory"},
        {"z", "Odd", 0x08 | kArgString, "kept", "unknown arity"},
        {nullptr, nullptr, 0, nullptr, nullptr},
    };
    {
        ArgParser parser;
        parser.Register(table);
        Outcome outcome = Parse(parser, {"-n"});
        EXPECT_EQ(outcome.result, ArgParser::kParseError);
        EXPECT_EQ(outcome.err, "Error: Option \"n\" must be BoolValue.\n");
    }
    {
        ArgParser parser;
        parser.Register(table);
        // -n fails on purpose after -z, which stops the parser before defaults are filled.
        // HasValue then shows what -z stored by itself; otherwise the default "kept" would hide
        // it.
        Outcome outcome = Parse(parser, {"-z", "-n"});
        EXPECT_EQ(outcome.result, ArgParser::kParseError);
        EXPECT_EQ(outcome.err, "Error: Option \"n\" must be BoolValue.\n");
        // An option of unknown arity is accepted and stores nothing.
        EXPECT_FALSE(parser.HasValue("z"));
    }
    {
        ArgParser parser;
        parser.Register(table);
        // The arguments themselves are fine here; the missing option is noticed only after they
        // have all been read.
        Outcome outcome = Parse(parser, {"-z"});
        EXPECT_EQ(outcome.result, ArgParser::kParseError);
        EXPECT_EQ(outcome.err, "Error: Mandatory option \"m\" or \"Must\" is not found \n");
    }
    {
        ArgParser parser;
        parser.Register(table);
        Outcome outcome = Parse(parser, {"-m", "given"});
        EXPECT_EQ(outcome.result, ArgParser::kParsed);
        EXPECT_EQ(Text(parser.GetString("Must")), "given");
        // The default of an option of unknown arity still fills it.
        EXPECT_EQ(Text(parser.GetString("z")), "kept");
    }
}

TEST_F(ArgParserTest, PositionalDescriptionsTakeArgumentsInTableOrder)
{
    // Positional records have no short name and are filled in table order. Count takes one word
    // and Names takes the rest up to an option, so "3 x y -v" gives Count 3 and Names x, y.
    static const ArgDesc table[] = {
        {"", "Count", kArgOne | kArgInt | kArgPositional, nullptr, "count"},
        {"", "Names", kArgList | kArgString | kArgPositional, nullptr, nullptr},
        {"v", "Verbose", kArgSwitch | kArgBool, "", "verbose"},
        {nullptr, nullptr, 0, nullptr, nullptr},
    };
    {
        ArgParser parser;
        parser.Register(table);
        Outcome outcome = Parse(parser, {"3", "x", "y", "-v"});
        EXPECT_EQ(outcome.result, ArgParser::kParsed);
        EXPECT_EQ(parser.GetInt("Count"), 3);
        EXPECT_EQ(Items(parser, "Names"), (std::vector<std::string>{"x", "y"}));
        EXPECT_TRUE(parser.GetBool("v"));
    }
    {
        ArgParser parser;
        parser.Register(table);
        Outcome outcome = Parse(parser, {"three"});
        EXPECT_EQ(outcome.result, ArgParser::kParseError);
        // With no short name to show, the message uses the long one.
        EXPECT_EQ(outcome.err,
                  "Error: Cannot convert \"three\" to integer\nError: Cannot parse parameter for \"Count\" \n");
    }
    {
        ArgParser parser;
        parser.Register(table);
        testing::internal::CaptureStdout();
        parser.PrintUsage();
        // Positional records are numbered in the usage text instead of named, and a null
        // description prints as nothing.
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "<pos1>      : count\n<pos2>      : \n-v          : verbose\n");
    }
}

TEST_F(ArgParserTest, ValuesConvertFromTextAndBetweenTypes)
{
    // When made is false no value is created, and the as... fields of that row are not looked at.
    struct Case
    {
        uint32_t flags;
        const char* text;
        bool made;
        int32_t asInt;
        float asFloat;
        bool asBool;
        std::string asText;
        std::string err;
    };
    // Text is read as a number as far as it goes: "12abc" gives 12, and "2.5e1" gives 2 as an
    // integer but 25 as a float. An argument declared as int or float must convert completely, or
    // there is an error and no value. Only the exact text "true" makes a bool true. Floats lose
    // their fraction when read as integers, -2.75 giving -2, are clamped when too large, and print
    // with six decimals. An unknown type, 0x100, gives no value and no message.
    const Case cases[] = {
        {kArgString, "12abc", true, 12, 12.0f, true, "12abc", ""},
        {kArgString, "", true, 0, 0.0f, false, "", ""},
        {kArgString, "2.5e1", true, 2, 25.0f, true, "2.5e1", ""},
        {kArgString, "1e999", true, 1, INFINITY, true, "1e999", ""},
        {kArgBool, "true", true, 1, 1.0f, true, "true", ""},
        {kArgBool, "True", true, 0, 0.0f, false, "false", ""},
        {kArgBool, "", true, 0, 0.0f, false, "false", ""},
        {kArgInt, "-42", true, -42, -42.0f, true, "-42", ""},
        {kArgInt, "0", true, 0, 0.0f, false, "0", ""},
        {kArgInt, "4x", false, 0, 0, false, "", "Error: Cannot convert \"4x\" to integer\n"},
        {kArgFloat, "-2.75", true, -2, -2.75f, true, "-2.750000", ""},
        {kArgFloat, "0.1", true, 0, 0.1f, true, "0.100000", ""},
        {kArgFloat, "1e30", true, INT32_MAX, 1e30f, true, "1000000015047466219876688855040.000000", ""},
        {kArgFloat, "1,5", false, 0, 0, false, "", "Error: Cannot convert \"1,5\" to float\n"},
        {0x100, "1", false, 0, 0, false, "", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        testing::internal::CaptureStderr();
        // The caller owns the new value and releases it at the end of the loop body.
        ArgValue* value = CreateArgValue(c.flags, c.text);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
        ASSERT_EQ(value != nullptr, c.made);
        if (!value)
            continue;
        EXPECT_EQ(value->ValueCount(), 1u);
        EXPECT_EQ(value->GetInt(), c.asInt);
        EXPECT_EQ(value->GetFloat(), c.asFloat);
        EXPECT_EQ(value->GetBool(), c.asBool);
        EXPECT_EQ(Text(value->GetString()), c.asText);
        value->Release();
    }
    // Null text gives no value, unlike empty text, which makes an empty string value.
    EXPECT_EQ(CreateArgValue(kArgString, nullptr), nullptr);
}

TEST_F(ArgParserTest, ListElementsPastTheEndReadAsEmpty)
{
    ArgListValue* list = new ArgListValue;
    // The test keeps no pointer to the new element, so the list has to take over its reference;
    // only the list is released at the end.
    ASSERT_TRUE(list->Append(CreateArgValue(kArgInt, "7")));
    ASSERT_TRUE(list->Append(CreateArgValue(kArgInt, "0")));
    // A null element, which is what a failed conversion gives, is refused and leaves the count at
    // 2.
    EXPECT_FALSE(list->Append(nullptr));
    EXPECT_EQ(list->ValueCount(), 2u);
    EXPECT_EQ(list->GetInt(0), 7);
    EXPECT_TRUE(list->GetBool(0));
    EXPECT_FALSE(list->GetBool(1));
    EXPECT_EQ(Text(list->GetString(1)), "0");
    // Index 2 is the first one past the end. Reading there or beyond gives 0, 0.0 or empty text,
    // so callers need no range check for a harmless result.
    EXPECT_EQ(list->GetInt(2), 0);
    EXPECT_EQ(list->GetFloat(5), 0.0f);
    EXPECT_EQ(Text(list->GetString(9)), "");
    list->Release();
}
