// The benchmarks' one replacement of the global allocation functions: each
// benchmark that watches host allocations reads the count (support/alloc_count.h).
#include "support/counting_new.h"
