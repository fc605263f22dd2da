// push_files [--timing=block] OUTPUT VIDEO.m1v AUDIO... : the push API's side of
// bench/many-streams, with the library's decoder timing unless block timing is asked for. Reads
// each input whole, splits it into pictures and audio frames as examples/push_mux does, and writes
// them from one thread through libtarnmux in time order (the frame that starts first next), into
// a file: what an application that has its frames in memory pays for the same mux as tarnmux's.
// Prints "mux_seconds S": the time from opening the mux to its finish, the loading left out.
#include <fcntl.h>
#include <tarn/mux.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

struct Frame {
    size_t offset;
    size_t size;
    int64_t ptsNs;
    unsigned flags;
    int64_t dtsNs = TARN_MUX_NO_TIME;
    unsigned type = 0;    // picture_coding_type; 0 for audio
    long long index = 0;  // display index
};

struct Input {
    const char* path;
    std::vector<unsigned char> bytes;
    std::vector<Frame> frames;
    bool isVideo = false;
    int stream = -1;
    size_t next = 0;
};

bool Load(Input* input) {
    const int fd = open(input->path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const off_t size = lseek(fd, 0, SEEK_END);
    bool ok = size > 0 && lseek(fd, 0, SEEK_SET) == 0;
    if (ok) input->bytes.resize(static_cast<size_t>(size));
    for (size_t done = 0; ok && done < input->bytes.size();) {
        const ssize_t got = read(fd, input->bytes.data() + done, input->bytes.size() - done);
        ok = got > 0;
        if (ok) done += static_cast<size_t>(got);
    }
    close(fd);
    return ok;
}

size_t NextCode(const std::vector<unsigned char>& b, size_t i) {
    for (; i + 3 < b.size(); ++i) {
        if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) return i;
    }
    return b.size();
}

// One frame per picture, from the first start code after the previous picture's last slice;
// display times from the pictures of earlier GOPs and the temporal_reference.
bool SplitVideo(Input* input) {
    static const long long num[] = {0, 24000, 24, 25, 30000, 30, 50, 60000, 60};
    static const long long den[] = {1, 1001, 1, 1, 1001, 1, 1, 1001, 1};
    const std::vector<unsigned char>& v = input->bytes;
    size_t start = NextCode(v, 0);
    if (start + 8 > v.size() || v[start + 3] != 0xB3) return false;
    const unsigned rate = v[start + 7] & 0x0F;
    if (rate == 0 || rate > 8) return false;
    long long beforeGop = 0, inGop = 0;
    bool seenSlice = false;
    int64_t pts = TARN_MUX_NO_TIME;
    unsigned flags = 0;
    unsigned type = 0;
    long long index = 0;
    for (size_t i = start; i < v.size();) {
        const size_t next = NextCode(v, i + 4);
        const unsigned code = v[i + 3];
        const bool isSlice = code >= 0x01 && code <= 0xAF;
        if (seenSlice && !isSlice) {
            const size_t end = code == 0xB7 ? i + 4 : i;
            input->frames.push_back(
                {start, end - start, pts, flags, TARN_MUX_NO_TIME, type, index});
            start = end;
            seenSlice = false;
        }
        if (code == 0xB8) {
            beforeGop += inGop;
            inGop = 0;
        } else if (code == 0x00 && i + 5 < v.size()) {
            const long long ref = (v[i + 4] << 2) | (v[i + 5] >> 6);
            index = beforeGop + ref;
            pts = index * 10000000 * den[rate] / num[rate] * 100;
            type = (v[i + 5] >> 3) & 7;
            flags = type == 1 ? TARN_MUX_SYNC : 0;
            ++inGop;
        }
        seenSlice = seenSlice || isSlice;
        i = next;
    }
    if (start < v.size() && seenSlice) {
        input->frames.push_back(
            {start, v.size() - start, pts, flags, TARN_MUX_NO_TIME, type, index});
    }
    // Decoding times as tarnmux's source gives them: in video with B-pictures an I- or
    // P-picture is decoded when the one before it is shown, the first a picture period before
    // the first one shown.
    std::vector<Frame>& f = input->frames;
    size_t iFirstAnchor = 0;
    while (iFirstAnchor < f.size() && f[iFirstAnchor].type == 3) ++iFirstAnchor;
    long long firstSlot = 0;
    bool reorder = false;
    for (size_t j = iFirstAnchor + 1; j < f.size() && j <= iFirstAnchor + 8; ++j) {
        if (f[j].type == 3) {
            reorder = true;
            firstSlot = std::min(f[iFirstAnchor].index, f[j].index) - 1;
            break;
        }
    }
    int64_t previousAnchor = TARN_MUX_NO_TIME;
    for (size_t j = iFirstAnchor; reorder && j < f.size(); ++j) {
        if (f[j].type == 3) continue;
        const long long slot = firstSlot;
        const int64_t first = slot >= 0 ? slot * 10000000 * den[rate] / num[rate] * 100
                                        : -((-slot) * 10000000 * den[rate] / num[rate] * 100);
        const int64_t dts =
            std::min(f[j].ptsNs, previousAnchor == TARN_MUX_NO_TIME ? first : previousAnchor);
        if (dts != f[j].ptsNs) f[j].dtsNs = dts;
        previousAnchor = f[j].ptsNs;
    }
    input->isVideo = true;
    return !input->frames.empty();
}

