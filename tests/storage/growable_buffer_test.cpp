/*
 * Pins down the growth rules of the byte buffers and of the record array built on them. Capacity
 * grows to exactly what is needed, with no spare room, and stays when contents shrink, until Clear
 * gives the block up. Failed calls must leave size, capacity and bytes as they were. The array
 * keeps its records in such a buffer, so its Capacity is in bytes while GetCount and the indexes
 * are in records.
 */
#include "storage/buffers/growable_buffer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "storage/buffer_struct_array.h"
#include "storage/disk_allocator.h"

namespace {

// A buffer whose block can be made to refuse to grow.
class CRefusingBuffer : public CBaseBuffer {
public:
    CRefusingBuffer() : CBaseBuffer(std::free, Realloc) {}
    // Static because Realloc is a plain function with no buffer to ask, so it affects all buffers
    // of this class and must be switched off again after use.
    static inline bool s_bRefuse = false;

private:
    static void* Realloc(void* block, size_t bytes) {
        return s_bRefuse ? nullptr : std::realloc(block, bytes);
    }
};

TEST(GrowableBuffer, ReserveResizesToExactlyTheSizeAskedAndOnlyUpwards) {
    CBuffer buffer;
    EXPECT_TRUE(buffer.Reserve(10));
    EXPECT_EQ(buffer.Capacity(), 10);
    BYTE* const block = buffer.Data();
    // Asking for the present capacity or less succeeds without touching the block, so pointers
    // into it stay good.
    EXPECT_TRUE(buffer.Reserve(10));
    EXPECT_TRUE(buffer.Reserve(3));
    EXPECT_EQ(buffer.Data(), block);
    EXPECT_EQ(buffer.Capacity(), 10);
    EXPECT_TRUE(buffer.Reserve(11));
    EXPECT_EQ(buffer.Capacity(), 11);
    // This is 2^31, one more than a signed 32-bit capacity can hold; it is refused and the buffer
    // is unchanged.
    EXPECT_FALSE(buffer.Reserve(0x80000000u));
    EXPECT_EQ(buffer.Capacity(), 11);
}

TEST(GrowableBuffer, AppendGrowsByExactlyWhatIsAppended) {
    CBuffer buffer;
    ASSERT_EQ(buffer.Append("abc", 3), S_OK);
    EXPECT_EQ(buffer.Capacity(), 3);
    ASSERT_EQ(buffer.Append("de", 2), S_OK);
    EXPECT_EQ(buffer.Size(), 5u);
    EXPECT_EQ(buffer.Capacity(), 5);
    EXPECT_EQ(std::memcmp(buffer.Data(), "abcde", 5), 0);

    // Empty resets the size but keeps the block, so the two bytes appended next reuse the 5
    // already there. Clear further down also releases the block.
    buffer.Empty();
    EXPECT_EQ(buffer.Size(), 0u);
    EXPECT_EQ(buffer.Capacity(), 5);
    ASSERT_EQ(buffer.Append("xy", 2), S_OK);
    EXPECT_EQ(buffer.Capacity(), 5);

    buffer.Clear();
    EXPECT_EQ(buffer.Data(), nullptr);
    EXPECT_EQ(buffer.Size(), 0u);
    EXPECT_EQ(buffer.Capacity(), 0);
}

TEST(GrowableBuffer, GrowMakesRoomWithoutChangingTheSize) {
    CBuffer buffer;
    ASSERT_EQ(buffer.Append("abc", 3), S_OK);
    BYTE* end = nullptr;
    // Room is counted from the end of the contents: 3 bytes in use plus 4 gives a capacity of 7,
    // and the returned pointer is where the new bytes go.
    ASSERT_EQ(buffer.Grow(4, &end), S_OK);
    EXPECT_EQ(buffer.Size(), 3u);
    EXPECT_EQ(buffer.Capacity(), 7);
    EXPECT_EQ(end, buffer.Data() + 3);
    std::memcpy(end, "defg", 4);
    // Bytes written through the pointer count only once SetSize takes them in. It never grows the
    // buffer, so 8 is refused with a capacity of 7.
    ASSERT_EQ(buffer.SetSize(7), S_OK);
    EXPECT_EQ(std::memcmp(buffer.Data(), "abcdefg", 7), 0);
    EXPECT_EQ(buffer.SetSize(8), E_INVALIDARG);
    EXPECT_EQ(buffer.Grow(-1), E_INVALIDARG);
    EXPECT_EQ(buffer.Capacity(), 7);
}

TEST(GrowableBuffer, FailedGrowthChangesNothing) {
    CRefusingBuffer buffer;
    // Fills the buffer exactly, so each call made while growth is refused needs a larger block.
    // Even Format, which replaces the contents, must leave the old ones in place when it fails.
    ASSERT_EQ(buffer.Append("abcd", 4), S_OK);
    BYTE* const block = buffer.Data();
    CRefusingBuffer::s_bRefuse = true;
    EXPECT_FALSE(buffer.Reserve(5));
    EXPECT_EQ(buffer.Append("e", 1), E_OUTOFMEMORY);
    EXPECT_EQ(buffer.Grow(1), E_OUTOFMEMORY);
    EXPECT_EQ(buffer.Format("%s", "longer"), E_OUTOFMEMORY);
    CRefusingBuffer::s_bRefuse = false;
    EXPECT_EQ(buffer.Data(), block);
    EXPECT_EQ(buffer.Capacity(), 4);
    EXPECT_EQ(std::memcmp(buffer.Data(), "abcd", 4), 0);
}

TEST(GrowableBuffer, FormatCountsTheTerminatingZero) {
    CBuffer buffer;
    ASSERT_EQ(buffer.Format("%s%d", "abc", 42), S_OK);
    // Five characters and the zero make 6. The second Format starts again from the beginning,
    // giving 2 bytes in the same 6-byte block.
    EXPECT_EQ(buffer.Size(), 6u);
    EXPECT_STREQ(reinterpret_cast<const char*>(buffer.Data()), "abc42");
    ASSERT_EQ(buffer.Format("%c", 'z'), S_OK);
    EXPECT_EQ(buffer.Size(), 2u);
    EXPECT_EQ(buffer.Capacity(), 6);
}

TEST(GrowableBuffer, SwapExchangesContentsOnTheSameHeapOnly) {
    CBuffer a;
    CBuffer b;
    ASSERT_EQ(a.Append("one", 3), S_OK);
    ASSERT_EQ(b.Append("three", 5), S_OK);
    ASSERT_EQ(a.Swap(&b), S_OK);
    EXPECT_EQ(a.Size(), 5u);
    EXPECT_EQ(std::memcmp(a.Data(), "three", 5), 0);
    EXPECT_EQ(std::memcmp(b.Data(), "one", 3), 0);
    EXPECT_EQ(a.Swap(nullptr), E_POINTER);

    CHeapBuffer heap;
    // Swapping exchanges the blocks themselves, so both buffers must use the same heap; otherwise
    // each would end up holding memory that belongs to the other's.
    EXPECT_EQ(a.Swap(&heap), E_INVALIDARG);
    EXPECT_EQ(a.Size(), 5u);
}

TEST(GrowableBuffer, HeapBufferLivesOnTheProcessHeap) {
    CHeapBuffer* buffer = new (std::nothrow) CHeapBuffer;
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(buffer->Append("text", 4), S_OK);
    ASSERT_EQ(buffer->Append(" more", 5), S_OK);
    EXPECT_EQ(std::memcmp(buffer->Data(), "text more", 9), 0);
    CBaseBuffer* base = buffer;
    // Deleting through the base class works only if its destructor is virtual, so this also guards
    // that.
    delete base;
}

using CDiskItemArray = CBufferStructArray<CBuffer, DISKITEM>;

// Makes records with offsets 0, 10, 20 and so on and sizes 1, 2, 3, so an offset tells which
// record has moved where. Inserting at the current count appends.
void Fill(CDiskItemArray* array, int n) {
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(array->InsertAt(i, DISKITEM{i * 10, i + 1}), S_OK);
    }
}

