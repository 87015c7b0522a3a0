#pragma once
// A fresh folder per test, with small helpers to put files in it and read them back.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

// TMPDIR pointed elsewhere while it lives, then put back as it was, unset if it was unset, also
// when the test fails half-way: the next test must find the same environment.
class ScopedTmpdir {
public:
    explicit ScopedTmpdir(const std::string& folder)
    {
        if (const char* old = std::getenv("TMPDIR"))
            saved_ = old;
        set(folder);
    }
    ~ScopedTmpdir()
    {
        if (saved_)
            ::setenv("TMPDIR", saved_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    ScopedTmpdir(const ScopedTmpdir&) = delete;
    ScopedTmpdir& operator=(const ScopedTmpdir&) = delete;

    void set(const std::string& folder) { ::setenv("TMPDIR", folder.c_str(), 1); }

private:
    std::optional<std::string> saved_;
};

class TempDir : public testing::Test {
protected:
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("szf-test-" + std::to_string(::getpid()));
    void SetUp() override
    {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string path(const std::string& name) const { return (dir / name).string(); }
    std::string write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(path(name), std::ios::binary) << bytes;
        return path(name);
    }
    static std::string read(const std::string& p)
    {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};
