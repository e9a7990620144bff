// qtb's bash completion and manual pages held to the command line's own
// definitions (cli/, the CLI11 subcommands): every command, every option with
// its short form and the words a format takes, in the completion's block of
// definitions exactly as they are defined, and in both manual pages under
// their commands.
#include "Cli.h"
#include "TempDir.h"

#include <CLI/CLI.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace morvane;

namespace {

std::string read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string joined(const std::vector<std::string>& words)
{
    std::string out;
    for (const std::string& w : words)
        out += (out.empty() ? "" : " ") + w;
    return out;
}

// Every name of an option: "-f", "--format".
std::vector<std::string> namesOf(const CLI::Option& o)
{
    std::vector<std::string> names;
    for (const std::string& s : o.get_snames())
        names.push_back("-" + s);
    for (const std::string& l : o.get_lnames())
        names.push_back("--" + l);
    return names;
}

// The block of the completion that the definitions make.
std::string completionBlock(const cli::Definitions& d)
{
    std::vector<std::string> commands;
    std::string options, values;
    for (const auto& c : d.commands()) {
        commands.push_back(c->name);
        std::vector<std::string> all;
        for (const CLI::Option* o : c->app->get_options()) {
            if (o->get_positional())
                continue;
            const std::vector<std::string> names = namesOf(*o);
            all.insert(all.end(), names.begin(), names.end());
            if (o->get_expected_max() == 0)
                continue;
            const std::vector<std::string>* choices = d.choicesOf(o);
            for (const std::string& name : names)
                values += "    [" + c->name + ":" + name + "]=\"" + (choices ? joined(*choices) : "") + "\"\n";
        }
        options += "    [" + c->name + "]=\"" + joined(all) + "\"\n";
    }
    return "_qtb_commands=\"" + joined(commands) + "\"\ndeclare -gA _qtb_options=(\n" + options +
           ")\ndeclare -gA _qtb_values=(\n" + values + ")\n";
}

// The text of `file` between the lines `begin` and `end`.
std::string between(const std::string& file, const std::string& begin, const std::string& end)
{
    const std::size_t from = file.find(begin + "\n");
    const std::size_t to = file.find(end + "\n");
    if (from == std::string::npos || to == std::string::npos || to < from)
        return {};
    return file.substr(from + begin.size() + 1, to - from - begin.size() - 1);
}

} // namespace

TEST(QtbDefinitions, TheCompletionOffersWhatTheCommandLineDefines)
{
    const cli::Definitions d;
    const std::string expected = completionBlock(d);
    const std::string script = read(std::string(MORVANE_SOURCE_DIR) + "/cli/qtb.bash-completion");
    EXPECT_EQ(between(script, "# BEGIN DEFINITIONS", "# END DEFINITIONS"), expected)
        << "cli/qtb.bash-completion should hold, between its BEGIN and END DEFINITIONS lines:\n" << expected;
    // What the block must say, whatever else changes: the formats each
    // command takes (the export takes no tsv), and the deleted records.
    EXPECT_NE(expected.find("[export:--format]=\"csv xlsx sqlite pgsql\""), std::string::npos);
    EXPECT_NE(expected.find("[list:--format]=\"tsv csv json\""), std::string::npos);
    EXPECT_NE(expected.find("[info:-f]=\"text json\""), std::string::npos);
    for (const char* c : {"list", "export"})
        EXPECT_NE(d.command(c)->app->get_option_no_throw("--deleted"), nullptr) << c;
}

// Each page names every command as the head of its own paragraph (".BI" or
// ".B" and the name) and, in that paragraph, each of its options by its long
// name and its short one; the synopsis names the help and the version.
TEST(QtbDefinitions, BothManualPagesDescribeEveryCommandAndOption)
{
    const cli::Definitions d;
    for (const char* page : {"qtb.1", "qtb.en.1"}) {
        SCOPED_TRACE(page);
        const std::string text = read(std::string(MORVANE_SOURCE_DIR) + "/cli/" + page);
        ASSERT_FALSE(text.empty());
        for (const char* flag : {"\\-h", "\\-\\-help", "\\-V", "\\-\\-version"})
            EXPECT_NE(text.find(flag), std::string::npos) << flag;
        for (const auto& c : d.commands()) {
            std::size_t at = text.find("\n.BI \"" + c->name + " ");
            if (at == std::string::npos)
                at = text.find("\n.B " + c->name + "\n");
            ASSERT_NE(at, std::string::npos) << c->name;
            const std::size_t next = text.find("\n.TP", at + 1);
            const std::string paragraph = text.substr(at, next == std::string::npos ? std::string::npos : next - at);
            for (const CLI::Option* o : c->app->get_options()) {
                if (o->get_positional() || o->get_name() == "--help")
                    continue;
                for (std::string name : namesOf(*o)) {
                    std::string roff;
                    for (char ch : name)
                        roff += ch == '-' ? std::string("\\-") : std::string(1, ch);
                    // "\\-d" inside "\\-\\-deleted" is no mention of "-d".
                    bool named = false;
                    for (std::size_t at = paragraph.find(roff); at != std::string::npos && !named;
                         at = paragraph.find(roff, at + 1))
                        named = paragraph[at - 1] != '-';
                    EXPECT_TRUE(named) << c->name << " " << name;
                }
            }
        }
    }
}
