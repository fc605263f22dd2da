/* push_mux OUTPUT VIDEO.m1v AUDIO.mp2: muxes an MPEG-1 video stream and an MPEG-1 Layer II
 * stream with libtarnmux, splitting both into pictures and frames itself. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <tarn/mux.h>

typedef struct {
    unsigned char* data;
    size_t size;
} buffer;

static int load(const char* path, buffer* out) {
    FILE* file = fopen(path, "rb");
    long size;
    if (file == NULL || fseek(file, 0, SEEK_END) != 0 || (size = ftell(file)) <= 0) return -1;
    rewind(file);
    out->size = (size_t)size;
    out->data = malloc(out->size);
    if (out->data == NULL || fread(out->data, 1, out->size, file) != out->size) return -1;
    return fclose(file);
}

/* Offset of the next 00 00 01 prefix at or after i whose code byte is in the buffer. */
static size_t next_code(const buffer* b, size_t i) {
    for (; i + 3 < b->size; ++i) {
        if (b->data[i] == 0 && b->data[i + 1] == 0 && b->data[i + 2] == 1) return i;
    }
    return b->size;
}

static int fail(const char* what, tarn_mux_result result) {
    fprintf(stderr, "push_mux: %s: %s (%s)\n", what, tarn_mux_error_text(result),
            tarn_mux_reason());
    return 1;
}

/* One sample per picture: it starts at the first start code after the last slice of the
 * previous picture, so sequence and GOP headers go with the picture behind them. Display times
 * count the pictures of earlier GOPs plus the picture's temporal_reference. */
static tarn_mux_result write_video(tarn_mux* mux, int stream, const buffer* v) {
    static const long long num[] = {0, 24000, 24, 25, 30000, 30, 50, 60000, 60};
    static const long long den[] = {1, 1001, 1, 1, 1001, 1, 1, 1001, 1};
    const unsigned rate_code = v->data[7] & 0x0F;
    long long before_gop = 0, in_gop = 0;
    int seen_slice = 0;
    size_t start = next_code(v, 0), i = start;
    int64_t pts = TARN_MUX_NO_TIME;
    unsigned flags = 0;
    if (rate_code == 0 || rate_code > 8) return TARN_MUX_E_UNSUPPORTED;
    while (i < v->size) {
        const size_t next = next_code(v, i + 4);
        const unsigned code = v->data[i + 3];
        const int is_slice = code >= 0x01 && code <= 0xAF;
        if (seen_slice && !is_slice) {
            const size_t end = code == 0xB7 ? i + 4 : i;
            tarn_mux_result r = tarn_mux_write(mux, stream, v->data + start, end - start, pts, flags);
            if (r != TARN_MUX_OK) return r;
            start = end;
            seen_slice = 0;
        }
        if (code == 0xB8) {
            before_gop += in_gop;
            in_gop = 0;
        } else if (code == 0x00 && i + 5 < v->size) {
            const long long ref = (v->data[i + 4] << 2) | (v->data[i + 5] >> 6);
            /* in whole 100 ns units, as the multiplexer counts time */
            pts = (before_gop + ref) * 10000000 * den[rate_code] / num[rate_code] * 100;
            flags = ((v->data[i + 5] >> 3) & 7) == 1 ? TARN_MUX_SYNC : 0;
            ++in_gop;
        }
        seen_slice = seen_slice || is_slice;
        i = next;
    }
    return start < v->size && seen_slice
               ? tarn_mux_write(mux, stream, v->data + start, v->size - start, pts, flags)
               : TARN_MUX_OK;
}

/* MPEG-1 Layer II frames: 144 x bit rate / sample rate bytes, plus the padding byte. */
static tarn_mux_result write_audio(tarn_mux* mux, int stream, const buffer* a) {
    static const long kbps[] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
    static const long hz[] = {44100, 48000, 32000};
    long long samples = 0;
    size_t i = 0;
    while (i + 4 <= a->size && a->data[i] == 0xFF && (a->data[i + 1] & 0xFE) == 0xFC) {
        const unsigned bitrate = a->data[i + 2] >> 4, rate = (a->data[i + 2] >> 2) & 3;
        size_t size;
        tarn_mux_result r;
        if (bitrate == 0 || bitrate == 15 || rate == 3) return TARN_MUX_E_UNSUPPORTED;
        size = (size_t)(144000 * kbps[bitrate] / hz[rate]) + ((a->data[i + 2] >> 1) & 1);
        if (i + size > a->size) break; /* a last frame cut short is left out */
        r = tarn_mux_write(mux, stream, a->data + i, size,
                           (int64_t)(samples * 10000000 / hz[rate]) * 100, TARN_MUX_SYNC);
        if (r != TARN_MUX_OK) return r;
        samples += 1152;
        i += size;
    }
    return TARN_MUX_OK;
}

int main(int argc, char** argv) {
    buffer video = {NULL, 0}, audio = {NULL, 0};
    tarn_mux* mux = NULL;
    tarn_mux_summary summary;
    tarn_mux_result r;
    int v, a, i;
    size_t first;
    if (argc != 4) {
        fprintf(stderr, "usage: push_mux OUTPUT VIDEO.m1v AUDIO.mp2\n");
        return 2;
    }
    if (load(argv[2], &video) != 0 || load(argv[3], &audio) != 0) {
        fprintf(stderr, "push_mux: cannot read the inputs\n");
        return 1;
    }
    first = next_code(&video, 0);
    if ((r = tarn_mux_open_file(argv[1], &mux)) != TARN_MUX_OK) return fail(argv[1], r);
    if ((r = tarn_mux_add_video(mux, video.data + first, video.size - first, &v)) != TARN_MUX_OK)
        return fail(argv[2], r);
    if ((r = tarn_mux_add_audio(mux, audio.data, audio.size, &a)) != TARN_MUX_OK)
        return fail(argv[3], r);
    /* One stream after the other: the library queues the video until the audio catches up. */
    if ((r = write_video(mux, v, &video)) != TARN_MUX_OK) return fail(argv[2], r);
    if ((r = write_audio(mux, a, &audio)) != TARN_MUX_OK) return fail(argv[3], r);
    if ((r = tarn_mux_finish(mux)) != TARN_MUX_OK) return fail(argv[1], r);
    tarn_mux_get_summary(mux, &summary);
    for (i = 0; i < summary.stream_count; ++i) {
        printf("0x%02X: %llu frames, %llu bytes\n", summary.streams[i].stream_id,
               (unsigned long long)summary.streams[i].frames,
               (unsigned long long)summary.streams[i].bytes);
    }
    printf("%s: %llu bytes, %llu packs\n", argv[1], (unsigned long long)summary.output_bytes,
           (unsigned long long)summary.packs);
    tarn_mux_close(mux);
    free(video.data);
    free(audio.data);
    return 0;
}
