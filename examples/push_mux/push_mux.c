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

/* The pictures of an MPEG-1 video stream, one sample each: it starts at the first start code
 * after the last slice of the previous picture, so sequence and GOP headers go with the picture
 * behind them. Display times count the pictures of earlier GOPs plus the picture's
 * temporal_reference. In a stream with B-pictures an I- or P-picture is decoded before it is
 * shown: when the I- or P-picture before it is shown, the first one a picture period before
 * it is shown itself. */
typedef struct {
    const buffer* b;
    size_t start, i;
    long long num, den, before_gop, in_gop;
    int seen_slice, has_b, seen_anchor;
    int64_t pts, dts, anchor_pts;
    unsigned flags;
} video_reader;

typedef struct {
    const unsigned char* data;
    size_t size;
    int64_t pts, dts;
    unsigned flags;
} frame;

static int open_video(video_reader* r, const buffer* v) {
    static const long long num[] = {0, 24000, 24, 25, 30000, 30, 50, 60000, 60};
    static const long long den[] = {1, 1001, 1, 1, 1001, 1, 1, 1001, 1};
    const size_t first = next_code(v, 0);
    const unsigned rate_code = first + 7 < v->size ? v->data[first + 7] & 0x0F : 0;
    if (rate_code == 0 || rate_code > 8) return -1;
    memset(r, 0, sizeof(*r));
    r->b = v;
    r->start = r->i = first;
    r->num = num[rate_code];
    r->den = den[rate_code];
    r->pts = TARN_MUX_NO_TIME;
    r->dts = TARN_MUX_NO_TIME;
    for (size_t i = first; i + 5 < v->size; i = next_code(v, i + 4)) {
        if (v->data[i + 3] == 0x00 && ((v->data[i + 5] >> 3) & 7) == 3) r->has_b = 1;
    }
    return 0;
}

/* The next picture into *f: 1, or 0 at the end. */
static int next_picture(video_reader* r, frame* f) {
    const buffer* v = r->b;
    int found = 0;
    while (!found && r->i < v->size) {
        const size_t next = next_code(v, r->i + 4);
        const unsigned code = v->data[r->i + 3];
        const int is_slice = code >= 0x01 && code <= 0xAF;
        if (r->seen_slice && !is_slice) {
            const size_t end = code == 0xB7 ? r->i + 4 : r->i;
            f->data = v->data + r->start;
            f->size = end - r->start;
            f->pts = r->pts;
            f->dts = r->dts;
            f->flags = r->flags;
            found = 1;
            r->start = end;
            r->seen_slice = 0;
        }
        if (code == 0xB8) {
            r->before_gop += r->in_gop;
            r->in_gop = 0;
        } else if (code == 0x00 && r->i + 5 < v->size) {
            const long long ref = (v->data[r->i + 4] << 2) | (v->data[r->i + 5] >> 6);
            /* in whole 100 ns units, as the multiplexer counts time */
            r->pts = (r->before_gop + ref) * 10000000 * r->den / r->num * 100;
            const unsigned type = (v->data[r->i + 5] >> 3) & 7;
            r->flags = type == 1 ? TARN_MUX_SYNC : 0;
            r->dts = TARN_MUX_NO_TIME;
            if (r->has_b && type != 3) {
                r->dts = r->seen_anchor ? r->anchor_pts : r->pts - 10000000 * r->den / r->num * 100;
                r->anchor_pts = r->pts;
                r->seen_anchor = 1;
            }
            ++r->in_gop;
        }
        r->seen_slice = r->seen_slice || is_slice;
        r->i = next;
    }
    if (!found && r->start < v->size && r->seen_slice) {
        f->data = v->data + r->start;
        f->size = v->size - r->start;
        f->pts = r->pts;
        f->dts = r->dts;
        f->flags = r->flags;
        found = 1;
        r->start = v->size;
    }
    return found;
}

