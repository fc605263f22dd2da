// Threads: two streams of one mux written from two threads while a third reads the figures and
// flushes, and several muxes at once. Each gives the same bytes as the same frames pushed from
// one thread.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/libtarnmux/sample_streams_test.h"

namespace tarn::libtarnmux::test {
namespace {

// Muxes the samples once from a single thread as the reference, then again from several threads,
// and requires identical bytes. Each mux has its own output vector, and AppendBytes appends to it
// without a lock, so it relies on the mux making one callback at a time. Streams are added before
// the threads start, and finishing and closing wait until they have all been joined. The threads
// share the sample streams but only read them.
int AppendBytes(void* pContext, const void* pData, size_t cb) {
    auto* pBytes = static_cast<Bytes*>(pContext);
    const auto* p = static_cast<const unsigned char*>(pData);
    pBytes->insert(pBytes->end(), p, p + cb);
    return 0;
}

// The stream's frames from this thread, one after another.
void WriteStream(tarn_mux* mux, int id, const PushStream& stream, tarn_mux_result* pResult) {
    *pResult = TARN_MUX_OK;
    for (const PushFrame& frame : stream.frames) {
        *pResult = tarn_mux_write_dts(mux, id, frame.data.data(), frame.data.size(),
                                      frame.llTimeNs, frame.llDecodeNs,
                                      frame.bSync ? TARN_MUX_SYNC : 0);
        // Stops at the first failure and leaves that result for the thread that joins this one. A
        // stream without frames reports TARN_MUX_OK.
        if (*pResult != TARN_MUX_OK) return;
    }
}

class Threads : public SampleStreamsTest {
protected:
    void SetUp() override {
        SampleStreamsTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be
        // checked here before the streams are used.
        if (HasFatalFailure()) return;
        // From one thread, in time order.
        tarn_mux* mux = nullptr;
        ASSERT_EQ(TARN_MUX_OK, tarn_mux_open_callback(&AppendBytes, &m_Expected, &mux));
        std::string reason;
        ASSERT_EQ(TARN_MUX_OK, PushAll(mux, m_Streams, TimeOrder(m_Streams), &reason)) << reason;
        ASSERT_EQ(TARN_MUX_OK, tarn_mux_finish(mux));
        tarn_mux_close(mux);
        ASSERT_FALSE(m_Expected.empty());
    }

    // One mux whose streams are written by a thread each while another reads its figures and
    // flushes it.
    Bytes MuxFromThreads() {
        Bytes output;
        tarn_mux* mux = nullptr;
        // An empty result can't pass for a good one, since SetUp has made sure that m_Expected is
        // not empty.
        if (tarn_mux_open_callback(&AppendBytes, &output, &mux) != TARN_MUX_OK) return {};
        int ids[2] = {-1, -1};
        const Bytes& header = m_Streams[0].frames[0].data;
        const Bytes& first = m_Streams[1].frames[0].data;
        // Both streams are added here, in a fixed order, so their ids don't depend on which writer
        // runs first.
        EXPECT_EQ(TARN_MUX_OK, tarn_mux_add_video(mux, header.data(), header.size(), &ids[0]));
        EXPECT_EQ(TARN_MUX_OK, tarn_mux_add_audio(mux, first.data(), first.size(), &ids[1]));
        tarn_mux_result results[2] = {};
        std::atomic<bool> bDone{false};
        // Queries and flushes for as long as the writers run. As the output is compared
        // afterwards, this also checks that flushing at arbitrary moments leaves the bytes
        // unchanged.
        std::thread reader([&] {
            tarn_mux_summary summary{};
            tarn_mux_totals totals{};
            totals.size = sizeof(totals);
            while (!bDone.load()) {
                EXPECT_EQ(TARN_MUX_OK, tarn_mux_get_summary(mux, &summary));
                EXPECT_EQ(TARN_MUX_OK, tarn_mux_get_totals(mux, &totals));
                EXPECT_EQ(TARN_MUX_OK, tarn_mux_flush(mux)) << tarn_mux_reason();
            }
        });
        // std::thread copies its arguments, so std::cref passes the frames by reference. Each
        // writer has its own slot in results, read only after the join.
        std::thread video(WriteStream, mux, ids[0], std::cref(m_Streams[0]), &results[0]);
        std::thread audio(WriteStream, mux, ids[1], std::cref(m_Streams[1]), &results[1]);
        video.join();
        audio.join();
        // Set once both writers are done, to end the reader's loop; joining the reader before this
        // would never return.
        bDone.store(true);
        reader.join();
        EXPECT_EQ(TARN_MUX_OK, results[0]) << tarn_mux_reason();
        EXPECT_EQ(TARN_MUX_OK, results[1]) << tarn_mux_reason();
        EXPECT_EQ(TARN_MUX_OK, tarn_mux_finish(mux)) << tarn_mux_reason();
        tarn_mux_close(mux);
        return output;
    }

    Bytes m_Expected;
};

TEST_F(Threads, TwoStreamsFromTwoThreadsGiveTheBytesOfOneThread) {
    const Bytes output = MuxFromThreads();
    // Compared first, so a difference in length is reported with both numbers.
    ASSERT_EQ(m_Expected.size(), output.size());
    EXPECT_TRUE(m_Expected == output);
}

TEST_F(Threads, SeveralMuxesAtOnceEachGiveTheBytesOfOneThread) {
    constexpr int kMuxes = 3;
    // Sized before any thread starts: each thread assigns its own element and the vector never
    // reallocates under them.
    std::vector<Bytes> outputs(kMuxes);
    std::vector<std::thread> threads;
    for (int i = 0; i < kMuxes; ++i) {
        // i is captured by value because the loop goes on changing it. Each call starts three
        // threads of its own, so up to 3 + 3 * 3 = 12 run at once.
        threads.emplace_back([this, &outputs, i] { outputs[i] = MuxFromThreads(); });
    }
    for (std::thread& thread : threads) thread.join();
    for (const Bytes& output : outputs) {
        ASSERT_EQ(m_Expected.size(), output.size());
        EXPECT_TRUE(m_Expected == output);
    }
}

}  // namespace
}  // namespace tarn::libtarnmux::test
