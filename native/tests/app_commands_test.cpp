#include "app/commands.h"
#include "drive/commands.h"
#include "export/commands.h"
#include "shell/commands.h"
#include "storage/commands.h"

#include <gtest/gtest.h>

#include <set>
#include <string_view>

using namespace quorvel;

TEST(CommandTable, JoinsEveryAreaOnceWithUniqueNames)
{
    const auto table = command_table();
    std::set<std::string_view> names;
    for (const auto& row : table) {
        EXPECT_TRUE(names.insert(row.name).second) << "two rows named " << row.name;
        EXPECT_NE(row.run, nullptr) << row.name;
    }
    std::size_t expected = 0;
    for (const auto area : { storage_commands(), drive_commands(), export_commands(), shell_commands() }) {
        expected += area.size();
        for (const auto& row : area)
            EXPECT_TRUE(names.contains(row.name)) << row.name;
    }
    EXPECT_EQ(table.size(), expected);
    EXPECT_TRUE(names.contains("save_book"));
    EXPECT_TRUE(names.contains("close_after_save"));
}
