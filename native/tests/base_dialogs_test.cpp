// The folder chooser: a stand-in portal on a private session bus, and the
// command-line fallback with stand-in dialog programs when there is no bus.
#include <gtest/gtest.h>

#include <gio/gio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "base/dialogs.h"
#include "base/handles.h"
#include "storage/library.h"
#include "dialog_support.h"
#include "storage_support.h"

namespace quorvel {
namespace {

// Lets a test write a shell script in place of a dialog program and read back the arguments it was
// started with.
class FallbackDialog : public testing::StandInDialogs {
protected:
    // A dialog program that records its arguments, then runs `body`.
    void stand_in(const std::string& program, const std::string& body)
    {
        // `echo "$@"` writes the arguments space-separated with a trailing newline, so expected
        // argument strings end in "\n". The script then runs `body`, whose output plays the
        // dialog's answer.
        write_program(program, "#!/bin/sh\necho \"$@\" > '" + arguments_file().string() + "'\n" + body + "\n");
    }
};

TEST_F(FallbackDialog, ZenityChoosesAFolder)
{
    // Both programs exist here, so a result of "/wrong" would show that kdialog was tried before
    // zenity. The trailing newline of zenity's answer must be stripped.
    stand_in("zenity", "printf '/home/me/My Books\\n'");
    stand_in("kdialog", "echo /wrong; exit 0");
    EXPECT_EQ(choose_backup_folder(), std::optional<std::string>("/home/me/My Books"));
    EXPECT_EQ(arguments(), "--file-selection --directory\n");
}

TEST_F(FallbackDialog, CancelGivesNothing)
{
    // A nonzero exit counts as the user cancelling and gives no folder.
    stand_in("zenity", "exit 1");
    EXPECT_EQ(choose_backup_folder(), std::nullopt);
    EXPECT_EQ(arguments(), "--file-selection --directory\n");
}

TEST_F(FallbackDialog, KdialogServesWithoutZenity)
{
    // A byte that is not valid UTF-8 comes back replaced, not dropped and not refused.
    stand_in("kdialog", "printf '/srv/b\\377ck\\n'");
    EXPECT_EQ(choose_backup_folder(), std::optional<std::string>("/srv/b\xEF\xBF\xBD" "ck"));
    EXPECT_EQ(arguments(), "--getexistingdirectory\n");
}

TEST_F(FallbackDialog, NoDialogProgramGivesNothing)
{
    // No script is written, so no dialog program is found, and the result is nothing rather than
    // an error.
    EXPECT_EQ(choose_backup_folder(), std::nullopt);
}

TEST_F(FallbackDialog, SaveDialogProposesAName)
{
    stand_in("zenity", "echo /home/me/Novel.docx");
    const auto chosen = run_file_dialog({FileDialogKind::SaveFile, {}, "Novel.docx", {}});
    EXPECT_EQ(chosen, std::optional<std::filesystem::path>("/home/me/Novel.docx"));
    // A save dialog passes the proposed name and asks the program to confirm overwriting.
    EXPECT_EQ(arguments(), "--file-selection --save --confirm-overwrite --filename=Novel.docx\n");
}

// A stand-in for the desktop portal's file chooser on a private bus: it
// answers OpenFile with a request handle and then the Response signal.
class Portal : public FallbackDialog {
protected:
    void SetUp() override
    {
        FallbackDialog::SetUp();
        // The fixture's bin directory is put first, so its scripts win, while the saved path stays
        // after it so that `dbus-daemon` can still be found.
        setenv("PATH", (std::string((m_root / "bin").c_str()) + ":" + m_saved_path).c_str(), 1);
        if (!GStringPtr(g_find_program_in_path("dbus-daemon")))
            GTEST_SKIP() << "dbus-daemon is not installed";

        // A bus that starts no services of its own, so that no installed
        // portal is activated behind the stand-in.
        const auto config = m_root / "bus.conf";
        // Listens on a socket in the fixture's root and allows every send and name ownership, so
        // this test's own service can claim the portal name.
        testing::spit(config,
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
            "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\"><busconfig><type>session</type>"
            "<listen>unix:dir=" + m_root.string() + "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
            "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/>"
            "</policy></busconfig>");
        const std::string config_argument = "--config-file=" + config.string();
        int output[2];
        ASSERT_EQ(pipe(output), 0);
        m_bus = fork();
        // The child sends its stdout into the pipe, and `--print-address=1` writes the bus address
        // there. `_exit(127)` ends a child whose exec failed without running the parent's exit
        // handlers.
        if (m_bus == 0) {
            dup2(output[1], STDOUT_FILENO);
            close(output[0]);
            execlp("dbus-daemon", "dbus-daemon", config_argument.c_str(), "--nofork", "--print-address=1", nullptr);
            _exit(127);
        }
        close(output[1]);
        char character;
        // Reads only the first line, which holds the address. If the exec failed, the pipe closes
        // with nothing read, and the next assertion fails.
        while (read(output[0], &character, 1) == 1 && character != '\n')
            m_address.push_back(character);
        close(output[0]);
        ASSERT_FALSE(m_address.empty());
        // The code under test connects to the session bus through this variable, so it reaches the
        // private bus.
        setenv("DBUS_SESSION_BUS_ADDRESS", m_address.c_str(), 1);

        m_thread = std::thread([this] { serve(); });
        // `m_ready` is set on the server thread after the name is requested and `m_loop` is
        // published. Once the wait ends, calls will be answered, and TearDown can quit the loop.
        while (!m_ready)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    void TearDown() override
    {
        // `m_loop` is null when SetUp skipped before starting the thread, or when a test has
        // already stopped it. This keeps the thread from being joined twice.
        if (m_loop) {
            g_main_loop_quit(m_loop);
            m_thread.join();
        }
        // `m_bus` is positive only in the parent after a successful fork. The daemon is terminated
        // and then reaped with `waitpid`.
        if (m_bus > 0) {
            kill(m_bus, SIGTERM);
            waitpid(m_bus, nullptr, 0);
        }
        FallbackDialog::TearDown();
    }

    static void on_call(GDBusConnection* connection, const gchar* sender, const gchar*, const gchar*,
        const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data)
    {
        // `data` is the fixture pointer passed when the object was registered in `serve`.
        auto& self = *static_cast<Portal*>(data);
        const gchar* parent = nullptr;
        const gchar* title = nullptr;
        GVariant* options_out = nullptr;
        // The `&s` strings are borrowed from `parameters`. `@a{sv}` returns a new reference, which
        // `options` then owns.
        g_variant_get(parameters, "(&s&s@a{sv})", &parent, &title, &options_out);
        const VariantPtr options(options_out);
        const gchar* token = "";
        g_variant_lookup(options.get(), "handle_token", "&s", &token);
        gboolean directory = FALSE;
        g_variant_lookup(options.get(), "directory", "b", &directory);
        // Records the call so that tests can compare it as one string. Optional keys are added in
        // a fixed order and only when present, in GVariant's printed form.
        self.m_call = std::string(method) + " parent=" + parent + " title=" + title
            + " directory=" + (directory ? "true" : "false");
        for (const char* key : {"current_name", "filters", "current_filter"}) {
            const VariantPtr value(g_variant_lookup_value(options.get(), key, nullptr));
            if (value) {
                const GStringPtr text(g_variant_print(value.get(), FALSE));
                self.m_call += std::string(" ") + key + "=" + text.get();
            }
        }

        // The request path is built from the caller's unique name without its leading ':' and with
        // '.' turned into '_'. For example, sender ":1.42" with token "t" gives
        // ".../request/1_42/t".
        std::string name = sender + 1;
        for (char& character : name)
            character = character == '.' ? '_' : character;
        const std::string handle = "/org/freedesktop/portal/desktop/request/" + name + "/" + token;
        // The handle is returned before the Response signal is emitted, so the caller already
        // holds the request path when the answer arrives.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", handle.c_str()));

        GVariantBuilder results;
        g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
        // A response of 0 carries the chosen URI. Any other value sends empty results, which the
        // tests use as a cancel.
        if (self.m_response == 0) {
            const gchar* uris[] = {self.m_uri.c_str(), nullptr};
            g_variant_builder_add(&results, "{sv}", "uris", g_variant_new_strv(uris, -1));
        }
        g_dbus_connection_emit_signal(connection, sender, handle.c_str(), "org.freedesktop.portal.Request",
            "Response", g_variant_new("(ua{sv})", self.m_response, &results), nullptr);
    }

    void serve()
    {
        // Its own context, pushed as this thread's default, makes the connection's calls dispatch
        // on this thread's loop rather than the test thread's.
        const GMainContextPtr context(g_main_context_new());
        g_main_context_push_thread_default(context.get());
        const GObjectPtr<GDBusConnection> connection(g_dbus_connection_new_for_address_sync(m_address.c_str(),
            static_cast<GDBusConnectionFlags>(
                G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr));
        const Owned<GDBusNodeInfo, g_dbus_node_info_unref> node(g_dbus_node_info_new_for_xml(
            "<node><interface name='org.freedesktop.portal.FileChooser'>"
            "<method name='OpenFile'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
            "<arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
            "<method name='SaveFile'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
            "<arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
            "</interface></node>",
            nullptr));
        // Static because the vtable must outlive the registration. Both methods share `on_call`,
        // which tells them apart by name.
        static const GDBusInterfaceVTable vtable {on_call, nullptr, nullptr, {}};
        g_dbus_connection_register_object(connection.get(), "/org/freedesktop/portal/desktop", node->interfaces[0],
            &vtable, this, nullptr, nullptr);
        // Takes the portal's well-known name, so that calls addressed to it reach this connection.
        const VariantPtr owned(g_dbus_connection_call_sync(connection.get(), "org.freedesktop.DBus",
            "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
            -1, nullptr, nullptr));
        const Owned<GMainLoop, g_main_loop_unref> loop(g_main_loop_new(context.get(), FALSE));
        // Published before `m_ready`, so the test thread never sees the ready flag with a null
        // loop.
        m_loop = loop.get();
        m_ready = true;
        g_main_loop_run(loop.get());
        // Closing the connection after the loop ends drops the portal name, which
        // `BusWithoutPortalFallsBack` relies on.
        g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
        g_main_context_pop_thread_default(context.get());
    }

    std::string m_address;
    pid_t m_bus = -1;
    std::thread m_thread;
    std::atomic<bool> m_ready = false;
    GMainLoop* m_loop = nullptr;
    // 0 answers with `m_uri`; any other value answers as a cancel.
    guint32 m_response = 0;
    // Percent-encoded as the portal gives it, so the tests can check that the chooser decodes it,
    // giving "/home/me/Backup Folder".
    std::string m_uri = "file:///home/me/Backup%20Folder";
    std::string m_call;
};

TEST_F(Portal, ChoosesAFolderWithoutAParentWindow)
{
    // A zenity script is present, so getting the portal's folder shows that the portal is tried
    // first.
    stand_in("zenity", "echo /not/the/portal");
    EXPECT_EQ(choose_backup_folder(), std::optional<std::string>("/home/me/Backup Folder"));
    EXPECT_EQ(m_call, "OpenFile parent= title= directory=true");
}

TEST_F(Portal, SaveOffersTheNameAndOneFilter)
{
    stand_in("zenity", "echo /not/the/portal");
    m_uri = "file:///home/me/My%20Novel.md";
    const auto chosen = run_file_dialog({FileDialogKind::SaveFile, {}, "Novel.md", FileFilter {"md", "*.md"}});
    EXPECT_EQ(chosen, std::optional<std::filesystem::path>("/home/me/My Novel.md"));
    EXPECT_EQ(m_call,
        "SaveFile parent= title= directory=false current_name='Novel.md' filters=[('md', [(0, '*.md')])] "
        "current_filter=('md', [(0, '*.md')])");
    // No arguments file means the fallback program was never started.
    EXPECT_FALSE(std::filesystem::exists(m_root / "arguments"));
}

TEST_F(Portal, CancelIsNotHandedToTheFallback)
{
    stand_in("zenity", "echo /not/the/portal");
    m_response = 1;
    // A cancel from the portal ends the choice; it is not handed on to zenity.
    EXPECT_EQ(choose_backup_folder(), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(m_root / "arguments"));
}

TEST_F(Portal, BusWithoutPortalFallsBack)
{
    stand_in("zenity", "echo /from/zenity");
    // Drop the portal's name: the call then finds no one to answer it.
    g_main_loop_quit(m_loop);
    m_thread.join();
    m_loop = nullptr;
    EXPECT_EQ(choose_backup_folder(), std::optional<std::string>("/from/zenity"));
}

} // namespace
} // namespace quorvel
