// The host tools' reader on a FLAC file of 4.8 million stereo frames (about 28 MB) damaged in its
// middle: opened and read until it fails as damaged, where the stream header gives the largest frame's
// size and where it gives none ("unknown", as an encoder that cannot seek back writes it); and the
// check of the file's end alone on the second, and on it with its last frame damaged too (no frame
// closes the file: the whole tail is passed). Against the file read once from its start to its end.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "audioheaders.h"
#include "hosttool.h"
#include "ratioreport.h"
#include "usage.h"

namespace fs = std::filesystem;

namespace {

fs::path sized, unsized, unsizedAtEnd;

// Noise, which the encoder stores nearly as it is: the largest file for its length.
void makeFiles(const fs::path& dir)
{
    fs::create_directories(dir);
    const fs::path whole = dir / "whole.flac";
    {
        hosttool::AudioWriter w;
        std::string error;
        std::vector<float> block(48000 * 2);
        uint32_t x = 1;
        bool ok = w.open(whole.string(), 2, 48000.0, error);
        for (int second = 0; ok && second < 100; ++second)
        {
            for (float& f : block)
                f = float((x = x * 1664525u + 1013904223u) >> 8) / 16777216.0f - 0.5f;
            ok = w.write(block.data(), 48000, error);
        }
        if (!ok || !w.commit(error))
        {
            std::fprintf(stderr, "cannot make %s: %s\n", whole.c_str(), error.c_str());
            std::exit(1);
        }
    }
    std::ifstream in(whole, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 64; ++i)
        bytes[i] = char(bytes[i] ^ 0x5A);
    sized = dir / "damaged.flac";
    unsized = dir / "damaged-unsized.flac";
    std::ofstream(sized, std::ios::binary) << bytes;
    // The largest frame's size: 24 bits at 15, in the stream header.
    std::memset(bytes.data() + 15, 0, 3);
    std::ofstream(unsized, std::ios::binary) << bytes;
    // Its last frame's CRC-16 changed too: no frame closes the file, and the check reads all it reads.
    unsizedAtEnd = dir / "damaged-unsized-at-end.flac";
    bytes[bytes.size() - 1] = char(bytes.back() ^ 0x5A);
    std::ofstream(unsizedAtEnd, std::ios::binary) << bytes;
}

void readUntilDamage(benchmark::State& state, const fs::path& path)
{
    std::vector<float> block(4096 * 2);
    for (auto _ : state)
    {
        hosttool::AudioReader in;
        std::string error;
        if (!in.open(path.string(), error))
        {
            state.SkipWithError(error.c_str());
            return;
        }
        while (in.read(block.data(), 4096, error) > 0)
        {
        }
        if (error.find("(damaged)") == std::string::npos)
        {
            state.SkipWithError(("not told damaged: " + error).c_str());
            return;
        }
    }
}

void readerSized(benchmark::State& state) { readUntilDamage(state, sized); }
void readerUnsized(benchmark::State& state) { readUntilDamage(state, unsized); }

void endCheck(benchmark::State& state, const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const hosttool::ByteReader read = [&bytes](uint64_t offset, void* data, size_t size) {
        if (offset > bytes.size() || size > bytes.size() - offset)
            return false;
        std::memcpy(data, bytes.data() + offset, size);
        return true;
    };
    const hosttool::FlacLayout layout = hosttool::flacLayout(read);
    for (auto _ : state)
        benchmark::DoNotOptimize(hosttool::flacEnd(read, bytes.size(), layout));
}

void endCheckUnsized(benchmark::State& state) { endCheck(state, unsized); }
void endCheckUnsizedAtEnd(benchmark::State& state) { endCheck(state, unsizedAtEnd); }

void plainRead(benchmark::State& state)
{
    std::vector<char> buffer(1 << 16);
    for (auto _ : state)
    {
        std::ifstream in(unsized, std::ios::binary);
        while (in.read(buffer.data(), std::streamsize(buffer.size())) || in.gcount() > 0)
            benchmark::DoNotOptimize(buffer.data());
    }
}

} // namespace

int main(int argc, char** argv)
{
    bench::printedUsage(argc, argv, "usage: flac_end_bench [Google Benchmark options below]\nThe host tools' reader on a "
                                    "damaged FLAC file of about 28 MB whose header gives, or does not give, its largest "
                                    "frame's size; against reading the file once.\n\n");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const fs::path dir = fs::temp_directory_path() / ("flac_end_bench." + std::to_string(::getpid()));
    makeFiles(dir);
    benchmark::RegisterBenchmark("plain_read", plainRead)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("reader_largest_frame_given", readerSized)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("reader_largest_frame_unknown", readerUnsized)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("end_check_largest_unknown", endCheckUnsized)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("end_check_unknown_last_bad", endCheckUnsizedAtEnd)->Unit(benchmark::kMicrosecond);
    bench::CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    bench::printRatios(reporter, "plain_read",
                       {"reader_largest_frame_given", "reader_largest_frame_unknown", "end_check_largest_unknown",
                        "end_check_unknown_last_bad"});
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    benchmark::Shutdown();
    return 0;
}
