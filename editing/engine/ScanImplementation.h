#pragma once

// Which form of the vectorised scans over text runs; every form gives the same
// results, so tests and fuzzers compare them. Best takes the widest vectors the
// processor has, Narrow 16-byte vectors even where wider ones are at hand,
// Portable none.
enum class ScanImplementation { Best, Narrow, Portable };
