// Calls out of order, bad arguments, refused streams, failing outputs: each case is refused with
// its result and words, nothing crashes, and afterwards the output is either absent or a whole,
// well-formed stream.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "systemstream/system_stream_file.h"
#include "tests/libtarnmux/sample_frames.h"
#include "tests/support/scoped_temp_dir.h"

namespace tarn::libtarnmux::test {
namespace {

// The bundled samples' first frames, and headers made from them for refused streams.
struct Headers {
    PushStream video = ReadSampleStream("testsrc-352x288-25fps.m1v");
    PushStream audio = ReadSampleStream("sine-48k-stereo-192k.mp2");
    PushStream layer3 = ReadSampleStream("sine-44k1-stereo-128k.mp3");

    // Only the first 12 bytes of the first picture are kept, so the extension's start code begins
    // at offset 12, the offset the Mpeg2Video case looks for in the reason.
    Bytes Mpeg2Video() const {
        Bytes header(video.frames.at(0).data.begin(), video.frames.at(0).data.begin() + 12);
        // A sequence extension (identifier 1) right behind the sequence header.
        for (unsigned char b : {0x00, 0x00, 0x01, 0xB5, 0x14, 0x8A, 0x00, 0x01, 0x00, 0x00}) {
            header.push_back(b);
        }
        return header;
    }
    // A frame of the 44.1 kHz Layer III sample.
    Bytes Layer3Frame() const { return layer3.frames.at(1).data; }
    Bytes FreeFormatAudio() const {
        Bytes header(audio.frames.at(0).data.begin(), audio.frames.at(0).data.begin() + 4);
        // The mask clears the upper four bits of the third header byte and keeps the lower four,
        // so the sampling rate stays as it was and the bit rate is the only thing to refuse.
        header[2] &= 0x0F;  // bit rate index 0
        return header;
    }
};

// What a case leaves for the checks: the mux (closed by the fixture) and the call's result.
struct Session {
    tarn_mux* mux = nullptr;
    // Both numbers stay -1 until an add call succeeds in storing one, so a write to a stream that
    // was never added uses a number no stream has.
    int video = -1;
    int audio = -1;
    std::string path;
    const Headers* pHeaders = nullptr;
    bool bFinished = false;

    // The flag stays set once a finish has succeeded. In FinishTwice the second call is refused,
    // yet the file of the first one stands and ExpectNoBadStream has to expect it.
    tarn_mux_result Finish() {
        const tarn_mux_result result = tarn_mux_finish(mux);
        bFinished = bFinished || result == TARN_MUX_OK;
        return result;
    }

