// Where libtarnmux finds the multiplexer's module when its class is not registered: beside the
// library (the build tree), else in tarn/ below the library's directory (the installed tree).
#pragma once

#include <string>

namespace tarn::libtarnmux {

// Empty when the library cannot tell where it is.
std::string MultiplexerModulePath();

}  // namespace tarn::libtarnmux
