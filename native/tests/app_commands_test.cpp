/*
 * Checks the joined command table against what the page expects. The tests check that every area's
 * rows appear once and that names are unique. They also compare each row's mode and argument list
 * with `kCommands` in both directions. Finally they feed each row badly typed arguments and match
 * the exact refusal message. Every check goes through `command_table()`, and the last test needs
 * the `ThrowawayHome` fixture only for its `app`.
 */
#include "app/commands.h"
#include "drive/commands.h"
#include "export/commands.h"
#include "shell/commands.h"
#include "storage/commands.h"
#include "storage_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string_view>
#include <vector>

using namespace quorvel;

namespace {

// One expected row, written in the same terms as `CommandSpec` so that the two can be compared
// field by field.
struct ExpectedCommand {
    std::string_view name;
    CommandMode mode;
    std::vector<CommandArgument> arguments;
};

constexpr auto kSync = CommandMode::Sync;
constexpr auto kAsync = CommandMode::Async;
constexpr auto kString = ArgumentType::String;
constexpr auto kOptionalString = ArgumentType::OptionalString;
constexpr auto kBoolean = ArgumentType::Boolean;

// The commands the page may call, as it calls them: each name, whether the
// body runs on the main thread or on a runtime worker, and the arguments in
// the order they are read.
const std::vector<ExpectedCommand> kCommands {
    {"save_book", kSync, {{"bookId", kString}, {"book", kString}, {"passphrase", kOptionalString}}},
    // Decrypting a whole library would hold the window, which draws the
    // loading overlay meanwhile: the load runs on a worker.
    {"load_books", kAsync, {{"passphrase", kOptionalString}}},
    {"delete_book", kSync, {{"bookId", kString}}},
    {"load_legacy_book", kSync, {{"passphrase", kOptionalString}}},
    {"delete_legacy_book", kSync, {}},
    {"storage_configured", kSync, {}},
    {"storage_folder", kSync, {}},
    {"storage_sync_mode", kSync, {}},
    {"configure_storage", kSync, {{"folder", kString}, {"sync", kBoolean}}},
    {"choose_backup_folder", kSync, {}},
    {"close_after_save", kSync, {}},
    {"google_drive_connected", kSync, {}},
    {"google_drive_account_email", kSync, {}},
    {"disconnect_google_drive", kSync, {}},
    {"sign_in_google_drive", kSync, {}},
    {"google_drive_excluded_books", kSync, {}},
    {"google_drive_auto_sync_enabled", kSync, {}},
    {"set_google_drive_auto_sync", kSync, {{"enabled", kBoolean}}},
    {"save_compiled_export", kAsync, {{"title", kString}, {"extension", kString}, {"contentBase64", kString}}},
    {"sync_google_drive", kAsync, {}},
    {"sync_google_drive_book", kAsync, {{"bookId", kString}}},
    {"resolve_google_drive_conflict", kAsync, {{"bookId", kString}, {"keep", kString}}},
    {"remove_google_drive_book", kAsync, {{"bookId", kString}}},
    {"add_google_drive_book", kAsync, {{"bookId", kString}}},
};

// Flattens arguments into text, so that a mismatch prints both lists side by side. For example,
// `{{"bookId", String}}` gives "bookId: string; ".
std::string describe(const std::vector<CommandArgument>& arguments)
{
    // Indexed by the enum's integer value, so the order must follow `ArgumentType`: String,
    // OptionalString, Boolean.
    static constexpr const char* kTypes[] = {"string", "optional string", "bool"};
    std::string text;
    for (const auto& argument : arguments)
        text += std::string(argument.key) + ": " + kTypes[static_cast<int>(argument.type)] + "; ";
    return text;
}

std::string_view mode_name(CommandMode mode)
{
    // Compared as text, so that a failure prints a readable mode rather than an enum's number.
    return mode == CommandMode::Sync ? "sync" : "async";
}

const CommandSpec* find_row(std::string_view name)
{
    // A linear search by name. It gives null when no row matches, and the caller reports that as a
    // failure instead of dereferencing the result.
    const auto table = command_table();
    const auto row = std::find_if(table.begin(), table.end(), [&](const CommandSpec& spec) { return spec.name == name; });
    return row == table.end() ? nullptr : &*row;
}

} // namespace

