// C++ over libtarnmux's C API (tarn/mux.h), header only (C++20).
//
//   auto opened = tarn::Mux::OpenFile("out.mpg");
//   if (!opened) { std::cerr << opened.status().reason() << '\n'; return 1; }
//   tarn::Mux mux = std::move(opened).value();
//   tarn::MuxStream video = mux.AddVideo(sequenceHeader).value();
//   mux.Write(video, picture, std::chrono::milliseconds(40), tarn::kSync);
//   if (auto done = mux.Finish(); !done) ...
//
// Errors come back as values (MuxStatus, MuxResult<T>), not as exceptions: a failed write is an
// expected outcome of a muxing loop (a full disk, a callback that gives up), and a value keeps
// the library's result code and words with it, needs no try block at each call, and works in
// code built without exceptions, as the C API underneath does.
//
// A Mux that goes out of scope unfinished is abandoned: its destructor cannot report a failed
// finish, and a scope left early (an error, an exception) must not commit half a stream. Call
// Finish() to commit.
#ifndef TARN_MUX_HPP
#define TARN_MUX_HPP

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "mux.h"

namespace tarn {

// A call's outcome: its result code, the code's words and the call's reason in detail.
class [[nodiscard]] MuxStatus {
public:
    MuxStatus() = default;
    // Takes the reason the library left on this thread for result.
    static MuxStatus FromCall(tarn_mux_result result) {
        MuxStatus status;
        status.m_code = result;
        if (result != TARN_MUX_OK) {
            status.m_reason = tarn_mux_reason();
            status.m_errno = tarn_mux_errno();
        }
        if (status.m_reason.empty()) status.m_reason = status.text();
        return status;
    }

    bool ok() const { return m_code == TARN_MUX_OK; }
    explicit operator bool() const { return ok(); }
    tarn_mux_result code() const { return m_code; }
    // "the call came out of order"
    const char* text() const { return tarn_mux_error_text(m_code); }
    // "cannot write: the mux is finished"; the text when the call gave no details.
    const std::string& reason() const { return m_reason; }
    // The errno behind the failure (EPIPE, ENOSPC), 0 when no system call failed.
    int system_errno() const { return m_errno; }

private:
    tarn_mux_result m_code = TARN_MUX_OK;
    std::string m_reason = "success";
    int m_errno = 0;
};

// A value, or the status of the call that could not make it.
template <class T>
class [[nodiscard]] MuxResult {
public:
    MuxResult(T value) : m_value(std::move(value)) {}
    MuxResult(MuxStatus status) : m_status(std::move(status)) {}

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }
    const MuxStatus& status() const { return m_status; }
    // Only when ok().
    T& value() & { return *m_value; }
    T&& value() && { return std::move(*m_value); }

private:
    std::optional<T> m_value;
    MuxStatus m_status;
};

// A stream of one mux, as AddVideo or AddAudio gave it.
struct MuxStream {
    int number = -1;
};

enum MuxFrameFlags : unsigned { kNoFlags = 0, kSync = TARN_MUX_SYNC };

class Mux {
public:
    // Receives the stream's bytes in order, on the thread of the Write or Finish that made them;
    // false stops the mux.
    using WriteFunction = std::function<bool(std::span<const std::byte>)>;

    static MuxResult<Mux> OpenFile(const std::string& path) {
        return Opened([&](tarn_mux** mux) { return tarn_mux_open_file(path.c_str(), mux); });
    }
    // The caller keeps fd open while the mux lives and closes it.
    static MuxResult<Mux> OpenFd(int fd) {
        return Opened([&](tarn_mux** mux) { return tarn_mux_open_fd(fd, mux); });
    }
    static MuxResult<Mux> OpenCallback(WriteFunction write) {
        auto pWrite = std::make_unique<WriteFunction>(std::move(write));
        MuxResult<Mux> opened = Opened([&](tarn_mux** mux) {
            return tarn_mux_open_callback(&CallWrite, pWrite.get(), mux);
        });
        if (opened) opened.value().m_pWrite = std::move(pWrite);
        return opened;
    }

    Mux(Mux&& other) noexcept
        : m_mux(std::exchange(other.m_mux, nullptr)), m_pWrite(std::move(other.m_pWrite)) {}
    Mux& operator=(Mux&& other) noexcept {
        if (this != &other) {
            tarn_mux_close(m_mux);
            m_mux = std::exchange(other.m_mux, nullptr);
            m_pWrite = std::move(other.m_pWrite);
        }
        return *this;
    }
    Mux(const Mux&) = delete;
    Mux& operator=(const Mux&) = delete;
    // Abandons an unfinished mux (see above).
    ~Mux() { tarn_mux_close(m_mux); }

