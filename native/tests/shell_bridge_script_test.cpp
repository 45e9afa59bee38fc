#include "shell/bridge_script.h"
#include "shell/builtin_ops.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

using namespace quorvel;

TEST(BridgeScript, FacadeIsWrittenFromTheOperationsTable)
{
    const std::string script = native_bridge_script("0123abcd");
    for (const auto& row : shell_operations()) {
        if (row.facade == Facade::None)
            continue;
        const std::string line = std::string(row.method) + ": () => shell('" + std::string(row.name) + "'),";
        EXPECT_NE(script.find(line), std::string::npos) << line;
    }
    // Every operation the script names, written by hand or not, is a row.
    const std::regex call(R"(shell\('([^']*)'\))");
    int calls = 0;
    for (auto it = std::sregex_iterator(script.begin(), script.end(), call); it != std::sregex_iterator(); ++it, ++calls)
        EXPECT_NE(find_shell_operation((*it)[1].str()), nullptr) << (*it)[1].str();
    EXPECT_GT(calls, 10);
    EXPECT_NE(script.find("messageHandlers." + std::string(kBridgeHandlerName) + ";"), std::string::npos);
    EXPECT_NE(script.find("'0123abcd'"), std::string::npos);
    EXPECT_EQ(script.find('@'), std::string::npos) << "a placeholder was left";
}

TEST(ShellOperations, RefusedRowsHaveNoBodyAndNamesAreUnique)
{
    std::set<std::string_view> names;
    for (const auto& row : shell_operations()) {
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
        if (row.access == Access::Refused)
            EXPECT_EQ(row.run, nullptr) << row.name;
        EXPECT_EQ(row.facade == Facade::None, row.method.empty()) << row.name;
    }
    EXPECT_EQ(find_shell_operation("window.set_size")->access, Access::Refused);
    EXPECT_EQ(find_shell_operation("no.such"), nullptr);
}