/* The frames of an MPEG-1 Layer II stream: 144 x bit rate / sample rate bytes, plus the
 * padding byte. */
typedef struct {
    const buffer* b;
    size_t i;
    long long samples;
} audio_reader;

/* The next frame into *f: 1, 0 at the end (a last frame cut short is left out), -1 for a
 * header this reader cannot size. */
static int next_audio_frame(audio_reader* r, frame* f) {
    static const long kbps[] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
    static const long hz[] = {44100, 48000, 32000};
    const buffer* a = r->b;
    unsigned bitrate, rate;
    size_t size;
    if (r->i + 4 > a->size || a->data[r->i] != 0xFF || (a->data[r->i + 1] & 0xFE) != 0xFC) return 0;
    bitrate = a->data[r->i + 2] >> 4;
    rate = (a->data[r->i + 2] >> 2) & 3;
    if (bitrate == 0 || bitrate == 15 || rate == 3) return -1;
    size = (size_t)(144000 * kbps[bitrate] / hz[rate]) + ((a->data[r->i + 2] >> 1) & 1);
    if (r->i + size > a->size) return 0;
    f->data = a->data + r->i;
    f->size = size;
    f->pts = (int64_t)(r->samples * 10000000 / hz[rate]) * 100;
    f->dts = TARN_MUX_NO_TIME;
    f->flags = TARN_MUX_SYNC;
    r->samples += 1152;
    r->i += size;
    return 1;
}

int main(int argc, char** argv) {
    buffer video = {NULL, 0}, audio = {NULL, 0};
    video_reader vr;
    audio_reader ar = {NULL, 0, 0};
    frame vf, af;
    int have_video, have_audio;
    tarn_mux* mux = NULL;
    tarn_mux_summary summary;
    tarn_mux_result r;
    int v, a, i;
    if (argc != 4) {
        fprintf(stderr, "usage: push_mux OUTPUT VIDEO.m1v AUDIO.mp2\n");
        return 2;
    }
    if (load(argv[2], &video) != 0 || load(argv[3], &audio) != 0) {
        fprintf(stderr, "push_mux: cannot read the inputs\n");
        return 1;
    }
    if (open_video(&vr, &video) != 0) return fail(argv[2], TARN_MUX_E_UNSUPPORTED);
    ar.b = &audio;
    if ((r = tarn_mux_open_file(argv[1], &mux)) != TARN_MUX_OK) return fail(argv[1], r);
    if ((r = tarn_mux_add_video(mux, video.data + vr.start, video.size - vr.start, &v)) !=
        TARN_MUX_OK)
        return fail(argv[2], r);
    if ((r = tarn_mux_add_audio(mux, audio.data, audio.size, &a)) != TARN_MUX_OK)
        return fail(argv[3], r);
    /* Both streams in time order, the earlier frame first. The multiplexer writes a frame only
     * once every stream has one that starts no earlier, so a stream fed ahead waits in the
     * library: one whole stream before the other keeps all of the first (the whole video of
     * a film) in memory and then a temporary file; in time order about one frame of each. */
    have_video = next_picture(&vr, &vf);
    have_audio = next_audio_frame(&ar, &af);
    while (have_video > 0 || have_audio > 0) {
        if (have_video > 0 && (have_audio <= 0 || vf.pts <= af.pts)) {
            if ((r = tarn_mux_write_dts(mux, v, vf.data, vf.size, vf.pts, vf.dts, vf.flags)) !=
                TARN_MUX_OK)
                return fail(argv[2], r);
            have_video = next_picture(&vr, &vf);
        } else {
            if ((r = tarn_mux_write(mux, a, af.data, af.size, af.pts, af.flags)) != TARN_MUX_OK)
                return fail(argv[3], r);
            have_audio = next_audio_frame(&ar, &af);
        }
    }
    if (have_audio < 0) return fail(argv[3], TARN_MUX_E_UNSUPPORTED);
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
