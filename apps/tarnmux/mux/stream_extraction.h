// `tarnmux extract`: each stream of a system stream written, byte for byte, to a file of its own
// in one pass over the input. Every file is written as the muxer writes its output: under a
// temporary name until the whole input is read, so that no failed run leaves a partial file
// under a final name.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "muxing/parsers/system_stream_scan.h"

namespace tarn::tarnmux {

struct EXTRACT_REQUEST {
    std::string input;      // "-": standard input
    std::string directory;  // empty: beside the input (the current directory for "-")
    // The streams to write; empty: every MPEG-1 video and MPEG audio stream.
    std::vector<BYTE> streams;
    // One stream written to this path ("-": standard output) instead of its own name.
    std::optional<std::string> output;
};

struct EXTRACTED_STREAM {
    BYTE bStreamId = 0;
    std::string path;  // as written ("-" for standard output)
    ULONGLONG cbBytes = 0;
    ULONGLONG nPackets = 0;
};

struct EXTRACT_RESULT {
    std::vector<EXTRACTED_STREAM> streams;  // in the order of their first packets
    LeftOutPackets padding;
    LeftOutPackets other;  // streams neither chosen nor padding
    // Private and reserved streams left out when no stream was chosen, stream by stream.
    std::vector<LeftOutStream> otherStreams;
    // Bytes in front of the first pack, skipped.
    LONGLONG llLeadingBytes = 0;
    ULONGLONG nPacks = 0;
    std::vector<SystemStreamDamage> damage;
    ULONGLONG nDamage = 0;
};

// What failed, for the message: the input's fault (refused content, a stream not in it), or
// one output's, named by path.
struct EXTRACT_FAILURE {
    std::string subject;  // the file the message is about; empty: the input
    std::string reason;   // in words; empty: the result code tells it
    int nErrno = 0;       // the errno of the failed system call, 0 when none
};

// "BASE.0xE0.m1v" in directory (or beside input), BASE being the input's file name without its
// extension; ext without the dot.
std::string ExtractedFileName(const std::string& input, const std::string& directory,
                              BYTE bStreamId, const char* pszExtension);

// The extension for a stream by its id and first payload bytes: "m1v" for video, "m2v" when its
// sequence header has an MPEG-2 sequence extension; "mp1", "mp2" or "mp3" by the layer of the
// first audio frame ("mpa" when none is found); "bin" otherwise.
const char* ExtractedExtension(BYTE bStreamId, const BYTE* pFirst, size_t cbFirst);

// Writes the streams. VFW_E_UNSUPPORTED_STREAM or VFW_E_INVALID_FILE_FORMAT when the input is
// not an MPEG-1 system stream or a chosen stream is not in it, a system failure otherwise; the
// reason in *pFailure.
HRESULT ExtractStreams(const EXTRACT_REQUEST& request, EXTRACT_RESULT* pResult,
                       EXTRACT_FAILURE* pFailure);

}  // namespace tarn::tarnmux
