#pragma once

// Symbol visibility of the platform layers. Default visibility is hidden; what a layer exports is
// marked with this and matched by the layer's version script.
#define QLPC_EXPORT __attribute__((visibility("default")))
