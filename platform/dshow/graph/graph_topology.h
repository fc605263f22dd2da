// How the filters of a graph are connected: the order in which state changes reach them and
// which of them end streams (renderers).
#pragma once

#include <vector>

#include "platform/dshow/filter_interfaces.h"
#include "platform/dshow/pin_interfaces.h"

// Every pin of a filter, each carrying a reference the caller releases.
HRESULT CollectPins(IBaseFilter* pFilter, std::vector<IPin*>* pPins);
void ReleasePins(std::vector<IPin*>* pPins);

// The filters ordered so that each comes after every filter downstream of it: renderers
// first, sources last. State changes go in this order, so that a filter never delivers to
// a neighbour that is not yet ready for it, and so that stopping a renderer (which decommits
// the allocator it shares with its upstream neighbour) releases a source blocked on it.
HRESULT OrderDownstreamFirst(const std::vector<IBaseFilter*>& filters,
                             std::vector<IBaseFilter*>* pOrdered);

// A renderer has at least one connected input pin and no connected output pin; each one is
// expected to send EC_COMPLETE when its stream ends.
bool IsRenderer(IBaseFilter* pFilter);
