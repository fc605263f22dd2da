// The class identifier of "Tarn MPEG1 Multiplexer (2.0)", for applications that create the
// filter with CoCreateInstance once libtarnmpeg1mux.so is registered.
#pragma once

#include "platform/win32/guid.h"

// {A3ADE547-B67E-4B97-B804-32C7BEA85814}
inline constexpr CLSID CLSID_TarnMpeg1Mux = {
    0xA3ADE547, 0xB67E, 0x4B97, {0xB8, 0x04, 0x32, 0xC7, 0xBE, 0xA8, 0x58, 0x14}};