    MuxResult<MuxStream> AddVideo(std::span<const std::byte> sequenceHeader) {
        MuxStream stream;
        const tarn_mux_result result = tarn_mux_add_video(m_mux, sequenceHeader.data(),
                                                          sequenceHeader.size(), &stream.number);
        if (result != TARN_MUX_OK) return MuxStatus::FromCall(result);
        return stream;
    }
    MuxResult<MuxStream> AddAudio(std::span<const std::byte> frameHeader) {
        MuxStream stream;
        const tarn_mux_result result =
            tarn_mux_add_audio(m_mux, frameHeader.data(), frameHeader.size(), &stream.number);
        if (result != TARN_MUX_OK) return MuxStatus::FromCall(result);
        return stream;
    }

    // A frame with its presentation time from 0, or without one (std::nullopt).
    MuxStatus Write(MuxStream stream, std::span<const std::byte> frame,
                    std::optional<std::chrono::nanoseconds> time, unsigned flags = kNoFlags) {
        const int64_t llTime = time ? static_cast<int64_t>(time->count()) : TARN_MUX_NO_TIME;
        return MuxStatus::FromCall(
            tarn_mux_write(m_mux, stream.number, frame.data(), frame.size(), llTime, flags));
    }
    // The same with the frame's decoding time, for I- and P-pictures of video with B-pictures.
    MuxStatus Write(MuxStream stream, std::span<const std::byte> frame,
                    std::chrono::nanoseconds time, std::chrono::nanoseconds decodeTime,
                    unsigned flags = kNoFlags) {
        return MuxStatus::FromCall(tarn_mux_write_dts(m_mux, stream.number, frame.data(),
                                                      frame.size(), time.count(),
                                                      decodeTime.count(), flags));
    }
    // Before the first write: decoder timing (the default) or block timing.
    MuxStatus SetTiming(tarn_mux_timing timing) {
        return MuxStatus::FromCall(tarn_mux_set_timing(m_mux, timing));
    }
    // Every byte the multiplexer can write so far goes to the output now.
    MuxStatus Flush() { return MuxStatus::FromCall(tarn_mux_flush(m_mux)); }
    MuxStatus EndStream(MuxStream stream) {
        return MuxStatus::FromCall(tarn_mux_end_stream(m_mux, stream.number));
    }
    MuxStatus Finish() { return MuxStatus::FromCall(tarn_mux_finish(m_mux)); }

    MuxResult<tarn_mux_summary> Summary() const {
        tarn_mux_summary summary{};
        const tarn_mux_result result = tarn_mux_get_summary(m_mux, &summary);
        if (result != TARN_MUX_OK) return MuxStatus::FromCall(result);
        return summary;
    }

    MuxResult<tarn_mux_stream_info> StreamInfo(MuxStream stream) const {
        tarn_mux_stream_info info{};
        info.size = sizeof(info);
        const tarn_mux_result result = tarn_mux_get_stream_info(m_mux, stream.number, &info);
        if (result != TARN_MUX_OK) return MuxStatus::FromCall(result);
        return info;
    }

    // For calls the wrapper does not cover (tarn_mux_set_log); the Mux keeps owning it.
    tarn_mux* Handle() const { return m_mux; }

private:
    explicit Mux(tarn_mux* mux) : m_mux(mux) {}

    template <class TOpen>
    static MuxResult<Mux> Opened(TOpen open) {
        tarn_mux* mux = nullptr;
        const tarn_mux_result result = open(&mux);
        if (result != TARN_MUX_OK) return MuxStatus::FromCall(result);
        return Mux(mux);
    }

    // Runs inside the library: nothing may be thrown through it.
    static int CallWrite(void* pContext, const void* pData, size_t cb) noexcept {
        try {
            const auto& write = *static_cast<WriteFunction*>(pContext);
            return write(std::span<const std::byte>(static_cast<const std::byte*>(pData), cb)) ? 0
                                                                                               : 1;
        } catch (...) {
            return 1;
        }
    }

    tarn_mux* m_mux = nullptr;
    // Where the callback's context points: it must not move while the mux lives.
    std::unique_ptr<WriteFunction> m_pWrite;
};

}  // namespace tarn

#endif  // TARN_MUX_HPP
