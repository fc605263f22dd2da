/* libtarnmux: MPEG-1 system streams (ISO/IEC 11172-1) from coded pictures and audio frames that
 * the application pushes, muxed by the Tarn multiplexer filter itself.
 *
 *   tarn_mux* mux;
 *   tarn_mux_open_file("out.mpg", &mux);
 *   tarn_mux_add_video(mux, sequence_header, header_size, &video);
 *   tarn_mux_add_audio(mux, first_frame, 4, &audio);
 *   tarn_mux_write(mux, video, picture, picture_size, pts_ns, TARN_MUX_SYNC);  ... and so on
 *   tarn_mux_finish(mux);
 *   tarn_mux_close(mux);
 *
 * Every call returns a tarn_mux_result; tarn_mux_error_text() gives its words and
 * tarn_mux_reason() the details of the thread's last failed call.
 *
 * Threads: every call may come from any thread. Calls for one mux are safe from several threads
 * at once; writes to different streams run side by side, writes to one stream one after another.
 *
 * Memory: the multiplexer writes a stream's bytes out only once every stream that has not ended
 * has bytes up to that time. A stream fed ahead of the others (out of time order, or one stream
 * written completely before the next) is queued until they catch up: up to 1.5 GB of a mux's
 * queued bytes stay in memory, the rest goes to a temporary file in TMPDIR (/tmp). Feeding the
 * streams in time order, within a second of each other, keeps the queue to about a second of
 * the stream. */
#ifndef TARN_MUX_H
#define TARN_MUX_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(TARN_MUX_BUILDING)
#define TARN_MUX_API __attribute__((visibility("default")))
#else
#define TARN_MUX_API
#endif

typedef struct tarn_mux tarn_mux;

typedef enum tarn_mux_result {
    TARN_MUX_OK = 0,
    TARN_MUX_E_ARGUMENT,     /* a null pointer, an empty frame, a bad size */
    TARN_MUX_E_STATE,        /* a call out of order: a write before any stream was added, a
                                stream added after the first write, anything after finish */
    TARN_MUX_E_STREAM,       /* no stream has this number */
    TARN_MUX_E_UNSUPPORTED,  /* a stream the multiplexer refuses (MPEG-2 video, free-format or
                                low-rate audio, a 17th stream) or a header that is none */
    TARN_MUX_E_TOO_LARGE,    /* a frame above TARN_MUX_MAX_PICTURE_BYTES or
                                TARN_MUX_MAX_AUDIO_FRAME_BYTES */
    TARN_MUX_E_OUTPUT,       /* the output cannot be made or written */
    TARN_MUX_E_CALLBACK,     /* the write callback reported a failure */
    TARN_MUX_E_NO_MEMORY,
    TARN_MUX_E_MULTIPLEXER,  /* the multiplexer cannot be created, or it failed */
    TARN_MUX_E_STOPPED       /* an earlier failure stopped the mux; tarn_mux_reason() names it */
} tarn_mux_result;

/* A frame's presentation time when it has none. */
#define TARN_MUX_NO_TIME INT64_MIN
/* tarn_mux_write flags: the frame is a sync point (an I-picture; every audio frame is one). */
#define TARN_MUX_SYNC 1u

#define TARN_MUX_MAX_STREAMS 16
#define TARN_MUX_MAX_PICTURE_BYTES (16u << 20)
#define TARN_MUX_MAX_AUDIO_FRAME_BYTES 4096u

/* Receives the stream's bytes in order, one call at a time, on the thread of the tarn_mux_write,
 * tarn_mux_flush or tarn_mux_finish call whose frame let the multiplexer write them; it must not
 * call into the mux it writes for. Returns 0, or anything else to stop the mux (that call and
 * every later one then fail, with TARN_MUX_E_CALLBACK and TARN_MUX_E_STOPPED). */
typedef int (*tarn_mux_write_fn)(void* context, const void* data, size_t size);

/* A file at path, written under a temporary name beside it and renamed into place only by a
 * successful tarn_mux_finish: a mux that fails or is closed unfinished leaves no file and an
 * earlier one untouched. The temporary file is created here: an output that cannot be made
 * fails now. "-" is standard output. */
TARN_MUX_API tarn_mux_result tarn_mux_open_file(const char* path, tarn_mux** mux);
/* An open descriptor that the caller keeps and closes; bytes are written in order from its
 * current position (a pipe or socket works), on the thread of the call that made them. Nothing
 * written is undone on failure. A descriptor that is not open, or open for reading only, is
 * refused here. A non-blocking descriptor is waited on (poll) until it takes more. No SIGPIPE
 * reaches the application: a reader that went away fails the write that met it, and every
 * later call, with EPIPE ("Broken pipe"). */
TARN_MUX_API tarn_mux_result tarn_mux_open_fd(int fd, tarn_mux** mux);
TARN_MUX_API tarn_mux_result tarn_mux_open_callback(tarn_mux_write_fn write, void* context,
                                                    tarn_mux** mux);