    // The whole first picture is handed over as the header, since it begins with the sequence
    // header. frames[0] is unchecked here; SetUp has made sure that it exists.
    tarn_mux_result AddVideo() {
        const Bytes& first = pHeaders->video.frames[0].data;
        return tarn_mux_add_video(mux, first.data(), first.size(), &video);
    }
    tarn_mux_result AddAudio() {
        const Bytes& first = pHeaders->audio.frames[0].data;
        return tarn_mux_add_audio(mux, first.data(), first.size(), &audio);
    }
    // at() throws when the sample has fewer frames than a case asks for, so a sample that is too
    // short fails the test instead of reading past the end.
    tarn_mux_result WriteVideo(size_t i) {
        const PushFrame& frame = pHeaders->video.frames.at(i);
        return tarn_mux_write(mux, video, frame.data.data(), frame.data.size(), frame.llTimeNs,
                              frame.bSync ? TARN_MUX_SYNC : 0);
    }
    tarn_mux_result WriteAudio(size_t i) {
        const PushFrame& frame = pHeaders->audio.frames.at(i);
        return tarn_mux_write(mux, audio, frame.data.data(), frame.data.size(), frame.llTimeNs,
                              TARN_MUX_SYNC);
    }
    // Writes the bytes of picture i under a time the case picks, so that the time is the only
    // thing wrong with the call.
    tarn_mux_result WriteVideoAt(size_t i, int64_t llTimeNs) {
        const PushFrame& frame = pHeaders->video.frames.at(i);
        return tarn_mux_write(mux, video, frame.data.data(), frame.data.size(), llTimeNs,
                              frame.bSync ? TARN_MUX_SYNC : 0);
    }
    tarn_mux_result WriteAudioAt(size_t i, int64_t llTimeNs) {
        const PushFrame& frame = pHeaders->audio.frames.at(i);
        return tarn_mux_write(mux, audio, frame.data.data(), frame.data.size(), llTimeNs,
                              TARN_MUX_SYNC);
    }
    // Both streams added and their first frames written.
    tarn_mux_result Started() {
        // Each step runs only if the one before it succeeded, and the first failure is returned.
        // Both streams have to be added before WriteVideo, because no stream can be added after
        // the first write. Many cases ignore the result: if the start fails, their last call is
        // refused for another reason and the words do not match.
        tarn_mux_result result = AddVideo();
        if (result == TARN_MUX_OK) result = AddAudio();
        if (result == TARN_MUX_OK) result = WriteVideo(0);
        if (result == TARN_MUX_OK) result = WriteAudio(0);
        return result;
    }
};

// The function brings the mux into the state it needs and returns the result of the call under
// test, which TEST_P compares with expected. The reason is matched as a substring, so it need not
// hold the whole text.
struct MisuseCase {
    const char* pszName;
    std::function<tarn_mux_result(Session&)> misuse;
    tarn_mux_result expected;
    const char* pszReason;  // words the reason must hold
};

// Refuses every block it is given, so the failure comes with the first output the library hands
// over.
int FailingWrite(void*, const void*, size_t) { return -1; }

// 64 equal bytes hold neither a video start code nor an audio sync word. They serve as valid
// memory where the content must not matter, and as wrong content where it must; the reasons then
// quote 47 47 47 47.
const Bytes kJunk(64, 0x47);

// The table is built once, on the first call. A case's name is more than a label: TEST_P gives the
// failing callback to the names that contain "Callback" and a file to the others, and gtest
// accepts only letters, digits and underscores in it. A new case must return the result of its
// last, misused call.
const std::vector<MisuseCase>& Cases() {
    static const std::vector<MisuseCase> cases = {
        {"WriteBeforeAnyStream",
         [](Session& s) { return tarn_mux_write(s.mux, 0, kJunk.data(), kJunk.size(), 0, 0); },
         TARN_MUX_E_STATE, "no stream was added"},
        {"StreamAddedAfterTheFirstWrite",
         [](Session& s) {
             // TARN_MUX_OK is not what this case expects, so a setup that fails shows up as a
             // failed test instead of passing for the refusal.
             if (s.AddVideo() != TARN_MUX_OK || s.WriteVideo(0) != TARN_MUX_OK) return TARN_MUX_OK;
             return s.AddAudio();
         },
         TARN_MUX_E_STATE, "before the first write"},
        {"WrongStreamNumberBeforeTheRun",
         [](Session& s) {
             // With a single stream added, number 1 names none. Nothing has been written yet, so
             // the number is checked before the run begins, too.
             s.AddVideo();
             return tarn_mux_write(s.mux, 1, kJunk.data(), kJunk.size(), 0, 0);
         },
         TARN_MUX_E_STREAM, "no stream 1"},
        {"NegativeStreamNumberWhileRunning",
         [](Session& s) {
             s.Started();
             return tarn_mux_write(s.mux, -1, kJunk.data(), kJunk.size(), 0, 0);
         },
         TARN_MUX_E_STREAM, "no stream -1"},
        {"NullFrame",
         [](Session& s) {
             s.Started();
             // The size is 10 and not 0, so that the null pointer is what gets refused and not an
             // empty frame.
             return tarn_mux_write(s.mux, s.audio, nullptr, 10, 0, 0);
         },
         TARN_MUX_E_ARGUMENT, "null"},
        {"NullSequenceHeader",
         [](Session& s) { return tarn_mux_add_video(s.mux, nullptr, 12, &s.video); },
         TARN_MUX_E_ARGUMENT, "no sequence header"},
        {"NullStreamNumber",
         [](Session& s) {
             const Bytes& first = s.pHeaders->audio.frames[0].data;
             // The header is a good one; only the pointer for the stream number is missing.
             return tarn_mux_add_audio(s.mux, first.data(), first.size(), nullptr);
         },
         TARN_MUX_E_ARGUMENT, "no place for the stream"},
        {"NullMux",
         [](Session&) { return tarn_mux_write(nullptr, 0, kJunk.data(), kJunk.size(), 0, 0); },
         TARN_MUX_E_ARGUMENT, "no mux"},
        {"NullSummary",
         [](Session& s) { return tarn_mux_get_summary(s.mux, nullptr); }, TARN_MUX_E_ARGUMENT,
         "no place for the summary"},
        {"FrameOfZeroBytes",
         [](Session& s) {
             s.Started();
             // The pointer is valid and only the size is 0. The expected words speak of the size
             // and not of the junk content, so the size has to be checked first.
             return tarn_mux_write(s.mux, s.audio, kJunk.data(), 0, 0, 0);
         },
         TARN_MUX_E_ARGUMENT, "0 bytes"},
        {"AudioFrameAboveTheLimit",
         [](Session& s) {
             s.Started();
             // One byte above the limit, which makes the 4097 bytes named in the reason. The zeros
             // are no audio frame either, but the size must be refused before the content is
             // looked at, or the result would be TARN_MUX_E_ARGUMENT.
             const Bytes big(TARN_MUX_MAX_AUDIO_FRAME_BYTES + 1, 0);
             return tarn_mux_write(s.mux, s.audio, big.data(), big.size(), 0, TARN_MUX_SYNC);
         },
         TARN_MUX_E_TOO_LARGE, "4097 bytes"},
        {"PictureAboveTheLimit",
         [](Session& s) {
             s.Started();
             // As with the audio frame, the picture is one byte too large and holds only zeros,
             // and the size has to decide.
             const Bytes big(TARN_MUX_MAX_PICTURE_BYTES + 1, 0);
             return tarn_mux_write(s.mux, s.video, big.data(), big.size(), 0, 0);
         },
         TARN_MUX_E_TOO_LARGE, "above the"},
        {"TimeBeforeZero",
         [](Session& s) {
             s.Started();
             // The bytes are junk as well, so the expected words also show that the time is
             // checked ahead of the content.
             return tarn_mux_write(s.mux, s.audio, kJunk.data(), kJunk.size(), -5, 0);
         },
         TARN_MUX_E_ARGUMENT, "before 0"},
        {"CloseWithoutFinish",
         [](Session& s) {
             // The one case in which every call must succeed. It writes up to 40 pictures and no
             // further audio, then leaves the mux unfinished; the checks after the close expect no
             // file and no temporary.
             tarn_mux_result result = s.Started();
             for (size_t i = 1; result == TARN_MUX_OK && i < 40; ++i) result = s.WriteVideo(i);
             return result;
         },
         TARN_MUX_OK, ""},
        {"FinishTwice",
         [](Session& s) {
             s.Started();
             // This finish succeeds and sets bFinished, so a whole stream must remain even though
             // the second finish is refused.
             s.Finish();
             return s.Finish();
         },
         TARN_MUX_E_STATE, "finished"},
        {"WriteAfterFinish",
         [](Session& s) {
             s.Started();
             s.Finish();
             return s.WriteAudio(1);
         },
         TARN_MUX_E_STATE, "the mux is finished"},
        {"FinishWithoutStreams", [](Session& s) { return s.Finish(); },
         TARN_MUX_E_STATE, "no stream was added"},
        {"FinishWithoutAnyFrame",
         [](Session& s) {
             // Streams exist but hold no frame, which is refused with other words than a mux
             // without streams.
             s.AddVideo();
             s.AddAudio();
             return s.Finish();
         },
         TARN_MUX_E_STATE, "no stream holds a frame"},
        // Frames that are not what their stream is.
        {"RandomBytesAsAPicture",
         [](Session& s) {
             s.Started();
             // 40,000,000 ns is the time of the second picture at 25 pictures a second, so the
             // time is fine and only the bytes can be refused.
             return tarn_mux_write(s.mux, s.video, kJunk.data(), kJunk.size(), 40'000'000, 0);
         },
         TARN_MUX_E_ARGUMENT, "not a picture: a picture begins with a picture, GOP or sequence "
                              "start code (00 00 01 00, B8 or B3), this one with 47 47 47 47"},
        {"SequenceHeaderWithoutAPicture",
         [](Session& s) {
             s.Started();
             const Bytes& first = s.pHeaders->video.frames[0].data;
             // The 12 bytes begin with 00 00 01 B3 and so pass the check that turns random bytes
             // away. They end before any picture header, which is what this case is about.
             const Bytes header(first.begin(), first.begin() + 12);
             return tarn_mux_write(s.mux, s.video, header.data(), header.size(), 40'000'000, 0);
         },
         TARN_MUX_E_ARGUMENT, "hold no whole picture header"},
        {"A44kFrameInA48kStream",
         [](Session& s) {
             s.Started();
             const Bytes frame = s.pHeaders->Layer3Frame();
             // 24,000,000 ns is where the second frame of the 48 kHz stream belongs: 1152 samples
             // / 48000 Hz = 24 ms. The frame is whole and on time, but of another layer and
             // sampling rate than the stream.
             return tarn_mux_write(s.mux, s.audio, frame.data(), frame.size(), 24'000'000,
                                   TARN_MUX_SYNC);
         },
         TARN_MUX_E_ARGUMENT, "its header says MPEG-1 layer III, 44100 Hz, two channels, the "
                              "stream is MPEG-1 layer II, 48000 Hz, two channels"},
        {"RandomBytesAsAnAudioFrame",
         [](Session& s) {
             s.Started();
             return tarn_mux_write(s.mux, s.audio, kJunk.data(), kJunk.size(), 24'000'000,
                                   TARN_MUX_SYNC);
         },
         TARN_MUX_E_ARGUMENT, "not an MPEG audio frame: it begins with 47 47 47 47"},
        // Times that cannot be the stream's: both times are in the words.
        {"AudioTimeBackToZero",
         [](Session& s) {
             s.Started();
             // Frames 1 to 9 follow the first one 24 ms apart, so the last is decoded at 9 x 24 ms
             // = 0.216 s, the time the reason names. Frame 10 then comes with time 0.
             for (size_t i = 1; i < 10; ++i) s.WriteAudio(i);
             return s.WriteAudioAt(10, 0);
         },
         TARN_MUX_E_ARGUMENT, "the decoding time 0.000000000 s goes back: the stream's previous "
                              "frame was decoded at 0.216000000 s"},
        {"IPictureBackToZero",
         [](Session& s) {
             s.Started();
             // After pictures 1 to 12, at 40 ms each, the last I- or P-picture is presented at 12
             // x 40 ms = 0.48 s. The first picture is then sent again with its old time 0.
             for (size_t i = 1; i < 13; ++i) s.WriteVideo(i);
             return s.WriteVideoAt(0, 0);
         },
         TARN_MUX_E_ARGUMENT, "the presentation time 0.000000000 s goes back: it is before the "
                              "time of the last I- or P-picture, 0.480000000 s"},
        {"JumpOfThirtyHours",
         [](Session& s) {
             s.Started();
             // 30 hours are 108000 s, and the 24 ms of the second frame make it 108000.024 s. The
             // LL keeps the product in 64 bits; in int it would overflow.
             return s.WriteAudioAt(1, 30LL * 3600 * 1'000'000'000 + 24'000'000);
         },
         TARN_MUX_E_ARGUMENT, "the time 108000.024000000 s is more than a day from the stream's "
                              "previous frame's 0.000000000 s"},
        {"FirstTimeNearTheEndOfTheRange",
         [](Session& s) {
             s.AddVideo();
             s.AddAudio();
             // No frame comes before this one, so the distance is measured from the start, 0. The
             // time is one below the largest int64_t, and the check has to refuse it without
             // overflowing in its own arithmetic.
             return s.WriteAudioAt(0, INT64_MAX - 1);
         },
         TARN_MUX_E_ARGUMENT, "the time 9223372036.854775806 s is more than a day from the start, "
                              "0.000000000 s"},
        {"DecodingTimeGoesBack",
         [](Session& s) {
             s.Started();
             const PushFrame& frame = s.pHeaders->video.frames.at(1);
             // This write is expected to be accepted: decoded at 80 ms, presented at 120 ms. It
             // sets the previous decoding time the next call is compared with; if it were refused,
             // the reason below would name another time.
             tarn_mux_write_dts(s.mux, s.video, frame.data.data(), frame.data.size(), 120'000'000,
                                80'000'000, 0);
             // Taken alone these times are in order, 40 ms before 160 ms. Only the step back from
             // 80 ms to 40 ms is wrong.
             return tarn_mux_write_dts(s.mux, s.video, frame.data.data(), frame.data.size(),
                                       160'000'000, 40'000'000, 0);
         },
         TARN_MUX_E_ARGUMENT, "the decoding time 0.040000000 s goes back: the stream's previous "
                              "frame was decoded at 0.080000000 s"},
        {"DecodingTimeAfterPresentation",
         [](Session& s) {
             s.Started();
             const PushFrame& frame = s.pHeaders->video.frames.at(1);
             // The presentation time comes first in the argument list, so this picture would be
             // shown at 40 ms and decoded at 80 ms.
             return tarn_mux_write_dts(s.mux, s.video, frame.data.data(), frame.data.size(),
                                       40'000'000, 80'000'000, 0);
         },
         TARN_MUX_E_ARGUMENT, "the decoding time 0.080000000 s is after the presentation time "
                              "0.040000000 s"},
        {"Mpeg2Video",
         [](Session& s) {
             const Bytes header = s.pHeaders->Mpeg2Video();
             return tarn_mux_add_video(s.mux, header.data(), header.size(), &s.video);
         },
         TARN_MUX_E_UNSUPPORTED, "MPEG-2 video (a sequence extension at offset 12): only MPEG-1 "
                                 "video can be muxed"},
        {"FreeFormatAudio",
         [](Session& s) {
             const Bytes header = s.pHeaders->FreeFormatAudio();
             return tarn_mux_add_audio(s.mux, header.data(), header.size(), &s.audio);
         },
         TARN_MUX_E_UNSUPPORTED, "free-format MPEG audio"},
        {"AudioAt8kHz",
         [](Session& s) {
             // MPEG-2.5 layer II, 8000 Hz, mono.
             const Bytes header = {0xFF, 0xE5, 0x88, 0xC4};
             // The header itself is well formed, so the refusal is about the rate and not about
             // the bytes.
             return tarn_mux_add_audio(s.mux, header.data(), header.size(), &s.audio);
         },
         TARN_MUX_E_UNSUPPORTED, "audio at 8000 Hz is below the 16000 Hz the multiplexer accepts"},
        {"NoAudioHeader",
         [](Session& s) { return tarn_mux_add_audio(s.mux, kJunk.data(), kJunk.size(), &s.audio); },
         TARN_MUX_E_UNSUPPORTED, "not an MPEG audio frame header"},
        {"SeventeenStreams",
         [](Session& s) {
             // Fills the mux up to its limit. An add that fails inside the loop returns
             // TARN_MUX_OK, which the case does not expect, so only the add after the last
             // permitted one can pass. Each add overwrites the stream number, which is not needed
             // here.
             for (int i = 0; i < TARN_MUX_MAX_STREAMS; ++i) {
                 if (s.AddAudio() != TARN_MUX_OK) return TARN_MUX_OK;
             }
             return s.AddAudio();
         },
         TARN_MUX_E_UNSUPPORTED, "at most 16"},
        {"CallbackFails",
         [](Session& s) {
             // The case does not fix which call reports the failure. It stops at the first result
             // that is not OK, and if all the writes pass, the finish has to report it.
             tarn_mux_result result = s.Started();
             for (size_t i = 1; result == TARN_MUX_OK && i < 40; ++i) {
                 result = s.WriteVideo(i);
                 if (result == TARN_MUX_OK) result = s.WriteAudio(i);
             }
             return result == TARN_MUX_OK ? s.Finish() : result;
         },
         TARN_MUX_E_CALLBACK, "the write callback reported a failure"},
        {"WriteAfterTheCallbackFailed",
         [](Session& s) {
             // Both results are ignored: by the end of the finish the callback must have failed.
             // The write after it has to give TARN_MUX_E_STOPPED with the callback's reason, not
             // the TARN_MUX_E_STATE of a finished mux.
             s.Started();
             s.Finish();
             return s.WriteAudio(1);
         },
         TARN_MUX_E_STOPPED, "the write callback reported a failure"},
    };
    return cases;
}

// gtest builds a new fixture for every case, so each has its own directory and reads the samples
// anew.
class Misuse : public ::testing::TestWithParam<MisuseCase> {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_Dir.Path().empty());
        // The last argument replaces the value set by the case before, which pointed into another
        // directory. ExpectNoBadStream skips this file name when it looks for leftovers, so the
        // two must stay the same.
        setenv("TARN_REGISTRY", (m_Dir.Path() + "/registry").c_str(), 1);
        // Session takes frames[0] without a check. A fatal failure in SetUp keeps the test body
        // from running on a sample that was not read.
        ASSERT_FALSE(m_Headers.video.frames.empty());
        ASSERT_FALSE(m_Headers.audio.frames.empty());
    }

