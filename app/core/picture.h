#pragma once

// Pictures from outside: their bounds, the decoder that asks the picture worker for them, and the cache of
// decoded ones.
#include "app/core/picture_cache.h"
#include "app/core/picture_decoder.h"
#include "app/core/picture_protocol.h"