/* An MPEG-1 video stream from its first sequence header (from its start code 00 00 01 B3; pass
 * the bytes up to the next start code or further, so that MPEG-2's sequence extension is seen
 * and refused). *stream gets the stream's number. Streams are added before the first write. */
TARN_MUX_API tarn_mux_result tarn_mux_add_video(tarn_mux* mux, const void* sequence_header,
                                                size_t size, int* stream);
/* An MPEG audio stream (layer I, II or III) from its first frame's 4 header bytes (or more). */
TARN_MUX_API tarn_mux_result tarn_mux_add_audio(tarn_mux* mux, const void* frame_header,
                                                size_t size, int* stream);

/* One coded picture (with the sequence and GOP headers in front of it) or one audio frame.
 * pts_ns: its presentation time in nanoseconds from 0, or TARN_MUX_NO_TIME; the frame lasts
 * until the next frame period of the stream (frame rate, or samples per frame). The sync flag
 * counts only for a frame with a time. A picture larger than the stream's buffer
 * (vbv_buffer_size x 2048 bytes) goes to the multiplexer in several pieces, the first one timed.
 *
 * Checked (TARN_MUX_E_ARGUMENT, nothing written): a picture begins with a picture, GOP or
 * sequence start code (00 00 01 00, B8, B3) and holds a picture header; an audio frame begins
 * with a header of the stream's MPEG version, layer, sample rate and channel count. A Layer III
 * encoder's header frame (Xing, Info, VBRI) as a stream's first frame is left out with a
 * warning, as tarnmux leaves it out.
 * Times: a picture without a time gets the one tarnmux gives it: its display index (pictures of
 * the earlier GOPs plus its temporal_reference) on the stream's frame rate, on the clock of the
 * last timed picture. Refused, with both times in the reason: a time more than a day from the
 * stream's previous frame (from 0 for its first); a decoding time before the previous one; and
 * without decoding times, an I- or P-picture shown before the last I- or P-picture, a B-picture
 * before the one before that, an audio frame before the previous one. */
TARN_MUX_API tarn_mux_result tarn_mux_write(tarn_mux* mux, int stream, const void* data,
                                            size_t size, int64_t pts_ns, unsigned flags);
/* Since 1.1. tarn_mux_write with the frame's decoding time (dts_ns in nanoseconds, not after
 * pts_ns and less than a day before it, before 0 for a first I-picture decoded a frame before
 * it is shown; TARN_MUX_NO_TIME: the presentation time), for the I- and P-pictures of video
 * with B-pictures. A decoding time needs a presentation time. */
TARN_MUX_API tarn_mux_result tarn_mux_write_dts(tarn_mux* mux, int stream, const void* data,
                                                size_t size, int64_t pts_ns, int64_t dts_ns,
                                                unsigned flags);
/* Since 1.1. How the multiplexer times the stream, chosen before the first write:
 * TARN_MUX_TIMING_DECODER (the default): a stream the standard's system target decoder plays,
 * as hardware players and strict demuxers expect (SCRs at a true mux rate, a time stamp on every
 * picture and audio frame, a DTS where it differs, no STD buffer overflowing or late);
 * TARN_MUX_TIMING_BLOCK: the filter's block timing, the bytes of libtarnmux 1.0 and of
 * `tarnmux --timing=block`. After the first write: TARN_MUX_E_STATE; another value:
 * TARN_MUX_E_ARGUMENT. */
typedef enum tarn_mux_timing {
    TARN_MUX_TIMING_DECODER = 0,
    TARN_MUX_TIMING_BLOCK = 1
} tarn_mux_timing;
TARN_MUX_API tarn_mux_result tarn_mux_set_timing(tarn_mux* mux, tarn_mux_timing timing);

/* Ends one stream early: the others no longer wait for it. Optional; finish ends them all. */
TARN_MUX_API tarn_mux_result tarn_mux_end_stream(tarn_mux* mux, int stream);

/* Since 1.1 (TARN_MUX_1.1). Writes out every byte the multiplexer can write so far: the output
 * sample it is filling goes to the output (the callback or descriptor, on this thread; a file
 * is written before the call returns) without waiting to fill. The stream stays the same bytes.
 * Latency: the multiplexer writes a frame only once every stream that has not ended holds a
 * frame that starts no earlier (the interleaving rule), so after a flush what waits in the
 * library is, per stream, the frames that start after the earliest of the streams' latest frame
 * starts, and one frame. Fed in time order, that is at most one frame period of each stream
 * (40 ms at 25 frames per second, 24 ms for 48 kHz Layer II) plus how far the application's
 * own feeding is apart. Decoder timing (the filter's own) holds a stream's packets also until
 * its decoder buffer has room in the model, up to the decoder delay more. A call before the
 * first write does nothing. */
TARN_MUX_API tarn_mux_result tarn_mux_flush(tarn_mux* mux);

