// Endgame tablebase interface: registry, file mapping and probing.
#pragma once

#include "shell/engine_context.h"
