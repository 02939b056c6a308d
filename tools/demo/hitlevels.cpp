/*
 * Finds drum hits in mono float audio, measures the level just after each hit, and turns
 * output-minus-input level changes into short text. findHits steps through 1 ms windows and takes
 * a window as a hit when its mean power rises well above the 10 ms before it; it then skips 100
 * ms. measureHits pools the squares of each hit's attack and tail spans, each cut off at the next
 * hit, into two dB figures. describeChange and signedDb format the differences between such
 * figures.
 */
#include "hitlevels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace demo {

namespace {

// Returns the mean of the squares over [begin, end), with end clamped to the data. An empty or
// inverted range gives 0, which db turns into -infinity.
double power(const std::vector<float>& x, size_t begin, size_t end)
{
    end = std::min(end, x.size());
    if (begin >= end)
        return 0.0;
    double sum = 0.0;
    for (size_t i = begin; i < end; ++i)
        sum += double(x[i]) * double(x[i]);
    return sum / double(end - begin);
}

double db(double meanPower)
{
    // For example, a mean power of 0.25 (amplitude 0.5) gives about -6.02 dB. A power of zero
    // reads as -infinity rather than as an error.
    return meanPower > 0.0 ? 10.0 * std::log10(meanPower) : -std::numeric_limits<double>::infinity();
}

} // namespace

std::vector<size_t> findHits(const std::vector<float>& mono, double sampleRate)
{
    // The window is 1 ms of frames and is never zero, so the scan always advances. At 44100 Hz it
    // is size_t(44.1) = 44 frames.
    const size_t window = std::max<size_t>(1, size_t(sampleRate * 0.001));
    const size_t before = 10 * window, gap = 100 * window;
    // This is -50 dB expressed as a power, 1e-5.
    const double floor = std::pow(10.0, -50.0 / 10.0);
    std::vector<size_t> hits;
    // The scan starts at `before` so that `at - before` cannot wrap. A partial window at the end
    // is never tested.
    for (size_t at = before; at + window <= mono.size(); at += window)
    {
        if (!hits.empty() && at < hits.back() + gap)
            continue;
        // The 1e-12 lower bound on the preceding power means a window after digital silence only
        // has to clear the floor.
        double now = power(mono, at, at + window);
        // 12 dB above what came before; silence before counts as very quiet.
        if (now > floor && now >= 15.85 * std::max(power(mono, at - before, at), 1e-12))
            hits.push_back(at);
    }
    return hits;
}

HitLevels measureHits(const std::vector<float>& mono, double sampleRate, const std::vector<size_t>& hits)
{
    double attack = 0.0, tail = 0.0;
    size_t attackCount = 0, tailCount = 0;
    for (size_t h = 0; h < hits.size(); ++h)
    {
        size_t next = h + 1 < hits.size() ? hits[h + 1] : mono.size();
        size_t a0 = hits[h], a1 = std::min(next, hits[h] + size_t(sampleRate * 0.010));
        // At 44100 Hz the tail runs from frame 2205 to frame 8820 after the hit. If the next hit
        // comes within 50 ms, t1 <= t0 and the tail is left out.
        size_t t0 = hits[h] + size_t(sampleRate * 0.050), t1 = std::min(next, hits[h] + size_t(sampleRate * 0.200));
        if (a1 > a0)
        {
            // Multiplying the mean by the length gives back the sum of squares. The result is then
            // a mean over all frames, not a mean of per-hit means.
            attack += power(mono, a0, a1) * double(a1 - a0);
            attackCount += a1 - a0;
        }
        if (t1 > t0)
        {
            tail += power(mono, t0, t1) * double(t1 - t0);
            tailCount += t1 - t0;
        }
    }
    HitLevels l;
    // With no hits, or only empty spans, the level is 0 and the figure becomes -infinity.
    l.attackDb = db(attackCount > 0 ? attack / double(attackCount) : 0.0);
    l.tailDb = db(tailCount > 0 ? tail / double(tailCount) : 0.0);
    return l;
}

namespace {

const char* words(double change, const char* more, const char* less, const char* same)
{
    return change >= 0.5 ? more : change <= -0.5 ? less : same;
}

// x rounded to tenths, with a zero that has no sign.
double tenths(double x)
{
    const double r = std::round(x * 10.0) / 10.0;
    // A rounded -0.04 becomes -0.0, which compares equal to 0.0 and is replaced by +0.0, so
    // "%+.1f" prints "+0.0".
    return r == 0.0 ? 0.0 : r;
}

} // namespace

std::string signedDb(double change)
{
    char text[32];
    std::snprintf(text, sizeof text, "%+.1f", tenths(change));
    return text;
}

std::string describeChange(double attackDb, double tailDb, double stageDb)
{
    char text[128];
    const double tailAgainstAttack = tailDb - attackDb;
    if (std::fabs(tailAgainstAttack) < 0.5)
    {
        // Attacks and tails moved together: a change of level, not of shape.
        const double level = 0.5 * (attackDb + tailDb);
        // For example, changes of 0.3 and 0.1 average to 0.2 and give "as it was".
        if (std::fabs(level) < 0.5)
            return "as it was";
        // A NaN stage fails the < 0.5 test, so no stage clause is added. For example, -1.04 and
        // -0.98 give a level of -1.01; against a stage of -1.0 that adds the clause, printed as
        // "1.0 dB softer".
        std::snprintf(text, sizeof text, "the same shape, %.1f dB %s overall%s", std::fabs(tenths(level)),
                      level < 0.0 ? "softer" : "louder",
                      std::fabs(level - stageDb) < 0.5 ? ", all from the output stage" : "");
        return text;
    }
    // For example, attack -4.2 and tail -0.7 give 3.5: "softer attacks, tails 3.5 dB up".
    std::snprintf(text, sizeof text, "%s, tails %.1f dB %s against the attacks",
                  words(attackDb, "louder attacks", "softer attacks", "attacks as they were"),
                  std::fabs(tenths(tailAgainstAttack)), tailAgainstAttack > 0.0 ? "up" : "down");
    return text;
}

} // namespace demo
