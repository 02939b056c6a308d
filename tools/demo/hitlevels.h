#pragma once
// What a transient shaper did to a drum recording, in the figures a musician reads: the level of the
// first 10 ms after each hit (the attack) and of 50 to 200 ms after it (the tail), input beside output.

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

namespace demo {

// Frame indices where hits start in mono audio (the channels' mean): the start of a 1 ms window whose
// level is at least 12 dB above the 10 ms before it and above -50 dBFS, at least 100 ms after the
// previous hit.
std::vector<size_t> findHits(const std::vector<float>& mono, double sampleRate);

struct HitLevels
{
    double attackDb = 0.0; // RMS of the first 10 ms after each hit, over all hits, dBFS
    double tailDb = 0.0;   // RMS of 50 to 200 ms after each hit (up to the next hit), dBFS
};

// The levels of `mono` around the given hits.
HitLevels measureHits(const std::vector<float>& mono, double sampleRate, const std::vector<size_t>& hits);

// What a change of attack and tail levels (output minus input, dB) did, in words: the attacks' change,
// and the tails' change measured against the attacks ("softer attacks, tails 3.5 dB up against the
// attacks"), or a change of level alone when both moved together. `stageDb`, when finite, is what the
// output stage alone does to the level; a change of level alone that matches it is said to come from it.
std::string describeChange(double attackDb, double tailDb, double stageDb = NAN);

// A change in dB as the table prints it: one decimal, with its sign, never "-0.0".
std::string signedDb(double change);

} // namespace demo
