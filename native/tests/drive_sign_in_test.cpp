// The sign-in's callback step with a short deadline: what the browser (or
// anything else that connects) sends, what it gets back, and the code or the
// failure that results.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "drive/sign_in.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;

// Every request in these tests is checked against this value through its state parameter.
constexpr std::string_view kState = "the-state_0123456789abcdefghijklmnopqrstuv";

// This is a listening TCP socket on the loopback address. Binding with port zero lets the system
// choose the port, and getsockname reads it back for the peers. Each test case builds its own
// listener, and the destructor closes it.
struct Listener {
    Listener()
    {
        descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(descriptor, 8), 0);
        socklen_t length = sizeof address;
        ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length);
        // sin_port is in network byte order, hence ntohs.
        port = ntohs(address.sin_port);
    }
    ~Listener() { ::close(descriptor); }

    int descriptor;
    int port;
};

// Opens a blocking client connection to the listener. A failed connect is only reported by
// EXPECT_EQ, and the descriptor is returned anyway.
int connect_to(int port)
{
    const int peer = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    EXPECT_EQ(::connect(peer, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return peer;
}

// Everything the peer receives until the other side closes.
std::string read_all(int peer)
{
    std::string received;
    char buffer[4096];
    for (;;) {
        // read returns zero at end of stream and a negative value on error. Both end the loop, so
        // a reset keeps whatever arrived before it.
        const ssize_t length = ::read(peer, buffer, sizeof buffer);
        if (length <= 0)
            return received;
        received.append(buffer, static_cast<std::size_t>(length));
    }
}

struct Outcome {
    std::string result; // the code, or "error: " and the message
    std::string reply;  // what the peer got back
};

// Runs the callback step while a peer sends `request` (nothing at all when
// none) and then closes its sending side.
Outcome callback_with(std::optional<std::string> request, std::chrono::milliseconds wait = 2000ms)
{
    Listener listener;
    // The step runs on its own thread because it blocks while this thread plays the peer. The
    // lambda holds the listener by reference, so step.get() must finish before the listener is
    // destroyed, and the return statement makes it do so.
    auto step = std::async(std::launch::async, [&] {
        auto code = receive_google_authorization(listener.descriptor, kState, wait);
        return code ? *code : "error: " + code.error();
    });
    std::string reply;
    // With nullopt nobody connects, so the step can only end at its deadline. An empty string
    // connects, sends nothing and then half-closes.
    if (request) {
        const int peer = connect_to(listener.port);
        if (!request->empty())
            EXPECT_EQ(::send(peer, request->data(), request->size(), MSG_NOSIGNAL), static_cast<ssize_t>(request->size()));
        ::shutdown(peer, SHUT_WR);
        reply = read_all(peer);
        ::close(peer);
    }
    return {step.get(), reply};
}

std::string get(std::string_view target)
{
    // A minimal request: the target becomes the path of the request line, followed by two headers.
    return "GET " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: test\r\n\r\n";
}

// The fixed reply goes out for every request whose target parses, even when validation then fails.
// Unparsable requests get no reply at all, so their reply must be empty.
TEST(SignInCallback, CheckedAfterTheFixedReply)
{
    const std::string state = "state=" + std::string(kState);
    struct Case {
        std::string request;
        std::string result;
        bool replied;
    };
    // The cases trace the rules. "4%2F0Ab-c_d+e" is form-decoded to "4/0Ab-c_d e". With repeated
    // state parameters the last one counts. A missing or wrong state fails validation, and an
    // error parameter means cancelled. An empty code is accepted as an empty string. A target with
    // the port 99999 fails URL parsing with the port-range message.
    const std::vector<Case> cases {
        {get("/?" + state + "&code=4%2F0Ab-c_d+e&scope=x"), "4/0Ab-c_d e", true},
        {get("/?state=wrong&" + state + "&code=last-state-wins"), "last-state-wins", true},
        {get("/?" + state + "&state=wrong&code=c"), "error: Google sign-in validation failed", true},
        {get("/?code=c"), "error: Google sign-in validation failed", true},
        {get("/"), "error: Google sign-in validation failed", true},
        {get("/?error=access_denied&" + state), "error: Google sign-in was cancelled or denied", true},
        {get("/?" + state + "&code="), "", true},
        {get("/?" + state + "&code=%FF%41"), "\xEF\xBF\xBD" "A", true},
        {get(":99999/?" + state + "&code=c"), "error: Port number was not a decimal number between 0 and 65535", false},
        {"GET", "error: Invalid Google OAuth callback", false},
        {"\r\n\t GET \u3000", "error: Invalid Google OAuth callback", false},
        {"", "error: Invalid Google OAuth callback", false},
    };
    for (const auto& [request, result, replied] : cases) {
        const auto outcome = callback_with(request);
        // Streaming the request labels each failure with the case that caused it.
        EXPECT_EQ(outcome.result, result) << request;
        EXPECT_EQ(outcome.reply, replied ? std::string(kSignInReply) : std::string()) << request;
    }
    // The reply is pinned byte for byte: status line, content type and a short HTML body.
    EXPECT_EQ(kSignInReply,
        "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n<h1>Quorvel connected</h1><p>You can return to the app.</p>");
}

TEST(SignInCallback, OnlyTheFirstReadCounts)
{
    // The request line arrives in two pieces; the state in the second is never seen.
    Listener listener;
    auto step = std::async(std::launch::async, [&] {
        return receive_google_authorization(listener.descriptor, kState, 2000ms);
    });
    const int peer = connect_to(listener.port);
    // The first piece carries a code but no state and no line end. The pause lets the step's
    // single read return with just these 12 bytes.
    ASSERT_EQ(::send(peer, "GET /?code=c", 12, MSG_NOSIGNAL), 12);
    std::this_thread::sleep_for(200ms);
    const std::string rest = "&state=" + std::string(kState) + " HTTP/1.1\r\n\r\n";
    ::send(peer, rest.data(), rest.size(), MSG_NOSIGNAL);
    // Validation fails for the missing state instead of waiting for the rest of the line.
    EXPECT_EQ(step.get().error(), "Google sign-in validation failed");
    ::close(peer);
}

TEST(SignInCallback, WaitsNoLongerThanTheDeadline)
{
    // One run has no peer, so the deadline falls while waiting for a connection. The other has a
    // silent peer, so it falls while waiting for data. Both must give the timeout error no sooner
    // than 300 ms and well under 1500 ms.
    for (const bool connects : {false, true}) {
        Listener listener;
        const auto start = std::chrono::steady_clock::now();
        auto step = std::async(std::launch::async, [&] {
            return receive_google_authorization(listener.descriptor, kState, 300ms);
        });
        // A peer that connects and then says nothing.
        const int peer = connects ? connect_to(listener.port) : -1;
        const auto result = step.get();
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(result.error(), "Google sign-in timed out");
        EXPECT_GE(waited, 300ms);
        EXPECT_LT(waited, 1500ms);
        if (peer >= 0)
            ::close(peer);
    }
}

TEST(SignInCallback, APeerThatResetsGivesTheSystemsText)
{
    for (const bool sends_first : {false, true}) {
        Listener listener;
        const int peer = connect_to(listener.port);
        if (sends_first) {
            const std::string request = get("/?state=" + std::string(kState) + "&code=c");
            ::send(peer, request.data(), request.size(), MSG_NOSIGNAL);
        }
        // SO_LINGER with a zero timeout makes close send a reset instead of a normal end of
        // stream. The connection already waits in the backlog before the step is even called.
        const linger reset {1, 0};
        ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(peer);
        // Without a reply in between, the write meets the reset; the test
        // binary does not ignore SIGPIPE, so reaching the check proves none came.
        const auto result = receive_google_authorization(listener.descriptor, kState, 2000ms);
        // When the request was sent first, the step may read it whole and reply before it meets
        // the reset; that outcome is allowed.
        if (sends_first && result)
            continue; // the request arrived whole before the reset and the reply went out
        ASSERT_FALSE(result);
        // On Linux, 104 is ECONNRESET and 32 is EPIPE, depending on whether the reset shows up
        // during the read or the write.
        EXPECT_TRUE(result.error().ends_with("(os error 104)") || result.error().ends_with("(os error 32)"))
            << result.error();
    }
}

// PATH without a browser, for the lifetime of the object: a sign-in that gets
// as far as opening one fails there at once.
struct NoBrowser {
    // Member initializers run before the constructor body, so the old PATH is saved before it is
    // replaced. An unset PATH is saved as empty and comes back as an empty PATH.
    std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
    std::filesystem::path empty = std::filesystem::temp_directory_path() / "quorvel-no-browser";
    NoBrowser()
    {
        std::filesystem::create_directories(empty);
        // The directory exists but holds nothing, so no browser program can be found on PATH.
        setenv("PATH", empty.c_str(), 1);
    }
    ~NoBrowser()
    {
        setenv("PATH", saved.c_str(), 1);
        std::filesystem::remove_all(empty);
    }
};

// Every case must fail. A placeholder id or secret against the real endpoints is refused at once.
// A real-looking client, or the test server case whose last field is true, gets as far as opening
// the browser. The 10 s bound shows that neither path waits for a callback.
TEST(SignIn, ABuildWithThePlaceholderClientSaysSoAtOnce)
{
    // The placeholders are the defaults of native/CMakeLists.txt.
    const std::string placeholder_id = "123456789012-0a1b2c3d4e5f6g7h8i9j0k1l2m3n4o5p.apps.googleusercontent.com";
    const std::string placeholder_secret = "GOKRMN-QvRzEgDwOnUsLdEuWcXlWwAbBq60";
    const std::string real_id = "987654321098-zyxwvutsrqponmlkjihgfedcba987654.apps.googleusercontent.com";
    const std::string real_secret = "GOWCAY-AsGlXbJkBlAgNcYwIqGeUiGjKb18";
    const std::string google = "https://accounts.google.com";
    const std::string test_server = "http://127.0.0.1:9";
    const std::string refused = "This build has no Google client configured: set QUORVEL_GOOGLE_CLIENT_ID and "
                                "QUORVEL_GOOGLE_CLIENT_SECRET when building.";
    const std::string went_on = "Could not open the system browser: ";
    struct Case {
        std::string name;
        GoogleServices services;
        std::string message_start;
    };
    const std::vector<Case> cases {
        {"placeholder id and secret", {google, google, google, placeholder_id, placeholder_secret, false}, refused},
        {"placeholder id", {google, google, google, placeholder_id, real_secret, false}, refused},
        {"placeholder secret", {google, google, google, real_id, placeholder_secret, false}, refused},
        {"a client of the deployment", {google, google, google, real_id, real_secret, false}, went_on},
        {"the test server, which takes the placeholders",
            {test_server, test_server, test_server, placeholder_id, placeholder_secret, true}, went_on},
    };
    // A default AppDirs is enough, since no case gets past the browser step.
    const AppDirs app {};
    NoBrowser no_browser;
    for (const Case& entry : cases) {
        const auto started = std::chrono::steady_clock::now();
        const Status result = sign_in_google_drive(entry.services, app);
        // ASSERT_FALSE stops at the first case that unexpectedly succeeds, before result.error()
        // is read.
        ASSERT_FALSE(result) << entry.name;
        EXPECT_TRUE(result.error().starts_with(entry.message_start)) << entry.name << ": " << result.error();
        EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << entry.name;
    }
}

} // namespace
} // namespace quorvel
