#pragma once
// Process-wide pseudo-random numbers for uses that need no cryptographic strength: a small linear
// congruential generator, a fast xorshift128 source (the persistent cache picks its eviction
// victims with it) and a better-mixed ISAAC source (random identifiers). What others must not
// guess (nonces, keys) comes from the system's random source instead: QxSystemRandomBytes.
//
// Threads: any thread. QxRandom and QxRandomFast take no lock, so callers that share them across
// threads may see repeated, skipped or interleaved values; QxRandomIsaac holds a lock while it
// takes a value, because two threads refilling its batch at once would walk past the batch's end.

#include <cstddef>
#include <cstdint>

// The next value of seed × 2147201325 + 715136105 (mod 2^32), seed 12 at start-up; bits 14 to 29
// of the new seed. The first three values are 43441, 751 and 45977.
uint16_t QxRandom();

// xorshift128, seeded on first use from the low 32 bits of the monotonic clock in microseconds.
uint32_t QxRandomFast();
// Restarts QxRandomFast from a seed, as its first use does with the clock's value.
void QxSeedRandomFast(uint32_t seed);

// ISAAC, seeded on first use with 256 successive values of the C library's rand(). Each batch of
// 256 results is handed out from its last result to its first.
uint32_t QxRandomIsaac();
// Restarts QxRandomIsaac from 256 seed words, as its first use does with rand()'s values.
void QxSeedRandomIsaac(const uint32_t (&seed)[256]);

// Fills the bytes from the kernel's random source (getrandom, which waits only until the source is
// first seeded after boot); false when it cannot, and the bytes are then not to be used.
bool QxSystemRandomBytes(void* bytes, size_t count);
