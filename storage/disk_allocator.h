// CDiskAllocator: extents of one temporary file, reused first-fit from a sorted, merged list of
// free extents, grown at the end of the file when nothing fits, and the free tail cut off (or
// the whole file deleted) on request. The file is made at the first request and made again
// after it has been deleted.
#pragma once

#include "platform/win32/critical_section.h"
#include "platform/win32/types.h"
#include "storage/buffer_struct_array.h"
#include "storage/storage_item.h"

struct DISKITEM {
    LONGLONG llOffset;
    LONGLONG llSize;
};

class CDiskAllocator {
public:
    CDiskAllocator() = default;
    ~CDiskAllocator();
    CDiskAllocator(const CDiskAllocator&) = delete;
    CDiskAllocator& operator=(const CDiskAllocator&) = delete;

    // Fills the item's llOffset and llSize with an extent of cb bytes.
    HRESULT AllocExtent(STORAGEITEM* pItem, DWORD cb);
    // Gives the item's extent back, merged with the free neighbours it touches. E_OUTOFMEMORY
    // when the list cannot grow; the extent is then never handed out again.
    HRESULT FreeExtent(STORAGEITEM* pItem);
    // Positioned transfers at an absolute file offset. A call that moves no byte gives the
    // write-fault or read-fault code.
    HRESULT WriteAt(LONGLONG llOffset, const void* pData, DWORD cb);
    HRESULT ReadAt(LONGLONG llOffset, void* pBuffer, DWORD cb);

    static constexpr HRESULT kShrinkDone = 1;
    static constexpr HRESULT kShrinkNothingDone = 0;
    // kShrinkDone when there is no file or it was cut or deleted, kShrinkNothingDone when
    // nothing was done.
    HRESULT ShrinkTempFile();

    // Observers for tests and diagnostics. GetFileSize fails with E_HANDLE when there is no file.
    HRESULT GetFileSize(LONGLONG* pllSize);
    LONG GetFreeItemCount();
    HRESULT GetFreeItem(LONG i, DISKITEM* pItem);

private:
    HRESULT CreateTempFile();
    HRESULT AllocFromFreeList(STORAGEITEM* pItem, DWORD cb);
    HRESULT SetEndOfFileAt(LONGLONG llEnd);
    // Makes llEnd the file's size, moving the end of the file only past the reserve.
    HRESULT GrowFileTo(LONGLONG llEnd);

    // The step by which the end of the file moves ahead of its size.
    static constexpr LONGLONG kFileGrowthStep = 4LL << 20;

    CCritSec m_csFile;
    HANDLE m_hFile = INVALID_HANDLE_VALUE;
    // The size the extents make (what GetFileSize reports), kept here rather than asked of
    // the file; the file's end lies at m_llFileReserved, at or past it.
    LONGLONG m_llFileSize = 0;
    LONGLONG m_llFileReserved = 0;
    CBufferStructArray<CBuffer, DISKITEM> m_FreeList;
};