    // No file under the output's name and no temporary beside it, or, after a finish that
    // succeeded, a well-formed stream.
    void ExpectNoBadStream(const std::string& path, bool bFinished) {
        // Lists the whole directory and not just the output, so a temporary under any other name
        // is found, too.
        for (const std::string& file : m_Dir.Files()) {
            if (file.ends_with("/registry")) continue;
            EXPECT_EQ(path, file) << "left behind";
        }
        struct stat info {};
        const bool bExists = stat(path.c_str(), &info) == 0;
        // The file must exist exactly when a finish succeeded. The callback cases write no file
        // and finish without success, so both sides are false for them.
        EXPECT_EQ(bFinished, bExists);
        if (!bExists) return;
        SYSTEM_STREAM_PARSE_OPTIONS options;
        // Only the structure of the stream is judged here, so the payload need not be gathered.
        options.bCollectPayload = false;
        SYSTEM_STREAM_REPORT report;
        ASSERT_EQ(S_OK, ParseSystemStreamFile(path.c_str(), options, &report));
        // The message is evaluated only if the expectation fails, so at(0) is not reached on a
        // valid report with an empty list.
        EXPECT_TRUE(report.IsValid()) << report.violations.at(0).message;
        // The end code is checked separately, so that a stream cut off before its end does not
        // pass for a whole one.
        EXPECT_TRUE(report.llEndCodeOffset.has_value()) << "a stream without its end";
    }