TEST(CommandTable, JoinsEveryAreaOnceWithUniqueNames)
{
    const auto table = command_table();
    std::set<std::string_view> names;
    for (const auto& row : table) {
        // `insert(...).second` is false when the name is already in the set, which is how a
        // duplicate row is caught.
        EXPECT_TRUE(names.insert(row.name).second) << "two rows named " << row.name;
        EXPECT_NE(row.run, nullptr) << row.name;
    }
    std::size_t expected = 0;
    // Every area row must appear in the table, and the table's size must equal the sum of the area
    // sizes. Together with the unique names, this means the table holds each area's rows once and
    // nothing else.
    for (const auto area : { storage_commands(), drive_commands(), export_commands(), shell_commands() }) {
        expected += area.size();
        for (const auto& row : area)
            EXPECT_TRUE(names.contains(row.name)) << row.name;
    }
    EXPECT_EQ(table.size(), expected);
    EXPECT_TRUE(names.contains("save_book"));
    EXPECT_TRUE(names.contains("close_after_save"));
}

// A command added, dropped, renamed, moved between the main thread and a
// worker, or given other arguments shows here.
TEST(CommandTable, HoldsEveryCommandWithItsModeAndArguments)
{
    // The first loop finds missing rows and wrong modes or arguments; the second finds rows that
    // `kCommands` lacks. The size check then rules out a duplicate name hiding behind the name
    // lookups.
    for (const auto& expected : kCommands) {
        const CommandSpec* row = find_row(expected.name);
        if (!row) {
            ADD_FAILURE() << "no row for " << expected.name;
            continue;
        }
        EXPECT_EQ(mode_name(row->mode), mode_name(expected.mode)) << expected.name;
        const std::vector<CommandArgument> arguments(row->arguments.begin(), row->arguments.end());
        EXPECT_EQ(describe(arguments), describe(expected.arguments)) << expected.name;
    }
    for (const auto& row : command_table()) {
        const bool known = std::any_of(kCommands.begin(), kCommands.end(),
            [&](const ExpectedCommand& expected) { return expected.name == row.name; });
        EXPECT_TRUE(known) << "a row no page calls: " << row.name;
    }
    EXPECT_EQ(command_table().size(), kCommands.size());
}

// Rows are run with this fixture's `app`, so that any side effect stays inside its home directory.
class CommandRows : public quorvel::testing::ThrowawayHome {
};

// Each row reads exactly the arguments it declares, in their order: with the
// arguments before one well typed and that one and those after it of the
// wrong type, the row refuses that one. No body runs.
TEST_F(CommandRows, ReadEveryDeclaredArgumentInOrder)
{
    static constexpr const char* kExpected[] = {"a string", "a string or null", "a boolean"};
    for (const auto& row : command_table()) {
        // Rows without arguments skip this loop entirely. For a row with arguments, each position
        // is refused in turn.
        for (std::size_t refused = 0; refused < row.arguments.size(); ++refused) {
            Json object = Json::object();
            for (std::size_t index = 0; index < row.arguments.size(); ++index) {
                const auto& argument = row.arguments[index];
                const std::string key(argument.key);
                // Positions before `refused` get a value of the right type: `true` for a boolean,
                // and "x" for either string kind, which also suits an optional string. The refused
                // position and every one after it get the integer 5. If the row reads in its
                // declared order, it stops at `refused`. For example, with `save_book` and
                // `refused` = 1 the object is bookId "x", book 5, passphrase 5, and the error must
                // name `book`.
                if (index >= refused)
                    object[key] = 5;
                else if (argument.type == ArgumentType::Boolean)
                    object[key] = true;
                else
                    object[key] = "x";
            }
            const auto& argument = row.arguments[refused];
            // ASSERT stops the test at the first row that accepts the arguments, since its body
            // would then have run.
            const auto answer = row.run(CommandArgs(row, object), CommandContext {app, {}});
            ASSERT_FALSE(answer) << row.name << " ran with " << object.dump();
            // `kExpected` is indexed by the enum value, like `kTypes` in `describe`. The whole
            // message is compared, including the command name and the argument key.
            EXPECT_EQ(answer.error(), "Command `" + std::string(row.name) + "`: invalid argument `" + std::string(argument.key)
                    + "`: invalid type: integer `5`, expected " + kExpected[static_cast<int>(argument.type)]);
        }
    }
}
