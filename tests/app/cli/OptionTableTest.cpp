// The option table against what is written from it and beside it: the help,
// the exclusions the parser checks, and the manual page, the bash completion
// and the README, which are written by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "app/cli/Arguments.h"
#include "app/cli/CommandLine.h"

namespace draxl {
namespace {

std::string SourceFile(const std::string& path)
{
    std::ifstream file(std::string(DRAXL_SOURCE_DIR) + "/" + path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// What a person types: every name and alias of the table.
std::multiset<std::string> TableNames()
{
    std::multiset<std::string> names;
    for (const OptionSpec& spec : CommandLineOptions()) {
        names.emplace(spec.name);
        if (!spec.alias.empty()) names.emplace(spec.alias);
    }
    return names;
}

// "-j, --jobs" with ", " between the alias and the name.
std::string Spelled(const OptionSpec& spec, const std::string& between)
{
    const std::string name(spec.name);
    return spec.alias.empty() ? name : std::string(spec.alias) + between + name;
}

std::set<std::string> OptionsIn(const std::string& text)
{
    static const std::regex option(R"((?:^|[\s"'|(])(--?[a-zA-Z][-a-z]*))");
    std::set<std::string> found;
    for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it)
        found.insert((*it)[1]);
    return found;
}

std::string HelpText()
{
    std::vector<std::string> arguments = {"draxl", "--help"};
    std::vector<char*> argv = {arguments[0].data(), arguments[1].data()};
    std::ostringstream out, err;
    EXPECT_EQ(RunCommandLine(2, argv.data(), out, err), 0);
    return out.str();
}

TEST(OptionTable, NamesEachOptionOnce)
{
    const std::multiset<std::string> names = TableNames();
    for (const std::string& name : names) EXPECT_EQ(names.count(name), 1u) << name;
}

// Each entry starts a line, its text in one column (on the next line after a
// name too long for it), and the help fits a terminal of 80 columns.
TEST(OptionTable, TheHelpListsEveryOptionInItsColumn)
{
    const std::string help = HelpText();
    for (const OptionSpec& spec : CommandLineOptions()) {
        const std::string start = "\n  " + Spelled(spec, ", ");
        const size_t at = help.find(start);
        ASSERT_NE(at, std::string::npos) << spec.name;
        const std::string firstLine(spec.help.substr(0, spec.help.find('\n')));
        const size_t text = help.find(firstLine, at + 1);
        ASSERT_NE(text, std::string::npos) << spec.name;
        EXPECT_EQ(text - (help.rfind('\n', text) + 1), 20u) << spec.name;
        EXPECT_LE(std::count(help.begin() + long(at) + 1, help.begin() + long(text), '\n'), 1)
            << spec.name;
    }
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;
}

// The manual page's OPTIONS section has an entry for each option and none
// for an option the program does not know.
TEST(OptionTable, TheManualPageDescribesEveryOption)
{
    const std::string page = SourceFile("app/resources/draxl.1");
    const size_t section = page.find("\n.SH OPTIONS\n");
    ASSERT_NE(section, std::string::npos);
    const std::string options = page.substr(section, page.find("\n.SH ", section + 1) - section);
    std::string entries;
    for (size_t at = options.find(".TP\n"); at != std::string::npos;
         at = options.find(".TP\n", at + 1)) {
        const size_t line = at + 4;
        entries += options.substr(line, options.find('\n', line) - line) + "\n";
    }
    entries = std::regex_replace(entries, std::regex(R"(\\-)"), "-");
    const std::multiset<std::string> table = TableNames();
    EXPECT_EQ(OptionsIn(entries), std::set<std::string>(table.begin(), table.end())) << entries;
}

// The completion offers each option once, and no file name after one that
// takes a value.
TEST(OptionTable, TheCompletionOffersEveryOption)
{
    const std::string completion = SourceFile("app/resources/draxl.bash-completion");
    const size_t list = completion.find("compgen -W '", completion.find("[[ $cur == -* ]]"));
    ASSERT_NE(list, std::string::npos);
    const size_t start = list + std::string("compgen -W '").size();
    std::istringstream words(completion.substr(start, completion.find('\'', start) - start));
    std::multiset<std::string> offered;
    for (std::string word; words >> word;) offered.insert(word);
    EXPECT_EQ(offered, TableNames());

    const size_t cases = completion.find("case $prev in");
    const std::string patterns = completion.substr(cases, completion.find("esac", cases) - cases);
    std::set<std::string> valueFollows;
    static const std::regex pattern(R"(\n\s*([-a-z |]+)\))");
    for (std::sregex_iterator it(patterns.begin(), patterns.end(), pattern), end; it != end; ++it)
        for (const std::string& name : OptionsIn(" " + (*it)[1].str())) valueFollows.insert(name);
    for (const OptionSpec& spec : CommandLineOptions()) {
        if (spec.takes != Takes::Value) continue;
        EXPECT_TRUE(valueFollows.contains(std::string(spec.name))) << spec.name;
        if (!spec.alias.empty()) {
            EXPECT_TRUE(valueFollows.contains(std::string(spec.alias))) << spec.alias;
        }
    }
}

TEST(OptionTable, TheReadmeListsEveryOption)
{
    const std::string readme = SourceFile("README.md");
    for (const OptionSpec& spec : CommandLineOptions()) {
        const std::string row = "| `" + Spelled(spec, "`, `");
        EXPECT_NE(readme.find(row), std::string::npos) << row;
    }
}

// A valid command line with extra arguments before its files.
BatchRequest Parse(const std::vector<std::string>& options)
{
    std::vector<std::string> arguments = {"draxl", "--threshold", "1"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.insert(arguments.end(), {"in.png", "out.png"});
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    return ParseArguments(int(argv.size()), argv.data());
}

// An option with a value of its own kind, as it would be given.
std::vector<std::string> Given(std::string_view name)
{
    const OptionSpec& spec = *std::find_if(CommandLineOptions().begin(), CommandLineOptions().end(),
                                           [&](const OptionSpec& s) { return s.name == name; });
    if (spec.takes != Takes::Value) return {std::string(name)};
    if (spec.valueName == "RRGGBB") return {std::string(name), "102030"};
    if (spec.valueName == "DIR") return {std::string(name), "."};
    return {std::string(name), "2"};
}

std::vector<std::string> Joined(std::vector<std::string> first,
                                const std::vector<std::string>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Every pair the table declares exclusive is refused, in either order, and an
// option without the one it needs; each alone is taken.
TEST(OptionTable, TheParserRefusesWhatTheTableExcludes)
{
    for (const OptionSpec& spec : CommandLineOptions()) {
        const std::vector<std::string> option = Given(spec.name);
        for (const std::string_view excluded : spec.excludes) {
            const std::vector<std::string> other = Given(excluded);
            EXPECT_THROW(Parse(Joined(option, other)), EUsageError) << spec.name << " " << excluded;
            EXPECT_THROW(Parse(Joined(other, option)), EUsageError) << excluded << " " << spec.name;
            EXPECT_NO_THROW(Parse(option)) << spec.name;
        }
        if (!spec.needs.empty()) {
            EXPECT_THROW(Parse(option), EUsageError) << spec.name;
            EXPECT_NO_THROW(Parse(Joined(option, Given(spec.needs)))) << spec.name;
        }
    }
}

}  // namespace
}  // namespace draxl
