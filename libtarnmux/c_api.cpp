// The C entry points: arguments checked, the thread's reason cleared, the session called, and
// nothing thrown past the boundary.
#include <cstring>
#include <new>

#include "libtarnmux/call_reason.h"
#include "libtarnmux/include/tarn/mux.h"
#include "libtarnmux/mux_session.h"

using tarn::libtarnmux::CMuxSession;
using tarn::libtarnmux::ClearReason;
using tarn::libtarnmux::Refuse;

// The handle a C caller holds; it owns the session, so deleting it destroys the session too. The
// entry points check only the handle and then use pSession unchecked, so an open that returns
// TARN_MUX_OK must have filled it.
struct tarn_mux {
    std::unique_ptr<CMuxSession> pSession;
};

namespace {

// Runs a call with the reason cleared; a std::bad_alloc from the words themselves is a
// result like any other.
template <class TCall>
tarn_mux_result Guarded(TCall call) {
    // An exception must not travel through the C functions into a caller that may be plain C, so
    // the reason's clearing and the call itself both run inside the try.
    try {
        ClearReason();
        return call();
    } catch (const std::bad_alloc&) {
        // No words are kept here: making them could throw again, and a throw from a handler is not
        // caught by the same try.
        return TARN_MUX_E_NO_MEMORY;
    } catch (...) {
        return TARN_MUX_E_MULTIPLEXER;
    }
}

// Shared by the three opens. The new handle stays in a unique_ptr while open fills its session; on
// a failure or an exception both are freed and *mux stays null, and only TARN_MUX_OK hands
// ownership to the caller.
template <class TOpen>
tarn_mux_result OpenMux(tarn_mux** mux, TOpen open) {
    if (mux == nullptr) return Refuse(TARN_MUX_E_ARGUMENT, "no place for the mux (null)");
    *mux = nullptr;
    std::unique_ptr<tarn_mux> pMux(new (std::nothrow) tarn_mux());
    if (pMux == nullptr) return Refuse(TARN_MUX_E_NO_MEMORY, "no memory for a mux");
    const tarn_mux_result result = open(&pMux->pSession);
    if (result == TARN_MUX_OK) *mux = pMux.release();
    return result;
}

// A failed open leaves no stale handle behind, whichever check refused it.
void ClearOut(tarn_mux** mux) {
    // For the opens that check an argument before OpenMux gets to null *mux. A null mux is let
    // through here because OpenMux refuses it.
    if (mux != nullptr) *mux = nullptr;
}

tarn_mux_result NoMux() { return Refuse(TARN_MUX_E_ARGUMENT, "no mux (null)"); }

const BYTE* Bytes(const void* p) { return static_cast<const BYTE*>(p); }

}  // namespace

