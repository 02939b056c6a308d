/*
 * Tests identifyDAW, which maps a host name to a DAW value by looking for lower-case words
 * anywhere in the name. It tries the words in a fixed order, so the earliest-listed word found
 * decides.
 */
#include "nemra/client/daw.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using nemra::DAW;
using nemra::identifyDAW;

namespace {

// One recognised word, the DAW it names, and that DAW's integer value.
struct Word
{
    const char* word;
    DAW daw;
    int number;
};

// The recognised words in their order of precedence, with the numbers hosts see.
const std::vector<Word> kWords = {
    {"reaper", DAW::Reaper, 1},         {"cubase", DAW::Cubase, 3},
    {"nuendo", DAW::Nuendo, 4},         {"cakewalk", DAW::Cakewalk, 5},
    {"samplitude", DAW::Samplitude, 8}, {"fruity", DAW::Fruity, 7},
    {"live", DAW::Live, 9},             {"melodyne", DAW::Melodyne, 12},
    {"vstmanlib", DAW::VSTManLib, 13},  {"aulab", DAW::AULab, 14},
    {"garageband", DAW::GarageBand, 22}, {"forte", DAW::Forte, 15},
    {"chainer", DAW::Chainer, 16},      {"audition", DAW::Audition, 17},
    {"orion", DAW::Orion, 18},          {"sawstudio", DAW::SAWStudio, 20},
    {"logic", DAW::Logic, 21},          {"digital", DAW::Digital, 23},
    {"audiomulch", DAW::AudioMulch, 25}, {"presonus", DAW::PreSonus, 26},
    {"vst3plugintesthost", DAW::VST3PluginTestHost, 27}, {"protools", DAW::ProTools, 2},
    {"ardour", DAW::Ardour, 28},        {"standalone", DAW::Standalone, 24},
};

} // namespace

TEST(IdentifyDAW, EachWordAnywhereInTheName)
{
    for (const Word& w : kWords)
    {
        // Checks the enum values themselves, since these numbers are what hosts see.
        EXPECT_EQ(static_cast<int>(w.daw), w.number) << w.word;
        EXPECT_EQ(identifyDAW(w.word), w.daw) << w.word;
        // Text around the word, holding no other listed word, must not hide it.
        const std::string embedded = std::string("x64 ") + w.word + "7 (build 12)";
        EXPECT_EQ(identifyDAW(embedded.c_str()), w.daw) << embedded;
    }
}

TEST(IdentifyDAW, EarlierWordsWinWhenANameHoldsTwo)
{
    // Every pair, placed in both orders: the word listed first always decides.
    for (size_t i = 0; i < kWords.size(); ++i)
    {
        for (size_t j = i + 1; j < kWords.size(); ++j)
        {
            // Index i comes before j in the list, so i must win whether its word is first or
            // second in the name.
            const std::string a = std::string(kWords[j].word) + " " + kWords[i].word;
            const std::string b = std::string(kWords[i].word) + " " + kWords[j].word;
            EXPECT_EQ(identifyDAW(a.c_str()), kWords[i].daw) << a;
            EXPECT_EQ(identifyDAW(b.c_str()), kWords[i].daw) << b;
        }
    }
    EXPECT_EQ(identifyDAW("samplitude live"), DAW::Samplitude);
    EXPECT_EQ(identifyDAW("ableton live 11"), DAW::Live);
    // Reaper wins even though protools comes first in the name, because reaper is earlier in the
    // list.
    EXPECT_EQ(identifyDAW("protools reaper"), DAW::Reaper);
}

TEST(IdentifyDAW, CaseSensitiveAndUnknownNames)
{
    // Matching is case-sensitive, and a space inside a word breaks the match: Pro Tools is not
    // protools.
    EXPECT_EQ(identifyDAW("Cubase"), DAW::Unknown);
    EXPECT_EQ(identifyDAW("REAPER"), DAW::Unknown);
    EXPECT_EQ(identifyDAW("Pro Tools"), DAW::Unknown);
    EXPECT_EQ(identifyDAW(""), DAW::Unknown);
    EXPECT_EQ(identifyDAW(nullptr), DAW::Unknown);
    EXPECT_EQ(identifyDAW("some host"), DAW::Unknown);
}
