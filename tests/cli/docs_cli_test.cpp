// The manual page and the bash completion follow the program: every long option that
// "tarvic-isp --help" lists (in either language) has an entry in both, and neither names
// an option the program does not have.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "CliProcess.h"

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The "--name" words of a text (the man page writes "\-\-name" and switches fonts with
// "\fB" and the like).
std::set<std::string> longOptions(std::string text)
{
    text = std::regex_replace(text, std::regex("\\\\f[BIRP]"), " ");
    for (std::size_t at; (at = text.find("\\-")) != std::string::npos;)
        text.replace(at, 2, "-");
    std::set<std::string> names;
    const std::regex option("(^|[^-\\w])(--[a-z][a-z0-9-]*[a-z0-9])");
    for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it)
        names.insert((*it)[2]);
    return names;
}

} // namespace

TEST(CliDocs, ManualPageAndCompletionNameEveryOptionOfTheHelp)
{
    const CliResult english = runCli({"--help"});
    const CliResult chinese = runCli({"--help"}, {"LANG=zh_CN.UTF-8"});
    ASSERT_TRUE(english.exited && english.status == 0) << english.err;
    ASSERT_TRUE(chinese.exited && chinese.status == 0) << chinese.err;
    const std::set<std::string> help = longOptions(english.out);
    EXPECT_EQ(longOptions(chinese.out), help) << "the two languages' help lists differ";
    ASSERT_GT(help.size(), 10u) << english.out;

    const std::string page = readFile(TESTS_SOURCE_DIR "/../packaging/tarvic-isp.1");
    const std::string completion = readFile(TESTS_SOURCE_DIR "/../packaging/tarvic-isp.bash");
    ASSERT_FALSE(page.empty());
    ASSERT_FALSE(completion.empty());
    const std::set<std::string> inPage = longOptions(page), inCompletion = longOptions(completion);
    for (const std::string& name : help) {
        EXPECT_TRUE(inPage.count(name)) << name << " is missing from the manual page";
        EXPECT_TRUE(inCompletion.count(name)) << name << " is missing from the bash completion";
    }
    for (const std::string& name : inPage)
        EXPECT_TRUE(help.count(name)) << "the manual page names " << name << ", which the help does not list";
    for (const std::string& name : inCompletion)
        EXPECT_TRUE(help.count(name)) << "the completion offers " << name << ", which the help does not list";

    // The page's exit statuses are the program's.
    for (const char* status : {".B 0\n", ".B 1\n", ".B 2\n"})
        EXPECT_NE(page.find(status), std::string::npos) << status;
}
