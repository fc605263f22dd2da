/*
 * Prints one warning for each kept place of damage, then one for the remainder.
 */
#include "apps/tarnmux/cli/damage_report.h"

#include "apps/tarnmux/cli/messages.h"

void ReportSystemStreamDamage(const std::string& name,
                              const std::vector<tarn::tarnmux::SystemStreamDamage>& damage,
                              ULONGLONG nDamage) {
    for (const tarn::tarnmux::SystemStreamDamage& place : damage) {
        ReportMessage(name.c_str(),
                      "warning: at offset " + std::to_string(place.llOffset) + ": " + place.text);
    }
    // With 25 places found and 20 kept this reports 5 more; the test also stops the unsigned
    // subtraction from wrapping.
    if (nDamage > damage.size()) {
        ReportMessage(name.c_str(), "warning: " + std::to_string(nDamage - damage.size()) +
                                        " more places of damage");
    }
}
