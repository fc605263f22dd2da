// A POSIX file descriptor owned by its holder: closed when the holder goes.
#pragma once

#include <unistd.h>

namespace tarn::win32 {

class CFileDescriptor {
public:
    explicit CFileDescriptor(int fd = -1) : m_Fd(fd) {}
    ~CFileDescriptor() {
        if (m_Fd >= 0) close(m_Fd);
    }
    CFileDescriptor(const CFileDescriptor&) = delete;
    CFileDescriptor& operator=(const CFileDescriptor&) = delete;
    int Get() const { return m_Fd; }
    int Release() {
        const int fd = m_Fd;
        m_Fd = -1;
        return fd;
    }
    void Reset(int fd = -1) {
        if (m_Fd >= 0) close(m_Fd);
        m_Fd = fd;
    }

private:
    int m_Fd;
};

}  // namespace tarn::win32
