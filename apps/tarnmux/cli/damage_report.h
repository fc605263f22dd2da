// Warnings about damage found in a system stream read as an input or extracted.
#pragma once

#include <string>
#include <vector>

#include "apps/tarnmux/parsers/system_stream_packets.h"

// "tarnmux: NAME: warning: at offset N: what" for each damage kept, then how many more there
// were.
void ReportSystemStreamDamage(const std::string& name,
                              const std::vector<tarn::tarnmux::SystemStreamDamage>& damage,
                              ULONGLONG nDamage);
