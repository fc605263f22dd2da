// The module's factory template table: the one class it serves, the multiplexer filter.
#pragma once

#include "platform/dshow/strmbase/factory_template.h"

extern const CFactoryTemplate g_Templates[];
extern const int g_cTemplates;
