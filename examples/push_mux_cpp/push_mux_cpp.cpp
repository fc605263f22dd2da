// push_mux_cpp OUTPUT AUDIO.mp2: muxes an MPEG-1 Layer II stream alone with tarn/mux.hpp,
// handing the system stream to a callback that writes it to OUTPUT ("-": standard output).
#include <tarn/mux.hpp>

#include <array>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

namespace {

// Indexed by the header's four-bit field; there is no entry 15, so FrameLength must reject that
// value before the lookup.
constexpr std::array<long, 15> kKbps = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
constexpr std::array<long, 3> kHz = {44100, 48000, 32000};

// The Layer II frame at the front of bytes: its length, 0 when it is none or is cut short.
size_t FrameLength(std::span<const std::byte> bytes) {
    if (bytes.size() < 4) return 0;
    const auto b = [&](size_t i) { return std::to_integer<unsigned>(bytes[i]); };
    const unsigned bitrate = b(2) >> 4, rate = (b(2) >> 2) & 3;
    // Masking the low bit of the second byte accepts frames with or without a CRC.
    if (b(0) != 0xFF || (b(1) & 0xFE) != 0xFC || bitrate == 0 || bitrate == 15 || rate == 3) return 0;
    // For example, a third byte of 0xC0 means 256 kbit/s at 44100 Hz: 36864000 / 44100 gives 835,
    // and a set padding bit makes it 836.
    const size_t length = static_cast<size_t>(144000 * kKbps[bitrate] / kHz[rate]) + ((b(2) >> 1) & 1);
    return length <= bytes.size() ? length : 0;
}

int Fail(const char* what, const tarn::MuxStatus& status) {
    std::cerr << "push_mux_cpp: " << what << ": " << status.reason() << '\n';
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: push_mux_cpp OUTPUT AUDIO.mp2\n";
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    const std::vector<char> file{std::istreambuf_iterator<char>(in), {}};
    // A view into file, which must outlive every use of audio.
    const std::span<const std::byte> audio = std::as_bytes(std::span(file));
    FILE* out = std::string(argv[1]) == "-" ? stdout : std::fopen(argv[1], "wb");
    if (out == nullptr || audio.empty()) {
        std::cerr << "push_mux_cpp: cannot open the files\n";
        return 1;
    }
    auto opened = tarn::Mux::OpenCallback([out](std::span<const std::byte> bytes) {
        // A short write returns false, which tells the mux that the output failed.
        return std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    });
    if (!opened) return Fail("cannot open the mux", opened.status());
    tarn::Mux mux = std::move(opened).value();
    auto stream = mux.AddAudio(audio);
    if (!stream) return Fail(argv[2], stream.status());

    const long rate = kHz[(std::to_integer<unsigned>(audio[2]) >> 2) & 3];
    long long samples = 0;
    // Ends at the first bytes that are not a complete frame; at the end of the data the subspan is
    // empty and FrameLength gives 0.
    for (size_t at = 0, length; (length = FrameLength(audio.subspan(at))) != 0; at += length) {
        // Computed from the running sample total, so rounding never accumulates. The second frame
        // at 44100 Hz starts at 261224 units of 100 ns, or 26122400 ns.
        const std::chrono::nanoseconds time(samples * 10'000'000 / rate * 100);
        if (auto written = mux.Write(stream.value(), audio.subspan(at, length), time, tarn::kSync);
            !written) {
            return Fail(argv[2], written);
        }
        samples += 1152;
    }
    if (auto finished = mux.Finish(); !finished) return Fail(argv[1], finished);
    const tarn_mux_summary summary = mux.Summary().value();
    // The figures go to standard error because standard output may be carrying the stream itself.
    std::cerr << summary.streams[0].frames << " frames, " << summary.output_bytes << " bytes, "
              << summary.packs << " packs\n";
    // Buffered bytes may fail to reach the disk only at fclose, so its result decides the exit
    // code.
    return out == stdout || std::fclose(out) == 0 ? 0 : 1;
}
