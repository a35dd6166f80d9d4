/*
 * Makes and removes uniquely named scratch directories for tests, and writes and reads whole files
 * as raw bytes.
 */
#include "tests/support/TempDir.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

TempDir::TempDir()
{
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    for (;;)
    {
        std::ostringstream name;
        name << "varareraz-test-" << random() << "-" << counter++;
        fs::path path = fs::temp_directory_path() / name.str();
        std::error_code error;
        // create_directory returns false for a name that already exists, so a directory left by
        // another run is not taken over; the loop draws a new name.
        if (fs::create_directory(path, error))
        {
            m_path = path.string();
            return;
        }
    }
}

TempDir::~TempDir()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code error;
    fs::remove_all(m_path, error);
}

void TempDir::WriteFile(const std::string& relative, const std::string& bytes) const
{
    fs::path path = fs::path(m_path) / relative;
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string ReadFileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
