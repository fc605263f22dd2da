#include "storage/disk_allocator.h"

#include <algorithm>

#include "platform/win32/file.h"
#include "platform/win32/last_error.h"
#include "platform/win32/qxav_codes.h"
#include "platform/win32/temp_path.h"
#include "storage/counter.h"
#include "storage/storage_trace.h"
#include "trace/trace_message.h"
#include "trace/value_text.h"

namespace {

// The last error of a call that failed. A failed call must never read as success, so a last
// error that is not a failure code becomes E_FAIL.
HRESULT LastErrorResult() {
    const HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
    return FAILED(hr) ? hr : E_FAIL;
}

}  // namespace

CDiskAllocator::~CDiskAllocator() {
    if (m_hFile != INVALID_HANDLE_VALUE) CloseHandle(m_hFile);
}

HRESULT CDiskAllocator::CreateTempFile() {
    char szPath[MAX_PATH];
    char szName[MAX_PATH];
    DWORD cchPath = GetTempPathA(MAX_PATH, szPath);
    if (cchPath >= MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        cchPath = 0;
    }
    if (cchPath == 0 || GetTempFileNameA(szPath, "TBuf", 0, szName) == 0) {
        const HRESULT hr = LastErrorResult();
        if (StorageTracing()) {
            TraceMessage("\nCDiskAllocator::CDiskAllocator: Error %s generating temp filename",
                         HResultText(hr));
        }
        return hr;
    }
    m_hFile = CreateFileA(szName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (m_hFile == INVALID_HANDLE_VALUE) {
        const HRESULT hr = LastErrorResult();
        // The name service left an empty file under the name; it must not outlive us.
        DeleteFileA(szName);
        if (StorageTracing()) {
            TraceMessage("\nCDiskAllocator::CDiskAllocator: Error %s creating file %s",
                         HResultText(hr), szName);
        }
        return hr;
    }
    m_llFileSize = 0;
    m_llFileReserved = 0;
    TraceMessage("\nCDiskAllocator::CDiskAllocator: Created file %s successfully", szName);
    return S_OK;
}

HRESULT CDiskAllocator::SetEndOfFileAt(LONGLONG llEnd) {
    LARGE_INTEGER end;
    end.QuadPart = llEnd;
    if (!SetFilePointerEx(m_hFile, end, nullptr, FILE_BEGIN) || !SetEndOfFile(m_hFile)) {
        return LastErrorResult();
    }
    return S_OK;
}

HRESULT CDiskAllocator::GrowFileTo(LONGLONG llEnd) {
    if (llEnd > m_llFileReserved) {
        // Moving the end of the file waits on the file system's journal; doing it per block
        // cost more than the block's transfer, so the file is reserved (sparsely) ahead.
        // Never past the process's file-size limit: an end beyond it fails, at worst, instead
        // of costing the host process a signal.
        const LONGLONG llAhead = std::min((llEnd / kFileGrowthStep + 1) * kFileGrowthStep,
                                          std::max(llEnd, GetFileSizeLimit()));
        LONGLONG llReserved = llAhead;
        HRESULT hr = SetEndOfFileAt(llAhead);
        if (FAILED(hr)) {
            // A file-size limit may allow the exact end but not the reserve.
            llReserved = llEnd;
            hr = SetEndOfFileAt(llEnd);
            if (FAILED(hr)) return hr;
        }
        m_llFileReserved = llReserved;
    }
    m_llFileSize = llEnd;
    return S_OK;
}

HRESULT CDiskAllocator::AllocExtent(STORAGEITEM* pItem, DWORD cb) {
    CAutoLock lock(&m_csFile);
    if (m_hFile == INVALID_HANDLE_VALUE) {
        const HRESULT hr = CreateTempFile();
        if (FAILED(hr)) return hr;
    }
    if (SUCCEEDED(AllocFromFreeList(pItem, cb))) return S_OK;

    pItem->llOffset = m_llFileSize;
    pItem->llSize = cb;
    return GrowFileTo(m_llFileSize + cb);
}

HRESULT CDiskAllocator::AllocFromFreeList(STORAGEITEM* pItem, DWORD cb) {
    CAutoCounter hold(&m_FreeList, true);
    const LONG count = m_FreeList.GetCount();
    if (count == 0) return QXAV_E_ITEM_NOT_FOUND;

    for (LONG i = 0; i < count; ++i) {
        DISKITEM& candidate = m_FreeList[i];
        if (candidate.llSize < cb) continue;
        pItem->llOffset = candidate.llOffset;
        pItem->llSize = cb;
        if (candidate.llSize == cb) {
            m_FreeList.RemoveAt(i);
        } else {
            candidate.llOffset += cb;
            candidate.llSize -= cb;
        }
        return S_OK;
    }

    // Nothing fits; a free tail of the file is extended by only what it lacks.
    const DISKITEM last = m_FreeList[count - 1];
    if (last.llOffset + last.llSize < m_llFileSize) return QXAV_E_ITEM_NOT_FOUND;
    pItem->llOffset = last.llOffset;
    pItem->llSize = cb;
    const HRESULT hr = GrowFileTo(last.llOffset + cb);
    if (FAILED(hr)) return hr;
    m_FreeList.RemoveAt(count - 1);
    return S_OK;
}

HRESULT CDiskAllocator::FreeExtent(STORAGEITEM* pItem) {
    CAutoLock lock(&m_csFile);
    CAutoCounter hold(&m_FreeList, true);
    const LONGLONG llOffset = pItem->llOffset;
    const LONGLONG llSize = pItem->llSize;
    // An empty extent gives nothing back; as a list item it would break the merge invariant.
    if (llSize <= 0) return S_OK;

    const LONG count = m_FreeList.GetCount();
    LONG i = 0;
    while (i < count && m_FreeList[i].llOffset <= llOffset) ++i;

    if (i >= 1) {
        DISKITEM& previous = m_FreeList[i - 1];
        if (previous.llOffset + previous.llSize >= llOffset) {
            previous.llSize += llSize;
            if (i < count && previous.llOffset + previous.llSize >= m_FreeList[i].llOffset) {
                previous.llSize += m_FreeList[i].llSize;
                m_FreeList.RemoveAt(i);
            }
            return S_OK;
        }
    }
    if (i < count && llOffset + llSize >= m_FreeList[i].llOffset) {
        m_FreeList[i].llOffset = llOffset;
        m_FreeList[i].llSize += llSize;
        return S_OK;
    }
    if (FAILED(m_FreeList.InsertAt(i, DISKITEM{llOffset, llSize}))) return E_OUTOFMEMORY;
    return S_OK;
}

HRESULT CDiskAllocator::WriteAt(LONGLONG llOffset, const void* pData, DWORD cb) {
    CAutoLock lock(&m_csFile);
    const auto* pBytes = static_cast<const BYTE*>(pData);
    // One positioned call per transfer: no seek before it.
    do {
        DWORD cbWritten = 0;
        if (!WriteFileAt(m_hFile, llOffset, pBytes, cb, &cbWritten)) return LastErrorResult();
        if (cb == 0) break;
        if (cbWritten == 0) return HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
        pBytes += cbWritten;
        llOffset += cbWritten;
        cb -= cbWritten;
        // A write past the end makes the file longer, as it does the file itself.
        if (llOffset > m_llFileSize) m_llFileSize = llOffset;
        if (llOffset > m_llFileReserved) m_llFileReserved = llOffset;
    } while (cb > 0);
    return S_OK;
}

HRESULT CDiskAllocator::ReadAt(LONGLONG llOffset, void* pBuffer, DWORD cb) {
    CAutoLock lock(&m_csFile);
    auto* pBytes = static_cast<BYTE*>(pBuffer);
    do {
        // The reserve past the file's size is not the file's: nothing can be read there.
        DWORD cbAsk = cb;
        if (pBytes != nullptr && llOffset >= 0) {
            const LONGLONG llLeft = m_llFileSize - llOffset;
            if (llLeft < static_cast<LONGLONG>(cb))
                cbAsk = llLeft > 0 ? static_cast<DWORD>(llLeft) : 0;
        }
        DWORD cbRead = 0;
        if (!ReadFileAt(m_hFile, llOffset, pBytes, cbAsk, &cbRead)) return LastErrorResult();
        if (cb == 0) break;
        if (cbRead == 0) return HRESULT_FROM_WIN32(ERROR_READ_FAULT);
        pBytes += cbRead;
        llOffset += cbRead;
        cb -= cbRead;
    } while (cb > 0);
    return S_OK;
}

HRESULT CDiskAllocator::ShrinkTempFile() {
    CAutoLock lock(&m_csFile);
    if (m_hFile == INVALID_HANDLE_VALUE) return kShrinkDone;
    CAutoCounter hold(&m_FreeList, true);
    const LONG count = m_FreeList.GetCount();
    if (count == 0) return kShrinkNothingDone;

    DISKITEM last;
    if (FAILED(m_FreeList.GetAt(count - 1, &last))) {
        if (StorageTracing()) {
            TraceMessage("\nCDiskAllocator::ShrinkTempFile: failed %s to get the last free item!",
                         HResultText(DISP_E_BADINDEX));
        }
        return kShrinkNothingDone;
    }
    const LONGLONG llSize = m_llFileSize;
    const LONGLONG llEnd = last.llOffset + last.llSize;
    if (StorageTracing()) {
        TraceMessage("\nCDiskAllocator::ShrinkTempFile: FileSize=%s LastItem=%s..%s!",
                     SizeText(llSize), SizeText(last.llOffset), SizeText(llEnd));
    }
    if (llEnd < llSize) {
        if (StorageTracing()) {
            TraceMessage(
                "\nCDiskAllocator::ShrinkTempFile: Do nothing, because there is still allocated "
                "data after the last free item (offset=%s, size=%s)!",
                SizeText(llEnd), SizeText(llSize - llEnd));
        }
        return kShrinkNothingDone;
    }
    if (last.llOffset <= 0) {
        CloseHandle(m_hFile);
        m_hFile = INVALID_HANDLE_VALUE;
        m_FreeList.Clear();
        TraceMessage("\nCDiskAllocator::ShrinkTempFile: Deleted temp file!");
        return kShrinkDone;
    }
    // The reserve beyond the last extent goes too; a failed cut leaves the size as it was.
    if (SUCCEEDED(SetEndOfFileAt(last.llOffset))) {
        m_llFileSize = last.llOffset;
        m_llFileReserved = last.llOffset;
    }
    if (StorageTracing()) {
        TraceMessage("\nCDiskAllocator::ShrinkTempFile: Shrinked temp file to FileSize=%s",
                     SizeText(last.llOffset));
    }
    m_FreeList.RemoveAt(count - 1);
    return kShrinkDone;
}

HRESULT CDiskAllocator::GetFileSize(LONGLONG* pllSize) {
    CAutoLock lock(&m_csFile);
    if (m_hFile == INVALID_HANDLE_VALUE) return E_HANDLE;
    *pllSize = m_llFileSize;
    return S_OK;
}

LONG CDiskAllocator::GetFreeItemCount() {
    CAutoLock lock(&m_csFile);
    return m_FreeList.GetCount();
}

HRESULT CDiskAllocator::GetFreeItem(LONG i, DISKITEM* pItem) {
    CAutoLock lock(&m_csFile);
    return m_FreeList.GetAt(i, pItem);
}