/* Ends every stream, waits until the end code is written and commits the output. Refused, with
 * nothing committed, when no stream was added or no stream got a frame. A stream that got no
 * frame (since 1.1; refused before) is in the output's system header, which the first pack
 * carries before anyone can know that the stream stays empty, and has no packet; its
 * summary and tarn_mux_get_stream_info say 0 frames. */
TARN_MUX_API tarn_mux_result tarn_mux_finish(tarn_mux* mux);
/* Frees the mux; one that was not finished is abandoned (a file output leaves no file under the
 * final name). Null is accepted. Always TARN_MUX_OK. */
TARN_MUX_API tarn_mux_result tarn_mux_close(tarn_mux* mux);

typedef struct tarn_mux_stream_summary {
    unsigned char stream_id; /* 0xE0 + n for the n-th video stream, 0xC0 + n for audio */
    int is_video;
    uint64_t frames;
    uint64_t bytes;
    int64_t duration_ns;     /* the latest end time of its frames */
} tarn_mux_stream_summary;

typedef struct tarn_mux_summary {
    int stream_count;
    tarn_mux_stream_summary streams[TARN_MUX_MAX_STREAMS];
    uint64_t output_bytes;
    uint64_t packs;
    uint64_t overhead_bytes; /* output bytes that are not the streams' own */
} tarn_mux_summary;

/* The figures so far; final once tarn_mux_finish succeeded. A fixed struct kept as it is for
 * TARN_MUX_1; tarn_mux_get_totals and tarn_mux_get_stream_info give the same and can grow. */
TARN_MUX_API tarn_mux_result tarn_mux_get_summary(tarn_mux* mux, tarn_mux_summary* summary);

/* Since 1.1: structs that grow. The caller sets size to sizeof the struct it was built with;
 * the library fills the fields it knows that fit in size, zeroes the rest of size and sets size
 * to the bytes it filled. A size below the 1.1 struct's is refused. Later versions only add
 * fields at the end. */
typedef struct tarn_mux_totals {
    size_t size;
    int stream_count;
    uint64_t output_bytes;
    uint64_t packs;
    uint64_t overhead_bytes;  /* output bytes that are not the streams' own */
} tarn_mux_totals;

TARN_MUX_API tarn_mux_result tarn_mux_get_totals(tarn_mux* mux, tarn_mux_totals* totals);

typedef struct tarn_mux_stream_info {
    size_t size;
    unsigned char stream_id;  /* 0xE0 + n for the n-th video stream, 0xC0 + n for audio */
    int is_video;
    uint64_t frames;          /* 0: the stream got none */
    uint64_t bytes;
    int64_t duration_ns;      /* the latest end time of its frames */
    /* Its format, as its first header says. */
    unsigned bit_rate;        /* bits per second; 0 for video marked variable */
    unsigned width;           /* video */
    unsigned height;
    unsigned frame_rate_num;  /* video: frames per second as num / den */
    unsigned frame_rate_den;
    unsigned sample_rate;     /* audio: Hz */
    int layer;                /* audio: 1, 2 or 3 */
    int channels;             /* audio: 1 or 2 */
} tarn_mux_stream_info;

/* One stream's figures so far and its format; any time after it was added. */
TARN_MUX_API tarn_mux_result tarn_mux_get_stream_info(tarn_mux* mux, int stream,
                                                      tarn_mux_stream_info* info);

/* The kind of failure in words ("the call came out of order"); never null. */
TARN_MUX_API const char* tarn_mux_error_text(tarn_mux_result result);
/* What the last call on this thread that did not return TARN_MUX_OK said in detail ("MPEG-2
 * video (a sequence extension at offset 12): only MPEG-1 video can be muxed"); "" when none.
 * Valid until the thread's next call into the library. */
TARN_MUX_API const char* tarn_mux_reason(void);
/* "2.0.0.1" */
TARN_MUX_API const char* tarn_mux_version(void);

/* Since 1.1. The errno of the system call behind the last call on this thread that did not
 * return TARN_MUX_OK (EPIPE for a reader that went away, ENOSPC, ENOENT for an output in a
 * directory that does not exist); 0 when no system call failed. tarn_mux_reason() then ends
 * with the system's words for it ("... : Broken pipe"). */
TARN_MUX_API int tarn_mux_errno(void);

/* Since 1.1. Receives one warning in the words tarnmux prints after "tarnmux: " ("stream 0:
 * warning: the last picture (number 250) is cut short: ..."), without a newline, on the
 * thread of the call that met it, one at a time. It must not call into the mux. */
typedef void (*tarn_mux_log_fn)(void* context, const char* message);
/* Since 1.1. Warnings go to log from now on (null: kept, up to 64, for a log set later);
 * those met before, such as the module's at open, are handed to it first. */
TARN_MUX_API tarn_mux_result tarn_mux_set_log(tarn_mux* mux, tarn_mux_log_fn log, void* context);

#ifdef __cplusplus
}
#endif

#endif /* TARN_MUX_H */
