#pragma once

#include <string>

// A fresh, empty directory under the system's temporary folder, removed with everything
// in it when the object ends.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_path; }
    // Path() + "/" + relative.
    std::string operator/(const std::string& relative) const { return m_path + "/" + relative; }
    // Writes a file (creating its parent directories) with the given bytes.
    void WriteFile(const std::string& relative, const std::string& bytes = std::string()) const;

private:
    std::string m_path;
};

// The whole content of a file; empty when it cannot be read.
std::string ReadFileText(const std::string& path);
