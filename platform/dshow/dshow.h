// Every DirectShow interface, structure and GUID of the platform layer.
#pragma once

#include "platform/dshow/audio_formats.h"
#include "platform/dshow/event_interfaces.h"
#include "platform/dshow/filter_interfaces.h"
#include "platform/dshow/media_guids.h"
#include "platform/dshow/media_type.h"
#include "platform/dshow/pin_interfaces.h"
#include "platform/dshow/sample_interfaces.h"
#include "platform/dshow/seeking_interfaces.h"
#include "platform/dshow/setup_interfaces.h"
#include "platform/dshow/video_formats.h"
