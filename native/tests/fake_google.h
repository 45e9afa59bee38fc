// The fake Google for native tests and benchmarks: starts
// tests/fake-google/main.mjs, reads its port, steers it through its control
// path and ends it by its process id.
#pragma once

#include <curl/curl.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/base64.h"
#include "drive/google_services.h"

extern char** environ;

namespace quorvel::testing {

// The client values the fake expects unless told otherwise.
inline constexpr const char* kFakeClientId = "123456789012-0a1b2c3d4e5f6g7h8i9j0k1l2m3n4o5p.apps.googleusercontent.com";
inline constexpr const char* kFakeClientSecret = "GOCSPX-AbCdEfGhIjKlMnOpQrStUvWxYz01";

class FakeGoogle {
public:
    FakeGoogle()
    {
        int pipe_ends[2];
        if (::pipe(pipe_ends) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
        std::string program = "node";
        std::string script = QUORVEL_FAKE_GOOGLE;
        char* argv[] = {program.data(), script.data(), nullptr};
        const int error = posix_spawnp(&m_pid, "node", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipe_ends[1]);
        if (error != 0) {
            ::close(pipe_ends[0]);
            throw std::runtime_error("could not start node");
        }
        FILE* output = ::fdopen(pipe_ends[0], "r");
        char line[64] = {};
        const bool read = std::fgets(line, sizeof line, output) != nullptr;
        std::fclose(output);
        if (!read || std::sscanf(line, "PORT %d", &m_port) != 1) {
            stop();
            throw std::runtime_error("the fake Google did not start");
        }
    }

    FakeGoogle(const FakeGoogle&) = delete;
    FakeGoogle& operator=(const FakeGoogle&) = delete;
    ~FakeGoogle() { stop(); }

    int port() const { return m_port; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }

    GoogleServices services() const
    {
        return {url(), url(), url(), kFakeClientId, kFakeClientSecret, true};
    }

    // POST /_fake/<action> with a JSON body; the fake's JSON answer.
    nlohmann::json control(std::string_view action, const nlohmann::json& body = nlohmann::json::object()) const
    {
        CURL* handle = curl_easy_init();
        const std::string address = url() + "/_fake/" + std::string(action);
        const std::string text = body.dump();
        std::string reply;
        curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
        curl_easy_setopt(handle, CURLOPT_URL, address.c_str());
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, text.c_str());
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* out) {
            static_cast<std::string*>(out)->append(data, size * count);
            return size * count;
        });
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &reply);
        const CURLcode code = curl_easy_perform(handle);
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        curl_slist_free_all(headers);
        curl_easy_cleanup(handle);
        if (code != CURLE_OK || status != 200)
            throw std::runtime_error("fake control " + std::string(action) + " failed: " + reply);
        return nlohmann::json::parse(reply);
    }

    // A valid access token (and its refresh token) as a sign-in leaves them.
    std::string access_token() const { return control("issueTokens")["access_token"]; }

    // The requests so far, each with operation, method, path, rawQuery,
    // headers (name, value, name, value...) and body (decoded).
    nlohmann::json log() const
    {
        nlohmann::json entries = control("log");
        for (auto& entry : entries)
            entry["body"] = *base64_decode(entry["bodyBase64"].get<std::string>());
        return entries;
    }

    // The files in Drive's order, each with id, name and content (decoded).
    nlohmann::json files() const
    {
        nlohmann::json files = control("files");
        for (auto& file : files)
            file["content"] = *base64_decode(file["contentBase64"].get<std::string>());
        return files;
    }

private:
    void stop()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = 0;
        }
    }

    pid_t m_pid = 0;
    int m_port = 0;
};

} // namespace quorvel::testing