    tarn::testing::ScopedTempDir m_Dir;
    Headers m_Headers;
};

// Opens an output, runs the case, checks result and words, closes the mux and only then looks at
// the directory. The order matters: the reason is read before another call on the mux can change
// it, and an unfinished output is expected to be gone only after the close.
TEST_P(Misuse, IsRefusedInWordsAndLeavesNoBadStream) {
    const MisuseCase& param = GetParam();
    Session session;
    session.pHeaders = &m_Headers;
    session.path = m_Dir.Path() + "/out.mpg";
    // The callback cases need their output before the case runs; the others write a file.
    const bool bCallback = std::string(param.pszName).find("Callback") != std::string::npos;
    // The callback sessions never create session.path, yet keep it, so the check at the end finds
    // nothing there.
    const tarn_mux_result opened =
        bCallback ? tarn_mux_open_callback(&FailingWrite, nullptr, &session.mux)
                  : tarn_mux_open_file(session.path.c_str(), &session.mux);
    ASSERT_EQ(TARN_MUX_OK, opened) << tarn_mux_reason();

    EXPECT_EQ(param.expected, param.misuse(session)) << tarn_mux_reason();
    EXPECT_NE(std::string::npos, std::string(tarn_mux_reason()).find(param.pszReason))
        << tarn_mux_reason();
    // Every expected result needs a general text as well, TARN_MUX_OK included.
    EXPECT_NE(nullptr, tarn_mux_error_text(param.expected));
    // The close has to succeed whatever the case did before: after a refusal, a failed callback, a
    // finish or none.
    EXPECT_EQ(TARN_MUX_OK, tarn_mux_close(session.mux));
    ExpectNoBadStream(session.path, session.bFinished);
}

INSTANTIATE_TEST_SUITE_P(Table, Misuse, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<MisuseCase>& param) {
                             // The names become part of the test names, so they must be unique
                             // within the table.
                             return std::string(param.param.pszName);
                         });

