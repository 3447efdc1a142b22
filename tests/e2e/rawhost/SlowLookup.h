#pragma once

// The contract between the slow-lookup library and the raw host that uses it.

// The only host name whose lookup is slowed. Under ".invalid", which never
// resolves, and the library answers it itself: it never reaches a resolver.
#define VENDREL_SLOW_LOOKUP_HOST "vendrel-update.slow-lookup.invalid"

// How long a lookup of that name takes before it fails with EAI_NONAME.
#define VENDREL_SLOW_LOOKUP_MS 2000

// Exported by the library: how many lookups of the slow name have begun and
// how many have returned so far.
using VendrelSlowLookupCounter = int (*)();
#define VENDREL_SLOW_LOOKUPS_BEGUN "vendrel_slow_lookups_begun"
#define VENDREL_SLOW_LOOKUPS_RETURNED "vendrel_slow_lookups_returned"
