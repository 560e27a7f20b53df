// Search interface: transposition and game tables, move picking, searches and draw detection.
#pragma once

#include "shell/engine_context.h"

// Per-thread search tables (start-up).
void initSearchTables(EngineContext& c);

// Transposition table (transposition.cpp).
void ttMap();
void ttClear();
void gameClear();
