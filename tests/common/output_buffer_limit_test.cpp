#include <gtest/gtest.h>

#include <limits>

#include "mux_graph_support.h"
#include "platform/dshow/strmbase/allocator.h"

namespace {

using mux_test::MuxGraphTest;

class OutputBufferLimitTest : public MuxGraphTest {};

// A downstream pin may propose any size; one that cannot be rounded up to a multiple of 188
// within the size's range is refused, not wrapped into a negative size.
TEST_F(OutputBufferLimitTest, SizeThatCannotBeRoundedUpIsRefused) {
    HRESULT hr = S_OK;
    auto* pAllocator = new CMemAllocator(nullptr, nullptr, &hr);
    TComPtr<IMemAllocator> allocator;
    pAllocator->NonDelegatingQueryInterface(IID_IMemAllocator, allocator.OutVoid());
    const LONG cbLargest = std::numeric_limits<LONG>::max() / 188 * 188;
    for (const LONG cbProposed : {std::numeric_limits<LONG>::max(), cbLargest + 1}) {
        SCOPED_TRACE(cbProposed);
        ALLOCATOR_PROPERTIES properties{1, cbProposed, 1, 0};
        EXPECT_EQ(m_Mux->DecidePinBufferSize(1, allocator.Get(), &properties), E_INVALIDARG);
        EXPECT_EQ(properties.cbBuffer, cbProposed);
        ALLOCATOR_PROPERTIES granted{};
        allocator->GetProperties(&granted);
        EXPECT_GE(granted.cbBuffer, 0);
    }
    ALLOCATOR_PROPERTIES properties{1, cbLargest, 1, 0};
    EXPECT_EQ(m_Mux->DecidePinBufferSize(1, allocator.Get(), &properties), S_OK);
    EXPECT_EQ(properties.cbBuffer, cbLargest);
}

}  // namespace