// Here the open call itself is what must be refused. The function gets the test's directory to
// build a path from and the place for the mux, which it hands on to the library.
struct OpenCase {
    const char* pszName;
    std::function<tarn_mux_result(const std::string& dir, tarn_mux** ppMux)> open;
    tarn_mux_result expected;
    const char* pszReason;
};

class OpenMisuse : public ::testing::TestWithParam<OpenCase> {
protected:
    tarn::testing::ScopedTempDir m_Dir;
};

TEST_P(OpenMisuse, IsRefusedWithoutAMux) {
    const OpenCase& param = GetParam();
    // Starts as a pointer that is not null, so the check below shows that a refused open sets it
    // to null and does not just leave it alone. It is never used as a mux.
    tarn_mux* mux = reinterpret_cast<tarn_mux*>(&m_Dir);
    EXPECT_EQ(param.expected, param.open(m_Dir.Path(), &mux));
    EXPECT_NE(std::string::npos, std::string(tarn_mux_reason()).find(param.pszReason))
        << tarn_mux_reason();
    EXPECT_EQ(nullptr, mux);
    // A refused open must not leave an output or a temporary behind.
    EXPECT_TRUE(m_Dir.Files().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, OpenMisuse,
    ::testing::Values(
        OpenCase{"DirectoryMissing",
                 [](const std::string& dir, tarn_mux** pp) {
                     // Only the last part of a path can be created; the directory before it is
                     // missing.
                     return tarn_mux_open_file((dir + "/missing/out.mpg").c_str(), pp);
                 },
                 TARN_MUX_E_OUTPUT, "cannot create the output"},
        OpenCase{"PathIsADirectory",
                 [](const std::string& dir, tarn_mux** pp) {
                     // The directory exists, so it is the kind of the target that makes the open
                     // fail.
                     return tarn_mux_open_file(dir.c_str(), pp);
                 },
                 TARN_MUX_E_OUTPUT, "cannot create the output"},
        OpenCase{"NullPath",
                 [](const std::string&, tarn_mux** pp) { return tarn_mux_open_file(nullptr, pp); },
                 TARN_MUX_E_ARGUMENT, "no output path"},
        OpenCase{"NegativeDescriptor",
                 [](const std::string&, tarn_mux** pp) { return tarn_mux_open_fd(-1, pp); },
                 TARN_MUX_E_OUTPUT, "descriptor -1"},
        OpenCase{"NullCallback",
                 [](const std::string&, tarn_mux** pp) {
                     return tarn_mux_open_callback(nullptr, nullptr, pp);
                 },
                 TARN_MUX_E_ARGUMENT, "no write callback"}),
    [](const ::testing::TestParamInfo<OpenCase>& param) { return std::string(param.param.pszName); });

TEST(OpenMisuseNull, NoPlaceForTheMux) {
    // With no place for the mux there is nothing to set to null, so this stands outside the table
    // and checks the result alone.
    EXPECT_EQ(TARN_MUX_E_ARGUMENT, tarn_mux_open_callback(&FailingWrite, nullptr, nullptr));
    // Closing null counts as success, so a caller can close after a refused open without a check.
    EXPECT_EQ(TARN_MUX_OK, tarn_mux_close(nullptr));
}

}  // namespace
}  // namespace tarn::libtarnmux::test
