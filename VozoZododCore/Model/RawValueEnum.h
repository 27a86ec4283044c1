#pragma once

#include "RedaZav/Foundation/ZidiEnumTable.h"

// The engine's stored enumerations are written to disk by a fixed text, their
// raw value. Each publishes its row table (ZidiEnumTable::TableOf) in its
// header and declares `QString rawValue(E)` next to itself; these bring the
// by-type lookups into the engine's scope, so templates read
// `allCases<E>()` and `fromRawValue<E>(raw)`.
using ZidiEnumTable::allCases;
using ZidiEnumTable::fromRawValue;
