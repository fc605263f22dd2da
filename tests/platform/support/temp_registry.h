// Points TARN_REGISTRY and TARN_SYSTEM_REGISTRY at registry files in a fresh temporary
// directory for one test; neither exists until something writes it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/scoped_temp_dir.h"

// Sets the two registry environment variables for the object's lifetime. The constructor derives
// both paths from the temporary directory and exports them; the destructor unsets them without
// bringing back earlier values. The environment belongs to the whole process, so two live
// instances would overwrite each other's paths.
class TempRegistry {
public:
    TempRegistry() {
        // With no directory the environment is left as it was and the path accessors return empty
        // strings.
        if (m_TempDir.Path().empty()) {
            ADD_FAILURE() << "no temporary directory";
            return;
        }
        m_Directory = m_TempDir.Path();
        m_File = m_Directory + "/registry";
        m_MachineFile = m_Directory + "/machine/registry";
        setenv("TARN_REGISTRY", m_File.c_str(), 1);
        setenv("TARN_SYSTEM_REGISTRY", m_MachineFile.c_str(), 1);
    }
    ~TempRegistry() {
        unsetenv("TARN_REGISTRY");
        unsetenv("TARN_SYSTEM_REGISTRY");
    }
    TempRegistry(const TempRegistry&) = delete;
    TempRegistry& operator=(const TempRegistry&) = delete;

    const std::string& File() const { return m_File; }
    const std::string& MachineFile() const { return m_MachineFile; }
    const std::string& Directory() const { return m_Directory; }

    std::string Contents() const {
        std::ifstream in(m_File, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Written private to the user, as the registry insists on.
    void Write(const std::string& text) const {
        {
            // The inner scope closes the stream, so the text has reached the file before its mode
            // changes.
            std::ofstream out(m_File, std::ios::binary | std::ios::trunc);
            out << text;
        }
        // Replaces the whole mode, so the result is 0600 whatever the umask was.
        std::filesystem::permissions(
            m_File, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }

private:
    const tarn::testing::ScopedTempDir m_TempDir{tarn::testing::TmpDirUse::LeaveTmpDir};
    std::string m_Directory;
    std::string m_File;
    std::string m_MachineFile;
};