// MPEG-1 Layer II frames: 144 x bit rate / sample rate bytes, plus the padding byte.
bool SplitAudio(Input* input) {
    static const long kbps[] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
    static const long hz[] = {44100, 48000, 32000};
    const std::vector<unsigned char>& a = input->bytes;
    long long samples = 0;
    for (size_t i = 0; i + 4 <= a.size() && a[i] == 0xFF && (a[i + 1] & 0xFE) == 0xFC;) {
        const unsigned bitrate = a[i + 2] >> 4, rate = (a[i + 2] >> 2) & 3;
        if (bitrate == 0 || bitrate == 15 || rate == 3) return false;
        const size_t size =
            static_cast<size_t>(144000 * kbps[bitrate] / hz[rate]) + ((a[i + 2] >> 1) & 1);
        if (i + size > a.size()) break;
        input->frames.push_back({i, size, static_cast<int64_t>(samples * 10000000 / hz[rate]) * 100,
                                 TARN_MUX_SYNC, TARN_MUX_NO_TIME, 0, 0});
        samples += 1152;
        i += size;
    }
    return !input->frames.empty();
}

int Fail(const char* what, tarn_mux_result r) {
    std::fprintf(stderr, "push_files: %s: %s (%s)\n", what, tarn_mux_error_text(r),
                 tarn_mux_reason());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const bool block = argc > 1 && std::strcmp(argv[1], "--timing=block") == 0;
    if (block) {
        --argc;
        ++argv;
    }
    if (argc < 3 || argc - 2 > TARN_MUX_MAX_STREAMS) {
        std::fprintf(stderr,
                     "usage: push_files [--timing=block] OUTPUT VIDEO.m1v [AUDIO.mp2 ...]\n");
        return 2;
    }
    std::vector<Input> inputs(static_cast<size_t>(argc - 2));
    for (size_t k = 0; k < inputs.size(); ++k) {
        inputs[k].path = argv[k + 2];
        const bool ok =
            Load(&inputs[k]) && (k == 0 ? SplitVideo(&inputs[k]) : SplitAudio(&inputs[k]));
        if (!ok) {
            std::fprintf(stderr, "push_files: %s: cannot read or split it\n", inputs[k].path);
            return 1;
        }
    }
    const auto started = std::chrono::steady_clock::now();
    tarn_mux* mux = nullptr;
    tarn_mux_result r = tarn_mux_open_file(argv[1], &mux);
    if (r != TARN_MUX_OK) return Fail(argv[1], r);
    if (block) r = tarn_mux_set_timing(mux, TARN_MUX_TIMING_BLOCK);
    if (r != TARN_MUX_OK) return Fail(argv[1], r);
    for (Input& input : inputs) {
        const Frame& first = input.frames.front();
        r = input.isVideo ? tarn_mux_add_video(mux, input.bytes.data() + first.offset, first.size,
                                               &input.stream)
                          : tarn_mux_add_audio(mux, input.bytes.data() + first.offset, first.size,
                                               &input.stream);
        if (r != TARN_MUX_OK) return Fail(input.path, r);
    }
    // The frame that starts first next, the earlier input on a tie; untimed pictures go with
    // the one before them.
    for (;;) {
        Input* pNext = nullptr;
        int64_t best = 0;
        for (Input& input : inputs) {
            if (input.next == input.frames.size()) continue;
            const int64_t pts = input.frames[input.next].ptsNs;
            if (pNext == nullptr || pts < best) {
                pNext = &input;
                best = pts;
            }
        }
        if (pNext == nullptr) break;
        const Frame& f = pNext->frames[pNext->next++];
        r = tarn_mux_write_dts(mux, pNext->stream, pNext->bytes.data() + f.offset, f.size, f.ptsNs,
                               f.dtsNs, f.flags);
        if (r != TARN_MUX_OK) return Fail(pNext->path, r);
    }
    r = tarn_mux_finish(mux);
    if (r != TARN_MUX_OK) return Fail(argv[1], r);
    tarn_mux_close(mux);
    const std::chrono::duration<double> muxed = std::chrono::steady_clock::now() - started;
    std::printf("mux_seconds %.4f\n", muxed.count());
    return 0;
}