extern "C" {

tarn_mux_result tarn_mux_open_file(const char* path, tarn_mux** mux) {
    return Guarded([&] {
        ClearOut(mux);
        // This returns before OpenMux runs, so without ClearOut above a null path would leave the
        // caller's old pointer in *mux.
        if (path == nullptr) return Refuse(TARN_MUX_E_ARGUMENT, "no output path (null)");
        return OpenMux(mux, [&](std::unique_ptr<CMuxSession>* pp) {
            return CMuxSession::OpenFile(path, pp);
        });
    });
}

tarn_mux_result tarn_mux_open_fd(int fd, tarn_mux** mux) {
    return Guarded([&] {
        // Nothing is refused ahead of OpenMux here, so its own nulling of *mux is enough. The
        // descriptor's number goes to the session unchecked.
        return OpenMux(mux, [&](std::unique_ptr<CMuxSession>* pp) {
            return CMuxSession::OpenDescriptor(fd, pp);
        });
    });
}

tarn_mux_result tarn_mux_open_callback(tarn_mux_write_fn write, void* context, tarn_mux** mux) {
    return Guarded([&] {
        ClearOut(mux);
        if (write == nullptr) return Refuse(TARN_MUX_E_ARGUMENT, "no write callback (null)");
        return OpenMux(mux, [&](std::unique_ptr<CMuxSession>* pp) {
            // The context goes through untouched and may be null; only the callback itself is
            // required.
            return CMuxSession::OpenCallback(write, context, pp);
        });
    });
}

tarn_mux_result tarn_mux_add_video(tarn_mux* mux, const void* sequence_header, size_t size,
                                   int* stream) {
    return Guarded([&] {
        if (mux == nullptr) return NoMux();
        // Only presence is checked: a size of 1 passes, and whether the bytes make a usable header
        // is left to the session.
        if (sequence_header == nullptr || stream == nullptr || size == 0) {
            return Refuse(TARN_MUX_E_ARGUMENT, "no sequence header or no place for the stream");
        }
        return mux->pSession->AddVideo(Bytes(sequence_header), size, stream);
    });
}

tarn_mux_result tarn_mux_add_audio(tarn_mux* mux, const void* frame_header, size_t size,
                                   int* stream) {
    return Guarded([&] {
        if (mux == nullptr) return NoMux();
        if (frame_header == nullptr || stream == nullptr || size == 0) {
            return Refuse(TARN_MUX_E_ARGUMENT, "no frame header or no place for the stream");
        }
        return mux->pSession->AddAudio(Bytes(frame_header), size, stream);
    });
}

tarn_mux_result tarn_mux_write(tarn_mux* mux, int stream, const void* data, size_t size,
                               int64_t pts_ns, unsigned flags) {
    return Guarded([&] {
        if (mux == nullptr) return NoMux();
        // The size is tested before the pointer, so a null frame of 0 bytes is reported as empty,
        // not as missing.
        if (size == 0) return Refuse(TARN_MUX_E_ARGUMENT, "a frame of 0 bytes");
        if (data == nullptr) return Refuse(TARN_MUX_E_ARGUMENT, "no frame (null)");
        // The same session call as tarn_mux_write_dts, with the decoding time marked as absent.
        // The marker is INT64_MIN, so 0 and small negative decoding times stay usable as real
        // ones.
        return mux->pSession->Write(stream, Bytes(data), size, pts_ns, TARN_MUX_NO_TIME, flags);
    });
}

tarn_mux_result tarn_mux_write_dts(tarn_mux* mux, int stream, const void* data, size_t size,
                                   int64_t pts_ns, int64_t dts_ns, unsigned flags) {
    return Guarded([&] {
        if (mux == nullptr) return NoMux();
        if (size == 0) return Refuse(TARN_MUX_E_ARGUMENT, "a frame of 0 bytes");
        if (data == nullptr) return Refuse(TARN_MUX_E_ARGUMENT, "no frame (null)");
        // Both times go on as given; how they must relate to each other is not checked at this
        // level.
        return mux->pSession->Write(stream, Bytes(data), size, pts_ns, dts_ns, flags);
    });
}

tarn_mux_result tarn_mux_set_timing(tarn_mux* mux, tarn_mux_timing timing) {
    // A C caller may pass any int: it is read as one, since a C++ enum holds only its values.
    static_assert(sizeof(timing) == sizeof(int));
    int value = 0;
    std::memcpy(&value, &timing, sizeof(value));
    return Guarded([&] {
        if (mux == nullptr) return NoMux();
        // Tested as an int before the cast: a caller's 7 is refused here, so the cast below yields
        // only one of the two named values.
        if (value != TARN_MUX_TIMING_DECODER && value != TARN_MUX_TIMING_BLOCK) {
            return Refuse(TARN_MUX_E_ARGUMENT, "the timing is neither decoder nor block timing");
        }
        return mux->pSession->SetTiming(static_cast<tarn_mux_timing>(value));
    });
}

tarn_mux_result tarn_mux_end_stream(tarn_mux* mux, int stream) {
    // The null test must come before pSession is touched; the stream number is passed on
    // unchecked.
    return Guarded([&] { return mux == nullptr ? NoMux() : mux->pSession->EndStream(stream); });
}

tarn_mux_result tarn_mux_flush(tarn_mux* mux) {
    return Guarded([&] { return mux == nullptr ? NoMux() : mux->pSession->Flush(); });
}

tarn_mux_result tarn_mux_set_log(tarn_mux* mux, tarn_mux_log_fn log, void* context) {
    // A null log is not an argument error, unlike a null write callback: it goes to the session
    // like any other value.
    return Guarded([&] { return mux == nullptr ? NoMux() : mux->pSession->SetLog(log, context); });
}

tarn_mux_result tarn_mux_finish(tarn_mux* mux) {
    // Finishing does not free the handle, so the figures can still be asked for and the caller
    // still has to call tarn_mux_close.
    return Guarded([&] { return mux == nullptr ? NoMux() : mux->pSession->Finish(); });
}

tarn_mux_result tarn_mux_close(tarn_mux* mux) {
    return Guarded([&] {
        // Deleting null does nothing, which is why a null mux gives TARN_MUX_OK here and not
        // NoMux. The handle is gone afterwards, so no other call may be using it or come later.
        delete mux;
        return TARN_MUX_OK;
    });
}

tarn_mux_result tarn_mux_get_summary(tarn_mux* mux, tarn_mux_summary* summary) {
    return Guarded([&] {
        if (mux == nullptr) return NoMux();
        if (summary == nullptr) return Refuse(TARN_MUX_E_ARGUMENT, "no place for the summary");
        return mux->pSession->GetSummary(summary);
    });
}

tarn_mux_result tarn_mux_get_totals(tarn_mux* mux, tarn_mux_totals* totals) {
    return Guarded([&] {
        if (mux == nullptr) return NoMux();
        // Only the pointer is checked; the size the caller put in the struct is for the session to
        // read.
        if (totals == nullptr) return Refuse(TARN_MUX_E_ARGUMENT, "no place for the totals");
        return mux->pSession->GetTotals(totals);
    });
}

tarn_mux_result tarn_mux_get_stream_info(tarn_mux* mux, int stream, tarn_mux_stream_info* info) {
    return Guarded([&] {
        if (mux == nullptr) return NoMux();
        if (info == nullptr) return Refuse(TARN_MUX_E_ARGUMENT, "no place for the stream's info");
        return mux->pSession->GetStreamInfo(stream, info);
    });
}

const char* tarn_mux_error_text(tarn_mux_result result) {
    // Runs outside Guarded, so asking for the text leaves the thread's reason and errno as they
    // were. The strings are literals that the caller never frees.
    switch (result) {
        case TARN_MUX_OK:
            return "success";
        case TARN_MUX_E_ARGUMENT:
            return "an argument is missing or wrong";
        case TARN_MUX_E_STATE:
            return "the call came out of order";
        case TARN_MUX_E_STREAM:
            return "no stream has that number";
        case TARN_MUX_E_UNSUPPORTED:
            return "the multiplexer cannot mux this stream";
        case TARN_MUX_E_TOO_LARGE:
            return "the frame is larger than a frame of its stream may be";
        case TARN_MUX_E_OUTPUT:
            return "the output cannot be made or written";
        case TARN_MUX_E_CALLBACK:
            return "the write callback reported a failure";
        case TARN_MUX_E_NO_MEMORY:
            return "out of memory";
        case TARN_MUX_E_MULTIPLEXER:
            return "the multiplexer cannot be created or failed";
        case TARN_MUX_E_STOPPED:
            return "an earlier failure stopped the mux";
    }
    // Reached when a C caller passes a number outside the enum, such as 42; the result is still
    // not null.
    return "unknown result";
}

// Not run through Guarded, whose ClearReason would wipe the very words being asked for.
const char* tarn_mux_reason(void) { return tarn::libtarnmux::LastReason(); }

const char* tarn_mux_version(void) { return TARN_MUX_VERSION; }

// Outside Guarded for the same reason: clearing would turn the kept errno into 0.
int tarn_mux_errno(void) { return tarn::libtarnmux::LastErrno(); }

}  // extern "C"
