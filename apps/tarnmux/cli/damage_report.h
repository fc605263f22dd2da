// Warnings about damage found in a system stream read as an input or extracted.
#pragma once

#include <string>
#include <vector>

#include "muxing/parsers/system_stream_scan.h"

// "tarnmux: NAME: warning: at offset N: what" for each damage kept, then how many more there
// were.
void ReportSystemStreamDamage(const std::string& name,
                              const std::vector<tarn::tarnmux::SystemStreamDamage>& damage,
                              ULONGLONG nDamage);

// The bytes in front of a system stream's first pack that were skipped, when there were any.
void ReportLeadingBytes(const std::string& name, LONGLONG llLeadingBytes);

// A warning naming each private or reserved stream left out (shown with -q too: a track is never
// dropped without a word); pszDone is what was done to the others ("muxed", "extracted").
void ReportLeftOutStreams(const std::string& name,
                          const std::vector<tarn::tarnmux::LeftOutStream>& streams,
                          const char* pszDone);
