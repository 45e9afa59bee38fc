/*
 * Checks the JavaScript bridge that native_bridge_script writes for a given key, and the shell
 * operations table it is built from. The script must hold a facade method for each row with a
 * facade, name only operations the table knows, carry the key and handler name, and leave no '@'.
 * Further tests check the table's own rules, the call prefix delivery_call_prefix builds from a
 * message's id and load token, and the per-document load token the script creates.
 */
#include "shell/bridge_script.h"
#include "shell/builtin_ops.h"

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

using namespace quorvel;

TEST(BridgeScript, FacadeIsWrittenFromTheOperationsTable)
{
    const std::string script = native_bridge_script("0123abcd");
    for (const auto& row : shell_operations()) {
        if (row.facade == Facade::None)
            continue;
        // A row with method m and name a.b must appear exactly as m: () => shell('a.b'),.
        const std::string line = std::string(row.method) + ": () => shell('" + std::string(row.name) + "'),";
        EXPECT_NE(script.find(line), std::string::npos) << line;
    }
    // Every operation the script names, written by hand or not, is a row.
    const std::regex call(R"(shell\('([^']*)'\))");
    int calls = 0;
    // Scans every shell('...') call in the script and counts them. Requiring more than ten guards
    // against a pattern that matches nothing and so passes vacuously.
    for (auto it = std::sregex_iterator(script.begin(), script.end(), call); it != std::sregex_iterator(); ++it, ++calls)
        EXPECT_NE(find_shell_operation((*it)[1].str()), nullptr) << (*it)[1].str();
    EXPECT_GT(calls, 10);
    EXPECT_NE(script.find("messageHandlers." + std::string(kBridgeHandlerName) + ";"), std::string::npos);
    EXPECT_NE(script.find("'0123abcd'"), std::string::npos);
    // Any '@' in the output counts as an unfilled placeholder, so the script itself must use none.
    EXPECT_EQ(script.find('@'), std::string::npos) << "a placeholder was left";
}

TEST(ShellOperations, RefusedRowsHaveNoBodyAndNamesAreUnique)
{
    std::set<std::string_view> names;
    for (const auto& row : shell_operations()) {
        // insert reports false for a name already seen, which flags a duplicate row.
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
        if (row.access == Access::Refused)
            EXPECT_EQ(row.run, nullptr) << row.name;
        // A row has a method name exactly when its facade is not None.
        EXPECT_EQ(row.facade == Facade::None, row.method.empty()) << row.name;
    }
    EXPECT_EQ(find_shell_operation("window.set_size")->access, Access::Refused);
    EXPECT_EQ(find_shell_operation("no.such"), nullptr);
}

TEST(BridgeScript, PiecesNameThePageLoadThatAsked)
{
    const std::string token = "0123456789abcdef0123456789abcdef";
    struct Case {
        std::string name;
        Json message;
        std::optional<std::string> prefix;
    };
    // Only a non-negative whole-number id together with a 32-character lower-case hex token yields
    // a prefix. Anything else gives nullopt, including a token that would close the quoted string
    // and inject script.
    const std::vector<Case> cases {
        {"the bridge's own request", {{"id", 7u}, {"load", token}}, "window.__quorvelDeliver('" + token + "',7,["},
        {"no load token", {{"id", 7u}}, std::nullopt},
        {"no id", {{"load", token}}, std::nullopt},
        {"an id that is not a whole number", {{"id", 1.5}, {"load", token}}, std::nullopt},
        {"a negative id", {{"id", -1}, {"load", token}}, std::nullopt},
        {"a token too short", {{"id", 7u}, {"load", token.substr(1)}}, std::nullopt},
        {"upper-case digits", {{"id", 7u}, {"load", "0123456789ABCDEF0123456789abcdef"}}, std::nullopt},
        {"script in the token", {{"id", 7u}, {"load", "');alert(1);('0123456789abcdef01"}}, std::nullopt},
        {"a number for a token", {{"id", 7u}, {"load", 12345}}, std::nullopt},
    };
    for (const Case& entry : cases)
        EXPECT_EQ(delivery_call_prefix(entry.message), entry.prefix) << entry.name;
}

TEST(BridgeScript, EachDocumentMakesItsOwnTokenAndChecksIt)
{
    const std::string script = native_bridge_script("0123abcd");
    // Each document draws 16 random bytes for its load token, ignores deliveries carrying another
    // token, and sends its key and token with each request.
    EXPECT_NE(script.find("crypto.getRandomValues(new Uint8Array(16))"), std::string::npos);
    EXPECT_NE(script.find("if (load !== LOAD) return;"), std::string::npos);
    EXPECT_NE(script.find("{ key: KEY, load: LOAD }"), std::string::npos);
}
