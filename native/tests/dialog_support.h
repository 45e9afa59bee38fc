// Tests of dialogs that fall back to command-line dialog programs: each test
// gets a folder whose bin/ is the whole PATH, and a session bus address that
// leads nowhere, so no desktop portal answers and the stand-ins run instead.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "storage_support.h"

namespace quorvel::testing {

class StandInDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/quorvel-dialogs-XXXXXX";
        m_root = mkdtemp(pattern);
        std::filesystem::create_directories(m_root / "bin");
        m_saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
        setenv("PATH", (m_root / "bin").c_str(), 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (m_root / "no-bus").string()).c_str(), 1);
    }
    void TearDown() override
    {
        setenv("PATH", m_saved_path.c_str(), 1);
        std::filesystem::remove_all(m_root);
    }

    // A shell script named `program` in bin/.
    void write_program(const std::string& program, const std::string& script)
    {
        const auto path = m_root / "bin" / program;
        spit(path, script);
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }
    // What a stand-in wrote of its arguments.
    std::filesystem::path arguments_file() const { return m_root / "arguments"; }
    std::string arguments() const { return slurp(arguments_file()); }

    std::filesystem::path m_root;
    std::string m_saved_path; // the PATH before the test
};

} // namespace quorvel::testing
