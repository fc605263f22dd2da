/*
 * Opens a descriptor, reads up to kPrefixBytes from it and then serves the input from its first
 * byte. Open fills the prefix through ReadPrefix, which also builds the chain that Read uses: the
 * replay source over the prefix, then the rest, either directly from the descriptor or through the
 * read-ahead thread. Read relies on m_pReplay, so Open gives out an object only after ReadPrefix
 * has succeeded.
 */
#include "muxing/graph/input_byte_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "platform/win32/last_error.h"

namespace tarn::tarnmux {

namespace {

HRESULT FromErrno(int err, win32::IoDirection direction) {
    return HRESULT_FROM_WIN32(win32::SetLastErrorFromErrno(err, direction));
}

}  // namespace

CInputByteSource::CInputByteSource(int fd, bool bOwnsFd)
    : m_Fd(fd), m_bOwnsFd(bOwnsFd), m_Rest(fd) {}

CInputByteSource::~CInputByteSource() {
    // Its thread reads the descriptor, which must stay open until it is gone.
    m_pReadAhead.reset();
    if (m_bOwnsFd && m_Fd >= 0) close(m_Fd);
}

HRESULT CInputByteSource::Open(const std::string& path,
                               std::unique_ptr<CInputByteSource>* ppSource, int* pnErrno,
                               bool bReadAhead) {
    ppSource->reset();
    int nIgnored = 0;
    if (pnErrno == nullptr) pnErrno = &nIgnored;
    *pnErrno = 0;
    const bool bStandardInput = path == "-";
    const int fd = bStandardInput ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return FromErrno(*pnErrno = errno, win32::IoDirection::Read);
    std::unique_ptr<CInputByteSource> pSource(new (std::nothrow)
                                                  CInputByteSource(fd, !bStandardInput));
    if (pSource == nullptr) {
        // No object owns the descriptor yet. From here on the destructor of pSource closes it on
        // each early return, and leaves standard input open.
        if (!bStandardInput) close(fd);
        return E_OUTOFMEMORY;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0) return FromErrno(*pnErrno = errno, win32::IoDirection::Read);
    if (S_ISDIR(info.st_mode)) {
        *pnErrno = EISDIR;
        return HRESULT_FROM_WIN32(ERROR_DIRECTORY);
    }
    // For a pipe or terminal the size stays -1, which ReadPrefix takes as the sign not to read
    // ahead.
    if (S_ISREG(info.st_mode)) pSource->m_llSize = info.st_size;
    const HRESULT hr = pSource->ReadPrefix(bReadAhead);
    if (FAILED(hr)) {
        *pnErrno = pSource->m_Rest.LastErrno();
        return hr;
    }
    *ppSource = std::move(pSource);
    return S_OK;
}

HRESULT CInputByteSource::ReadPrefix(bool bReadAhead) {
    try {
        m_Prefix.resize(kPrefixBytes);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    size_t cbHave = 0;
    // One read may bring less than asked, as from a pipe, so only a read of 0 bytes counts as the
    // end. An input of exactly 65536 bytes fills the buffer before such a read, and m_bEndInPrefix
    // stays false.
    while (cbHave < m_Prefix.size()) {
        size_t cbRead = 0;
        const HRESULT hr = m_Rest.Read(m_Prefix.data() + cbHave, m_Prefix.size() - cbHave, &cbRead);
        if (FAILED(hr)) return hr;
        if (cbRead == 0) {
            m_bEndInPrefix = true;
            break;
        }
        cbHave += cbRead;
    }
    m_Prefix.resize(cbHave);
    IByteSource* pRest = &m_Rest;
    // An input that ended inside the prefix has nothing left to read ahead, so no thread is made
    // for it.
    if (bReadAhead && m_llSize >= 0 && !m_bEndInPrefix) {
        // Without the memory for it the file is read directly.
        m_pReadAhead.reset(new (std::nothrow) CReadAheadByteSource(&m_Rest));
        if (m_pReadAhead != nullptr) pRest = m_pReadAhead.get();
    }
    m_pReplay.reset(new (std::nothrow) CReplayByteSource(m_Prefix.data(), cbHave, pRest));
    return m_pReplay != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CInputByteSource::Read(BYTE* pBuffer, size_t cb, size_t* pcbRead) {
    return m_pReplay->Read(pBuffer, cb, pcbRead);
}

}  // namespace tarn::tarnmux
