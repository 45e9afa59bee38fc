// The device key is read from a real secret store: a private session bus with
// gnome-keyring's Secret Service, filled with secret-tool. How often a load
// asks is counted with a stand-in for the store.
#include <gtest/gtest.h>

#include <gio/gio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/handles.h"
#include "storage/envelope.h"
#include "storage/library.h"
#include "storage/secret_store.h"
#include "storage_support.h"

namespace quorvel {
namespace {

bool on_path(const char* program)
{
    // GStringPtr takes ownership of the string that g_find_program_in_path returns; null means the
    // program is not on PATH.
    return GStringPtr(g_find_program_in_path(program)) != nullptr;
}

// Starts `arguments` with `input` on its standard input; its standard output
// is returned through `output_fd` when asked for.
pid_t start(const std::vector<std::string>& arguments, const std::string& input, int* output_fd = nullptr)
{
    // to_child feeds the child's standard input and from_child carries its standard output.
    int to_child[2];
    int from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        // In the child, the pipe ends become standard input and output, and the parent's ends are
        // closed.
        dup2(to_child[0], STDIN_FILENO);
        dup2(from_child[1], STDOUT_FILENO);
        close(to_child[1]);
        close(from_child[0]);
        std::vector<char*> argv;
        for (const auto& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        // execvp searches PATH; if it returns, _exit(127) ends the child without running the
        // parent's exit handlers, and run reports 127.
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(to_child[0]);
    close(from_child[1]);
    // The whole input is written, and closing the write end then gives the child end of input
    // after it.
    if (!input.empty())
        (void)!write(to_child[1], input.data(), input.size());
    close(to_child[1]);
    // The read end is kept only when asked for; otherwise it is closed.
    if (output_fd)
        *output_fd = from_child[0];
    else
        close(from_child[0]);
    return child;
}

int run(const std::vector<std::string>& arguments, const std::string& input)
{
    int status = 0;
    waitpid(start(arguments, input), &status, 0);
    // The child's exit code, or -1 when it ended by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool name_has_owner(const std::string& address, const char* name)
{
    // A fresh connection to the private bus that authenticates and registers as a client, with no
    // error detail kept.
    GObjectPtr<GDBusConnection> connection(g_dbus_connection_new_for_address_sync(address.c_str(),
        static_cast<GDBusConnectionFlags>(
            G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr));
    if (!connection)
        return false;
    // Asks the bus daemon, with a 2000 ms timeout, whether the name has an owner; a failed call
    // leaves owned FALSE.
    VariantPtr reply(g_dbus_connection_call_sync(connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr));
    gboolean owned = FALSE;
    if (reply)
        g_variant_get(reply.get(), "(b)", &owned);
    // Closed so that repeated polling does not pile up connections.
    g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
    return owned;
}

class SecretStore : public testing::ThrowawayHome {
protected:
    void SetUp() override
    {
        ThrowawayHome::SetUp();
        for (const char* tool : {"dbus-daemon", "gnome-keyring-daemon", "secret-tool"}) {
            if (!on_path(tool))
                GTEST_SKIP() << tool << " is not installed";
        }
        const auto runtime = root / "run";
        std::filesystem::create_directories(runtime);
        // Owner-only permissions, as the XDG rules ask of a runtime directory.
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);

        int address_fd = -1;
        // --print-address=1 writes the bus address to descriptor 1, which is the pipe; it is read
        // byte by byte up to the newline.
        m_bus = start({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, "", &address_fd);
        std::string address;
        char character;
        while (read(address_fd, &character, 1) == 1 && character != '\n')
            address.push_back(character);
        close(address_fd);
        ASSERT_FALSE(address.empty());
        // Replaces ThrowawayHome's dead address so that both the code under test and secret-tool
        // reach this bus.
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

        // The unlock password arrives on standard input.
        m_keyring = start({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}, "test-password");
        // Waits up to 100 polls of 50 ms, 5 s in all, for the keyring to own the Secret Service
        // name.
        for (int attempt = 0; attempt < 100 && !name_has_owner(address, "org.freedesktop.secrets"); ++attempt)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(name_has_owner(address, "org.freedesktop.secrets"));
    }

    void TearDown() override
    {
        // Stops the keyring before the bus it runs on and reaps each child; -1 marks one that
        // never started.
        for (const pid_t child : {m_keyring, m_bus}) {
            if (child > 0) {
                kill(child, SIGTERM);
                waitpid(child, nullptr, 0);
            }
        }
        ThrowawayHome::TearDown();
    }

    // Stores the password from standard input under the service and account attributes. Extra
    // attribute pairs make a separate item that still matches that pair. Returns secret-tool's
    // exit code.
    int store(const std::string& password, const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> arguments {"secret-tool", "store", "--label=Quorvel device key", "service",
            "com.quorvel.desktop", "account", "device-key"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return run(arguments, password);
    }

    pid_t m_bus = -1;
    pid_t m_keyring = -1;
};

// Starts no store: these tests inject the lookup.
class OneLoad : public testing::ThrowawayHome {
};

TEST_F(SecretStore, OpensVersionZeroBooksWithTheDeviceKey)
{
    Key device_key {};
    for (std::size_t index = 0; index < device_key.size(); ++index)
        device_key[index] = static_cast<unsigned char>(index * 7 + 1);
    const std::string book = "{\"book\":{\"id\":\"book-old\",\"title\":\"Old\"}}";
    ASSERT_TRUE(storage_configured(app));
    testing::spit(books_dir() / "book-old.qbk", testing::seal_with(device_key, book, -1));
    testing::spit(books_dir() / "quorvel-book.qbk", testing::seal_with(device_key, "{\"legacy\":1}", 0));

    // No item yet.
    EXPECT_EQ(load_books(app, std::nullopt).error(),
        "No readable books were found. Unavailable legacy backup: book-old.qbk");
    EXPECT_EQ(load_legacy_book(app, std::nullopt).error(), kRetiredDeviceKeyMessage);

    // A password that is not the Base64 of 32 bytes.
    ASSERT_EQ(store(base64_encode(std::string(31, 'k'))), 0);
    EXPECT_EQ(decrypt_book(books_dir() / "book-old.qbk").error(), kRetiredDeviceKeyMessage);

    // The one item, replacing the bad one.
    ASSERT_EQ(store(base64_encode(device_key)), 0);
    const auto key = read_device_key();
    ASSERT_TRUE(key) << key.error();
    EXPECT_EQ(*key, device_key);
    EXPECT_EQ(load_books(app, std::nullopt), std::vector<std::string> {book});
    EXPECT_EQ(load_legacy_book(app, std::nullopt).value(), std::optional<std::string>("{\"legacy\":1}"));

    // Two matching items.
    ASSERT_EQ(store(base64_encode(device_key), {"copy", "2"}), 0);
    EXPECT_FALSE(read_device_key());
    EXPECT_EQ(decrypt_book(books_dir() / "book-old.qbk").error(), kRetiredDeviceKeyMessage);
}

// Ten books of the old key version among new ones, decrypted on several
// threads: one load asks the store once and shares the answer, a refusal
// included (a dismissed unlock prompt is not shown again for the next book).
TEST_F(OneLoad, AsksTheSecretStoreOnceForAllBooksOfTheDeviceKey)
{
    Key device_key {};
    device_key.fill(0x5a);
    ASSERT_TRUE(storage_configured(app));
    std::vector<std::string> expected;
    for (int index = 0; index < 10; ++index) {
        const std::string text = "{\"book\":{\"id\":\"old-" + std::to_string(index) + "\"}}";
        testing::spit(books_dir() / ("old-" + std::to_string(index) + ".qbk"),
            testing::seal_with(device_key, text, index % 2 == 0 ? 0 : -1));
        expected.push_back(text);
    }
    for (int index = 0; index < 6; ++index) {
        const std::string text = "{\"book\":{\"id\":\"new-" + std::to_string(index) + "\"}}";
        testing::spit(books_dir() / ("new-" + std::to_string(index) + ".qbk"), testing::sealed(text));
        expected.push_back(text);
    }
    // Sorted because books decrypted on several threads may come back in any order.
    std::sort(expected.begin(), expected.end());

    // Each answer takes a while, as one behind an unlock prompt does.
    std::atomic<int> lookups = 0;
    // Builds a lookup that counts its calls and waits 50 ms, so unshared lookups from concurrent
    // threads would each be counted; answer is captured by value and lookups by reference.
    const auto store_answering = [&](Result<Key> answer) {
        return [&lookups, answer] {
            ++lookups;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return answer;
        };
    };

    // The fourth argument replaces the secret store lookup.
    auto loaded = load_books(app, std::nullopt, {}, store_answering(device_key));
    ASSERT_TRUE(loaded) << loaded.error();
    std::sort(loaded->begin(), loaded->end());
    EXPECT_EQ(*loaded, expected);
    EXPECT_EQ(lookups, 1);

    lookups = 0;
    loaded = load_books(app, std::nullopt, {}, store_answering(failure("The prompt was dismissed")));
    ASSERT_TRUE(loaded) << loaded.error();
    // The shared refusal fails all 10 old books, and only the 6 new ones load.
    EXPECT_EQ(loaded->size(), 6u);
    EXPECT_EQ(lookups, 1);

    // The answer serves one load only: the next one asks again.
    lookups = 0;
    // Each load makes its own lookup, so two rounds count 2.
    for (int round = 0; round < 2; ++round)
        EXPECT_EQ(load_books(app, std::nullopt, {}, store_answering(device_key))->size(), 16u);
    EXPECT_EQ(lookups, 2);
}

} // namespace
} // namespace quorvel