TEST(BufferStructArray, InsertionGrowsByOneRecordEachTime) {
    CDiskItemArray array;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(array.InsertAt(0, DISKITEM{i, i}), S_OK);
        EXPECT_EQ(array.Capacity(), static_cast<LONG>((i + 1) * sizeof(DISKITEM)));
    }
    // Three inserts at the front left 2, 1, 0; inserting 7 at index 1 moves the last two up and
    // gives 2, 7, 1, 0.
    ASSERT_EQ(array.InsertAt(1, DISKITEM{7, 7}), S_OK);
    const LONGLONG expected[] = {2, 7, 1, 0};
    ASSERT_EQ(array.GetCount(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(array[i].llOffset, expected[i]) << i;
    EXPECT_EQ(array.InsertAt(6, DISKITEM{}), DISP_E_BADINDEX);
    EXPECT_EQ(array.InsertAt(-1, DISKITEM{}), DISP_E_BADINDEX);
}

TEST(BufferStructArray, RemoveAtMovesLaterRecordsDownAndChecksTheIndex) {
    struct Case {
        LONG index;
        HRESULT hr;
        std::vector<LONGLONG> offsets;
    };
    // Four records with offsets 0 to 30 are the start of each case. Index 4 equals the count and
    // is refused here, unlike in an insertion, and a refused call leaves all four records.
    const Case cases[] = {
        {0, S_OK, {10, 20, 30}},
        {1, S_OK, {0, 20, 30}},
        {3, S_OK, {0, 10, 20}},
        {-1, DISP_E_BADINDEX, {0, 10, 20, 30}},
        {4, DISP_E_BADINDEX, {0, 10, 20, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        CDiskItemArray array;
        Fill(&array, 4);
        const LONG capacity = array.Capacity();
        EXPECT_EQ(array.RemoveAt(c.index), c.hr);
        ASSERT_EQ(array.GetCount(), static_cast<LONG>(c.offsets.size()));
        for (size_t i = 0; i < c.offsets.size(); ++i) EXPECT_EQ(array[i].llOffset, c.offsets[i]);
        // Removal lowers the count but keeps the block at its full size.
        EXPECT_EQ(array.Capacity(), capacity);
    }
}

TEST(BufferStructArray, GetAtChecksTheIndex) {
    CDiskItemArray array;
    Fill(&array, 2);
    DISKITEM item{};
    EXPECT_EQ(array.GetAt(1, &item), S_OK);
    EXPECT_EQ(item.llOffset, 10);
    EXPECT_EQ(item.llSize, 2);
    // With two records the last valid index is 1, so the count itself is already out of range.
    EXPECT_EQ(array.GetAt(2, &item), DISP_E_BADINDEX);
    array.Clear();
    EXPECT_EQ(array.GetCount(), 0);
    EXPECT_EQ(array.Data(), nullptr);
}

}  // namespace
