#include "hosttool.h"

#include "audioheaders.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>

#if defined(_WIN32)
#include <io.h>

#include "hosttool_win32.h"
#else
#include <sndfile.h>
#include <unistd.h>
#endif

namespace hosttool {

namespace {

#if defined(_WIN32)
using StatInfo = struct _stati64;
int openRead(const std::string& path) { return ::_wopen(win32::widePath(path).c_str(), _O_RDONLY | _O_BINARY); }
int statOpen(int fd, StatInfo& st) { return ::_fstati64(fd, &st); }
int statPath(const std::string& path, StatInfo& st) { return ::_wstati64(win32::widePath(path).c_str(), &st); }
int readSome(int fd, void* data, size_t size) { return ::_read(fd, data, unsigned(size)); }
void closeFile(int fd) { ::_close(fd); }
#else
using StatInfo = struct stat;
int openRead(const std::string& path) { return ::open(path.c_str(), O_RDONLY); }
int statOpen(int fd, StatInfo& st) { return ::fstat(fd, &st); }
int statPath(const std::string& path, StatInfo& st) { return ::stat(path.c_str(), &st); }
ssize_t readSome(int fd, void* data, size_t size) { return ::read(fd, data, size); }
void closeFile(int fd) { ::close(fd); }
#endif

std::string lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

} // namespace

std::string extensionOf(const std::string& path)
{
    size_t slash = path.find_last_of("/\\");
    size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    return lower(path.substr(dot));
}

namespace {

struct TypeName
{
    const char* extension;
    AudioType type;
};

#if defined(_WIN32)
constexpr TypeName typeNames[] = {{".f32", AudioType::raw}, {".raw", AudioType::raw}};
#else
constexpr TypeName typeNames[] = {{".wav", AudioType::wav},   {".flac", AudioType::flac}, {".aif", AudioType::aiff},
                                  {".aiff", AudioType::aiff}, {".f32", AudioType::raw},   {".raw", AudioType::raw}};
#endif

#if !defined(_WIN32)
SNDFILE* sndfileOf(void* p) { return static_cast<SNDFILE*>(p); }
#endif

// Reads until `size` bytes or the end; returns the bytes read or -1.
int64_t readFully(int fd, char* data, size_t size)
{
    size_t done = 0;
    while (done < size)
    {
        auto n = readSome(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += size_t(n);
    }
    return int64_t(done);
}

#if !defined(_WIN32)
// The bytes of the file open as `fd` for the header readers, read without moving its position.
ByteReader bytesOf(int fd)
{
    return [fd](uint64_t offset, void* data, size_t size) {
        size_t done = 0;
        while (done < size)
        {
            const ssize_t n = ::pread(fd, static_cast<char*>(data) + done, size - done, off_t(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += size_t(n);
        }
        return true;
    };
}

// A message of libsndfile's as the tools word theirs: without its "System error : ", "Error : " or
// "Internal error : " heading and its closing full stop, and its words on its own structures told
// as what they mean for the file.
std::string sndfileText(const char* text)
{
    std::string s = text != nullptr ? text : "";
    for (const char* heading : {"System error : ", "Internal error : ", "Error : "})
        if (s.compare(0, std::strlen(heading), heading) == 0)
            s = s.substr(std::strlen(heading));
    while (!s.empty() && (s.back() == '.' || s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    if (s.find("SF_INFO") != std::string::npos)
        return "its header gives no valid channel count, sample rate or length";
    return s;
}

// Why libsndfile failed to write: the system's reason when a write failed under it (a full disk, a
// file-size limit), which its own message does not always give (its FLAC writer reports a full disk
// as a failed initialisation), else its message.
std::string sndfileWriteText(const char* text, int code)
{
    for (int systemCode : {ENOSPC, EFBIG, EIO, EDQUOT, EROFS, EPIPE, EBADF})
        if (code == systemCode)
            return std::strerror(code);
    return sndfileText(text);
}

// libsndfile's MPEG decoder prints its complaints about a damaged stream to the standard error itself,
// several lines of them, as it opens a file and as it decodes it; the tools say what failed in one
// line of their own instead. While one of these lives, the standard error goes nowhere: around every
// open, and around the reads of an MPEG stream alone (the other decoders say nothing).
class DecoderChatterHeld
{
public:
    DecoderChatterHeld()
    {
        // Opened once for the whole run.
        static const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        std::fflush(stderr);
        if (nowhere >= 0)
        {
            _saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
            if (_saved >= 0)
                ::dup2(nowhere, STDERR_FILENO);
        }
    }
    ~DecoderChatterHeld()
    {
        if (_saved >= 0)
        {
            ::dup2(_saved, STDERR_FILENO);
            ::close(_saved);
        }
    }
    DecoderChatterHeld(const DecoderChatterHeld&) = delete;
    DecoderChatterHeld& operator=(const DecoderChatterHeld&) = delete;

private:
    int _saved = -1;
};

// Why libsndfile could not open or read a file that is there to read: its words, but for the one
// that blames a pipe, which it gives for a stream its decoders cannot make sense of, and the one that
// gives no reason at all.
std::string sndfileReadText(const char* text)
{
    const std::string s = sndfileText(text);
    if (s.find("possibly a pipe") != std::string::npos)
        return "its audio cannot be decoded (damaged, or of a kind libsndfile does not read)";
    if (s.find("Unspecified internal error") != std::string::npos)
        return "its header cannot be read (damaged, or of a kind libsndfile does not read)";
    return s;
}

// Copies what comes through the pipe `fd` into a temporary file that is gone from its folder already
// (nothing is left behind, whatever ends the tool) and returns the file's descriptor, at its start; -1
// with the reason otherwise, which names the folder of temporary files when the fault is there.
int keepWhole(int fd, std::string& why)
{
    const char* variable = std::getenv("TMPDIR");
    const std::string folder = variable != nullptr && *variable != '\0' ? variable : "/tmp";
    const std::string inFolder = "a temporary file in " + folder + (variable != nullptr && *variable != '\0' ? " (TMPDIR)" : "");
    int kept = -1;
#if defined(O_TMPFILE)
    // A file without a name from the start, where the file system makes one.
    kept = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
    if (kept < 0)
    {
        const std::string name = folder + "/hosttool-input.XXXXXX";
        std::vector<char> path(name.begin(), name.end());
        path.push_back('\0');
        kept = ::mkstemp(path.data());
        if (kept < 0)
        {
            why = "it comes through a pipe, and " + inFolder + " to keep it whole cannot be made: " + std::strerror(errno);
            return -1;
        }
        ::unlink(path.data());
    }
    std::vector<char> buffer(1 << 16);
    while (true)
    {
        const int64_t n = readFully(fd, buffer.data(), buffer.size());
        if (n < 0)
        {
            why = std::strerror(errno);
            ::close(kept);
            return -1;
        }
        for (int64_t done = 0; done < n;)
        {
            const ssize_t put = ::write(kept, buffer.data() + done, size_t(n - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
            {
                why = "it comes through a pipe, and keeping it whole in " + inFolder
                      + " failed: " + std::strerror(put < 0 ? errno : ENOSPC);
                ::close(kept);
                return -1;
            }
            done += put;
        }
        if (size_t(n) < buffer.size())
            break;
    }
    if (::lseek(kept, 0, SEEK_SET) != 0)
    {
        why = "it comes through a pipe, and keeping it whole in " + inFolder + " failed: " + std::strerror(errno);
        ::close(kept);
        return -1;
    }
    return kept;
}
#endif

// Why a file at a rate the tools do not render is refused: the rate as its header gives it (0.5 Hz
// is not rounded to a whole number).
std::string rateRefused(const std::string& path, double rate)
{
    char at[64] = " gives no finite sample rate";
    if (std::isfinite(rate))
        std::snprintf(at, sizeof at, rate == std::floor(rate) ? " is at %.0f Hz" : " is at %.9g Hz", rate);
    char range[96];
    std::snprintf(range, sizeof range, "; the tools render from %.0f to %.0f Hz", minSampleRate, maxSampleRate);
    return path + at + range;
}

} // namespace

std::string audioExtensions()
{
    std::string s;
    for (const TypeName& t : typeNames)
        s += (s.empty() ? "" : ", ") + std::string(t.extension);
    return s;
}

bool audioTypeOf(const std::string& path, AudioType& type, std::string& error)
{
#if defined(_WIN32)
    // The null device has no extension; what goes to it, or comes from it, is raw.
    if (win32::namesNullDevice(path))
    {
        type = AudioType::raw;
        return true;
    }
#endif
    std::string extension = extensionOf(path);
    for (const TypeName& t : typeNames)
        if (extension == t.extension)
        {
            type = t.type;
            return true;
        }
    error = path + ": unknown audio file type" + (extension.empty() ? "" : " \"" + extension + "\"")
            + "; this build reads and writes " + audioExtensions();
    return false;
}

AudioType outputTypeOf(const std::string& path)
{
    AudioType type;
    std::string error;
    if (!audioTypeOf(path, type, error))
        throw UsageError(error);
    return type;
}

namespace {

// Why an output that cannot seek back to its start does not take a type whose header is completed
// at the end.
std::string cannotSeekText(const std::string& path)
{
    return "cannot write " + path + ": it cannot seek back to its start (a pipe, a terminal, an output appended "
           "to), and a " + extensionOf(path) + " file's header is completed at the end; such an output takes .f32 or .raw";
}

// Opens `file` for a type whose header is completed at the end, seeking back to the file's start: a
// target that cannot (a pipe would get those fields at its end) is refused before anything is
// rendered.
bool openForHeaderAtEnd(SafeFile& file, const std::string& path, std::string& error)
{
    if (!file.open(path, error))
        return false;
    if (file.seekable())
        return true;
    error = cannotSeekText(path);
    file.discard(error);
    return false;
}

} // namespace

void checkRenderTypes(const std::string& input, const std::string& output, const RenderOptions& options)
{
    refuseLayoutWithoutRawInput(options, {input});
    AudioType type;
    std::string error;
    if (!audioTypeOf(input, type, error))
        throw UsageError(error);
    if (outputTypeOf(output) != AudioType::raw && !outputCanSeek(output))
        throw UsageError(cannotSeekText(output));
}

// ---- Reading

AudioReader::AudioReader() = default;
AudioReader::~AudioReader() { close(); }

void AudioReader::close()
{
    _framesRead = 0;
    _partialBytes = 0;
    _ended = false;
    _cutInsideAFrame = false;
    _frameWalk.reset();
    _mpeg = false;
#if !defined(_WIN32)
    if (_sndfile != nullptr)
        sf_close(sndfileOf(_sndfile));
#endif
    _sndfile = nullptr;
    if (_fd >= 0)
        closeFile(_fd);
    _fd = -1;
}

bool AudioReader::open(const std::string& path, std::string& error, int rawChannels, double rawRate)
{
    close();
    _path = path;
    AudioType type;
    StatInfo st{};
    // A folder is named as one whatever its name; its type is not asked.
    if (statPath(path, st) == 0 && (st.st_mode & S_IFMT) == S_IFDIR)
    {
        error = "cannot read " + path + ": it is a folder";
        return false;
    }
    if (!audioTypeOf(path, type, error))
        return false;
#if defined(_WIN32)
    if (error = win32::deviceNameRefusal("cannot read", path); !error.empty())
        return false;
#endif
    if (type == AudioType::raw && (rawChannels < 1 || !(rawRate > 0.0)))
    {
        error = "a raw file needs a channel count and a sample rate";
        return false;
    }
    // Opened once and read once from its start: a named pipe gives its stream only once.
    _fd = openRead(path);
    if (_fd < 0 || statOpen(_fd, st) != 0)
    {
        error = "cannot read " + path + ": " + std::strerror(errno);
        close();
        return false;
    }
    if (type == AudioType::raw)
    {
        _channels = rawChannels;
        _rate = rawRate;
        _lengthKnown = (st.st_mode & S_IFMT) == S_IFREG;
        _frames = _lengthKnown ? int64_t(st.st_size) / (int64_t(sizeof(float)) * rawChannels) : 0;
        _declaredFrames = _frames;
        return true;
    }
#if defined(_WIN32)
    error = "this build reads raw float files only";
    close();
    return false;
#else
    SF_INFO info{};
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))
    {
        // Through a pipe, libsndfile reads a plain WAV well but loses the start of the audio of an
        // RF64 file and the sync of a FLAC stream: whatever comes through one is kept whole first, in
        // a file that can be read like any other. A device is read as it is: one that never ends
        // (/dev/zero) would fill the folder of temporary files.
        std::string why;
        const int kept = keepWhole(_fd, why);
        closeFile(_fd);
        _fd = kept;
        if (_fd < 0 || statOpen(_fd, st) != 0)
        {
            error = "cannot read " + path + ": " + (_fd < 0 ? why : std::strerror(errno));
            close();
            return false;
        }
    }
    // The header is walked before libsndfile reads from the same descriptor, which counts from the
    // descriptor's position, still the file's start.
    const ByteReader bytes = bytesOf(_fd);
    const WavLayout layout = type == AudioType::wav ? wavLayout(bytes) : WavLayout{};
    const AiffLayout aiff = type == AudioType::aiff ? aiffLayout(bytes) : AiffLayout{};
    _flac = std::make_unique<FlacLayout>(type == AudioType::flac ? flacLayout(bytes) : FlacLayout{});
    const bool rateGiven = aiff.commFound || layout.fmtFound;
    const double headerRate = aiff.commFound ? aiff.rate : double(layout.rate);
    // A header that declares no audio (a WAV data chunk's size, an AIFF COMM chunk's frames) before
    // bytes that are not chunks of their own: a recorder stopped before it wrote the sizes.
    const uint64_t size = uint64_t(st.st_size);
    const bool aiffEmpty = aiff.commFound && aiff.frames == 0 && aiff.audioOffset > 0;
    const uint64_t audioAt = aiffEmpty ? aiff.audioOffset : layout.dataOffset;
    const uint64_t frameBytes = aiffEmpty ? uint64_t(std::max(1, aiff.channels * ((aiff.bits + 7) / 8))) : layout.blockAlign;
    if ((aiffEmpty || declaredWavFrames(layout) == 0) && size >= audioAt + frameBytes
        && !wholeChunksFrom(bytes, audioAt, size, aiffEmpty))
    {
        error = "cannot read " + path + ": its header declares no audio, yet " + std::to_string(size - audioAt)
                + " bytes follow it (a recording that was never finished?)";
        close();
        return false;
    }
    SNDFILE* f = nullptr;
    {
        const DecoderChatterHeld quiet;
        f = sf_open_fd(_fd, SFM_READ, &info, SF_FALSE);
    }
    // libsndfile refuses a header rate of 0 or past 2^31 in its own words, and reads an AIFF rate
    // below 1 Hz as 1 Hz: the rate is told as the header gives it.
    const bool rateInRange = headerRate >= minSampleRate && headerRate <= maxSampleRate;
    if (f == nullptr)
    {
        // What libsndfile says of a header it cannot read ("Unspecified internal error", no data
        // chunk) is told as what is wrong with the file, where the header shows it.
        if (rateGiven && !rateInRange)
            error = rateRefused(path, headerRate);
        else if (layout.endsInHeader || aiff.endsInHeader || _flac->endsInHeader)
            error = "cannot read " + path + ": it ends inside its header, at byte " + std::to_string(size);
        else if (layout.rf64 && !layout.ds64Found)
            error = "cannot read " + path + ": it is an RF64 file without the ds64 chunk that gives its sizes";
        else
            error = "cannot read " + path + ": " + sndfileReadText(sf_strerror(nullptr));
        close();
        return false;
    }
    _sndfile = f;
    const int coding = info.format & SF_FORMAT_SUBMASK;
    _mpeg = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG || coding == SF_FORMAT_MPEG_LAYER_I
            || coding == SF_FORMAT_MPEG_LAYER_II || coding == SF_FORMAT_MPEG_LAYER_III;
    _channels = info.channels;
    _rate = !rateGiven || rateInRange ? double(info.samplerate) : headerRate;
    // A FLAC stream header's length of 0 says nothing (an encoder that cannot seek back leaves it so),
    // which libsndfile gives as the most frames there can be.
    const bool lengthUnknown = _flac->streamInfoFound && _flac->totalFrames == 0;
    _frames = lengthUnknown ? 0 : info.frames;
    _lengthKnown = !lengthUnknown;
    _fileSize = size;
    if (_flac->streamInfoFound)
    {
        _audioEnd = flacAudioEnd(bytes, size, *_flac);
        _frameWalk = std::make_unique<FlacFrameWalk>(*_flac, _audioEnd);
    }
    const int64_t declared = type == AudioType::wav                           ? declaredWavFrames(layout)
                             : aiff.commFound                                 ? int64_t(aiff.frames)
                             : _flac->streamInfoFound && _flac->totalFrames > 0 ? int64_t(_flac->totalFrames)
                                                                              : -1;
    _declaredFrames = std::max<int64_t>(declared, _frames);
    if (_channels < 1)
    {
        error = path + " holds no audio channels";
        close();
        return false;
    }
    if (!(_rate > 0.0))
    {
        error = rateRefused(path, _rate);
        close();
        return false;
    }
    return true;
#endif
}

int64_t AudioReader::read(float* interleaved, int64_t maxFrames, std::string& error)
{
    if (maxFrames <= 0 || _ended)
        return 0;
#if !defined(_WIN32)
    if (_sndfile != nullptr)
    {
        sf_count_t got = 0;
        if (_mpeg)
        {
            const DecoderChatterHeld quiet;
            got = sf_readf_float(sndfileOf(_sndfile), interleaved, maxFrames);
        }
        else
            got = sf_readf_float(sndfileOf(_sndfile), interleaved, maxFrames);
        const bool failed = got < maxFrames && sf_error(sndfileOf(_sndfile)) != SF_ERR_NO_ERROR;
        if (failed && !_flac->streamInfoFound)
        {
            error = "cannot read " + _path + ": " + sndfileReadText(sf_strerror(sndfileOf(_sndfile)));
            return -1;
        }
        const uint64_t decoded = uint64_t(_framesRead + got);
        // The decoder passes over a FLAC frame that is missing (or makes up silence for it): the
        // frames are followed in step with it, and to the end once it ends without a failure.
        const uint64_t walkTo = got < maxFrames && !failed ? std::numeric_limits<uint64_t>::max() : decoded;
        if (_frameWalk != nullptr && _frameWalk->walk(bytesOf(_fd), walkTo) == FlacFrameWalk::State::broken)
        {
            error = "cannot read " + _path + ": its audio breaks off after frame "
                    + std::to_string(_frameWalk->samples()) + ", a frame missing or out of place (damaged)";
            return -1;
        }
        // A FLAC stream cut inside a frame loses its decoder's sync there, and one cut between
        // frames ends early: the frames before the cut are what the file holds. Lost where the file
        // does not end inside a frame, or early at a last frame that is all there, the stream is
        // damaged; but for a tag after its last frame, where the decoder fails once every frame is
        // decoded (the frames followed in step then close where the audio ends).
        const bool early = got < maxFrames && _flac->totalFrames > 0 && decoded < _flac->totalFrames;
        if (_flac->streamInfoFound && (failed || early))
        {
            const FlacEnd end = flacEnd(bytesOf(_fd), _audioEnd, *_flac);
            const bool allDecoded = _frameWalk != nullptr && _frameWalk->whole() && _frameWalk->samples() == decoded;
            if (!allDecoded && (end == FlacEnd::damagedFrame || (failed && end == FlacEnd::wholeFrame)))
            {
                error = "cannot read " + _path + ": its audio cannot be decoded past frame " + std::to_string(decoded)
                        + " (damaged)";
                return -1;
            }
            _cutInsideAFrame = end == FlacEnd::insideAFrame;
            _ended = true;
        }
        _framesRead += got;
        return got;
    }
#endif
    if (_fd < 0)
    {
        error = "cannot read " + _path + ": the file is not open";
        return -1;
    }
    size_t frameBytes = sizeof(float) * size_t(_channels);
    int64_t got = readFully(_fd, reinterpret_cast<char*>(interleaved), size_t(maxFrames) * frameBytes);
    if (got < 0)
    {
        error = "cannot read " + _path + ": " + std::strerror(errno);
        return -1;
    }
    // A partial frame can only be the file's end (a read is short only there); it is left out.
    _partialBytes = int(got % int64_t(frameBytes));
    _ended = _partialBytes > 0;
    _framesRead += got / int64_t(frameBytes);
    return got / int64_t(frameBytes);
}

std::string AudioReader::endNote() const
{
    // A raw file has no header: fewer frames than it held when it was opened means it was cut
    // while it was read.
    if (_sndfile == nullptr && _declaredFrames > _framesRead)
        return "note: " + _path + " was cut short while it was read: " + framesText(_declaredFrames)
               + " when it was opened, " + std::to_string(_framesRead) + " read; the frames read are rendered";
    if (_partialBytes > 0)
        return "note: " + _path + " ends in a partial frame (" + std::to_string(_partialBytes)
               + (_partialBytes == 1 ? " byte" : " bytes") + "), which is left out";
    if (_declaredFrames > _framesRead)
        return "note: " + _path + " is shorter than its header says: " + framesText(_declaredFrames) + " declared, "
               + std::to_string(_framesRead) + " present; the frames present are rendered";
    if (_cutInsideAFrame)
        return "note: " + _path + " was cut short inside a frame (its header gives no length): "
               + std::to_string(_framesRead) + " frames present; the frames present are rendered";
    return "";
}

// ---- Writing

namespace {

// A float WAV's header as the format asks for a non-PCM type: a format chunk of 18 bytes (with its
// extension size, 0), a fact chunk with the frame count, then the data chunk. The sizes are written
// when the file is finished.
constexpr size_t wavHeaderSize = 58;
// What libsndfile writes ahead of a 24-bit AIFF file's audio: the FORM, COMM and SSND chunks' heads.
constexpr size_t aiffHeaderSize = 54;
constexpr size_t wavFactFrames = 46; // offset of the fact chunk's frame count
constexpr size_t wavDataSize = 54;   // offset of the data chunk's size

void wavHeader(unsigned char* h, int channels, uint32_t rate, uint64_t frames)
{
    const uint32_t blockAlign = uint32_t(channels) * 4;
    const uint64_t data = frames * blockAlign;
    std::memcpy(h, "RIFF", 4);
    putLe32(h + 4, uint32_t(wavHeaderSize - 8 + data));
    std::memcpy(h + 8, "WAVEfmt ", 8);
    putLe32(h + 16, 18);
    putLe16(h + 20, 3); // IEEE float
    putLe16(h + 22, uint16_t(channels));
    putLe32(h + 24, rate);
    putLe32(h + 28, rate * blockAlign);
    putLe16(h + 32, uint16_t(blockAlign));
    putLe16(h + 34, 32);
    putLe16(h + 36, 0);
    std::memcpy(h + 38, "fact", 4);
    putLe32(h + 42, 4);
    putLe32(h + wavFactFrames, uint32_t(frames));
    std::memcpy(h + 50, "data", 4);
    putLe32(h + wavDataSize, uint32_t(data));
}

#if !defined(_WIN32)
// A FLAC stream of no frames: its marker, then its stream header alone (the last metadata block):
// blocks of 4096 frames, frame sizes unknown, the rate in 20 bits, the channels less one in 3, the
// sample size less one in 5 (24 bits), 36 bits of frames (none) and an MD5 signature not computed.
constexpr size_t flacEmptySize = 42;

void flacEmptyStream(unsigned char* h, int channels, uint32_t rate)
{
    std::memset(h, 0, flacEmptySize);
    std::memcpy(h, "fLaC", 4);
    h[4] = 0x80;
    h[7] = 34;
    h[8] = h[10] = 0x10;
    h[18] = static_cast<unsigned char>(rate >> 12);
    h[19] = static_cast<unsigned char>(rate >> 4);
    h[20] = static_cast<unsigned char>((rate & 0x0F) << 4 | (channels - 1) << 1 | (23 >> 4));
    h[21] = static_cast<unsigned char>((23 & 0x0F) << 4);
}
#endif

} // namespace

int64_t frameLimit(AudioType type, int channels)
{
    // The RIFF and FORM sizes count the bytes after their own 8 in 32 bits (an AIFF's odd audio
    // gets a pad byte); FLAC's stream header counts frames in 36 bits.
    const int64_t maxSize = 0xFFFFFFFFll;
    switch (type)
    {
    case AudioType::wav:
        return (maxSize - int64_t(wavHeaderSize)) / (4 * channels);
    case AudioType::aiff:
        return (maxSize - int64_t(aiffHeaderSize - 8) - 1) / (3 * channels);
    case AudioType::flac:
        return (int64_t(1) << 36) - 1;
    case AudioType::raw:
        break;
    }
    return std::numeric_limits<int64_t>::max();
}

AudioWriter::~AudioWriter() { discard(); }

void AudioWriter::discard()
{
    std::string left;
    if (!discard(left))
        std::fprintf(stderr, "note: %s\n", left.substr(2).c_str());
}

bool AudioWriter::discard(std::string& error)
{
#if !defined(_WIN32)
    if (_sndfile != nullptr)
        sf_close(sndfileOf(_sndfile));
#endif
    _sndfile = nullptr;
    return _file.discard(error);
}

bool AudioWriter::open(const std::string& path, int channels, double sampleRate, std::string& error)
{
    discard();
    if (!audioTypeOf(path, _type, error))
        return false;
    if (channels < 1 || channels > 64 || !(sampleRate >= 1.0 && sampleRate <= 1e7))
    {
        error = "cannot write " + path + ": no channels or no sample rate";
        return false;
    }
    _channels = channels;
    _rate = uint32_t(std::lround(sampleRate));
    _frames = 0;
    if (_type == AudioType::raw)
        return _file.open(path, error);
    if (_type == AudioType::wav)
    {
        static_assert(std::numeric_limits<float>::is_iec559);
        unsigned char header[wavHeaderSize];
        wavHeader(header, channels, _rate, 0);
        // The header's sizes are written when the file is finished.
        if (!openForHeaderAtEnd(_file, path, error))
            return false;
        if (!_file.writeAt(0, header, sizeof header, error))
        {
            _file.discard(error);
            return false;
        }
        return true;
    }
#if defined(_WIN32)
    return false;
#else
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = int(_rate);
    info.format = _type == AudioType::flac ? SF_FORMAT_FLAC | SF_FORMAT_PCM_24 : SF_FORMAT_AIFF | SF_FORMAT_PCM_24;
    if (!sf_format_check(&info))
    {
        error = "cannot write " + path + ": this file type does not take " + channelsText(channels) + " at "
                + std::to_string(info.samplerate) + " Hz";
        return false;
    }
    // libsndfile completes the header when it closes the file, seeking back to its start.
    if (!openForHeaderAtEnd(_file, path, error))
        return false;
    errno = 0;
    SNDFILE* f = sf_open_fd(_file.descriptor(), SFM_WRITE, &info, SF_FALSE);
    if (f == nullptr)
    {
        error = "cannot write " + path + ": " + sndfileWriteText(sf_strerror(nullptr), errno);
        _file.discard(error);
        return false;
    }
    // Integer formats clip what goes beyond full scale rather than wrapping round.
    sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // No peak chunk: it carries the time of writing, and the same audio must give the same file.
    sf_command(f, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    _sndfile = f;
    return true;
#endif
}

bool AudioWriter::write(const float* interleaved, int64_t frames, std::string& error)
{
    if (frames <= 0)
        return true;
    if (frames > frameLimit(_type, _channels) - _frames)
    {
        std::string limit = "a FLAC file (" + std::to_string(frameLimit(_type, _channels)) + " frames)";
        if (_type != AudioType::flac)
            limit = _type == AudioType::wav ? "a WAV file (4 GiB)" : "an AIFF file (4 GiB)";
        error = "cannot write " + _file.target() + ": the audio is too long for " + limit;
        return false;
    }
    _frames += frames;
#if !defined(_WIN32)
    if (_sndfile != nullptr)
    {
        errno = 0;
        sf_count_t put = sf_writef_float(sndfileOf(_sndfile), interleaved, frames);
        if (put != frames)
        {
            error = "cannot write " + _file.target() + ": " + sndfileWriteText(sf_strerror(sndfileOf(_sndfile)), errno);
            return false;
        }
        return true;
    }
#endif
    return _file.write(interleaved, size_t(frames) * size_t(_channels) * sizeof(float), error);
}

bool AudioWriter::finish(std::string& error)
{
#if !defined(_WIN32)
    if (_sndfile != nullptr)
    {
        // Closing writes the header's final sizes.
        errno = 0;
        int code = sf_close(sndfileOf(_sndfile));
        const int systemCode = errno;
        _sndfile = nullptr;
        if (code != 0)
        {
            error = "cannot write " + _file.target() + ": " + sndfileWriteText(sf_error_number(code), systemCode);
            _file.discard(error);
            return false;
        }
        // libsndfile's FLAC writer begins the stream with its first frame: given none, it leaves the
        // file empty, which no reader takes. A stream header that declares no frames makes it whole.
        StatInfo st{};
        if (_type == AudioType::flac && _frames == 0 && statOpen(_file.descriptor(), st) == 0 && st.st_size == 0)
        {
            unsigned char header[flacEmptySize];
            flacEmptyStream(header, _channels, _rate);
            if (!_file.writeAt(0, header, sizeof header, error))
            {
                _file.discard();
                return false;
            }
        }
    }
#endif
    if (_type == AudioType::wav && _file.descriptor() >= 0)
    {
        unsigned char header[wavHeaderSize];
        wavHeader(header, _channels, _rate, uint64_t(_frames));
        if (!_file.writeAt(0, header, sizeof header, error))
        {
            _file.discard(error);
            return false;
        }
    }
    return _file.flush(error);
}

bool AudioWriter::commit(std::string& error) { return finish(error) && _file.commit(error); }

// ---- Levels

void LevelMeter::add(const float* s, size_t count)
{
    for (size_t i = 0; i < count; ++i)
    {
        if (!std::isfinite(s[i]))
        {
            ++notFinite;
            continue;
        }
        double a = std::fabs(double(s[i]));
        peak = std::max(peak, a);
        sumOfSquares += a * a;
        ++samples;
    }
}

namespace {
double decibels(double x) { return x > 0.0 ? 20.0 * std::log10(x) : -std::numeric_limits<double>::infinity(); }
} // namespace

double LevelMeter::peakDb() const { return decibels(peak); }
double LevelMeter::rmsDb() const { return decibels(samples > 0 ? std::sqrt(sumOfSquares / double(samples)) : 0.0); }
// The peak is never below the RMS: a difference below zero is rounding (full-scale input at 3e38).
double LevelMeter::crestDb() const { return sumOfSquares > 0.0 ? std::max(0.0, peakDb() - rmsDb()) : 0.0; }

std::string LevelMeter::text() const
{
    char figures[96] = "silent";
    if (samples == 0)
        std::snprintf(figures, sizeof figures, "%s", notFinite > 0 ? "no finite sample" : "no samples");
    else if (peak > 0.0)
        std::snprintf(figures, sizeof figures, "peak %7.2f dBFS   RMS %7.2f dBFS   crest %6.2f dB", peakDb(), rmsDb(),
                      crestDb());
    if (notFinite == 0)
        return figures;
    const std::string count = std::to_string(notFinite);
    return std::string(figures) + (notFinite == 1 ? "; 1 sample is not a finite number (NaN or infinity) and is"
                                                  : "; " + count + " samples are not finite numbers (NaN or infinity) and are")
           + " left out";
}

// ---- Rendering

bool renderStream(AudioReader& in, AudioWriter& out, const RenderSettings& settings, const ProcessBlock& process,
                  RenderTotals& totals, std::string& error)
{
    const int channels = in.channels();
    const int block = std::clamp(settings.blockSize, minBlockSize, maxBlockSize);
    if (channels < 1)
    {
        error = "the input has no channels";
        return false;
    }
    const size_t c = size_t(channels), b = size_t(block);
    std::vector<float> interleavedIn(b * c), interleavedOut(b * c);
    std::vector<std::vector<float>> planarIn(c, std::vector<float>(b)), planarOut(c, std::vector<float>(b));
    std::vector<const float*> inPointers(c);
    std::vector<float*> outPointers(c);
    for (size_t ch = 0; ch < c; ++ch)
    {
        inPointers[ch] = planarIn[ch].data();
        outPointers[ch] = planarOut[ch].data();
    }
    int64_t latency = settings.raw ? 0 : std::max(0, settings.latency);
    int64_t toDrop = latency, toPad = latency;
    bool inputEnded = false;
    totals = RenderTotals{};
    while (true)
    {
        int64_t n = 0;
        if (!inputEnded)
        {
            n = in.read(interleavedIn.data(), block, error);
            if (n < 0)
                return false;
            inputEnded = n == 0;
            totals.inputFrames += n;
            totals.input.add(interleavedIn.data(), size_t(n) * c);
        }
        if (inputEnded)
        {
            if (toPad == 0)
                break;
            n = std::min<int64_t>(block, toPad);
            toPad -= n;
            std::fill(interleavedIn.begin(), interleavedIn.end(), 0.0f);
        }
        for (size_t i = 0; i < size_t(n); ++i)
            for (size_t ch = 0; ch < c; ++ch)
                planarIn[ch][i] = interleavedIn[i * c + ch];
        if (!process(inPointers.data(), outPointers.data(), channels, int(n), error))
            return false;
        int64_t skip = std::min(toDrop, n);
        toDrop -= skip;
        size_t kept = size_t(n - skip);
        for (size_t i = 0; i < kept; ++i)
            for (size_t ch = 0; ch < c; ++ch)
                interleavedOut[i * c + ch] = planarOut[ch][size_t(skip) + i];
        if (!out.write(interleavedOut.data(), int64_t(kept), error))
            return false;
        totals.outputFrames += int64_t(kept);
        totals.output.add(interleavedOut.data(), kept * c);
    }
    return true;
}

bool openRenderInput(AudioReader& in, const std::string& path, int channels, double rate)
{
    std::string error;
    if (!in.open(path, error, channels, rate))
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    if (in.channels() > 2)
    {
        std::fprintf(stderr, "%s has %d channels; the plug-in takes mono or stereo\n", path.c_str(), in.channels());
        return false;
    }
    if (!(in.sampleRate() >= minSampleRate && in.sampleRate() <= maxSampleRate))
    {
        std::fprintf(stderr, "%s\n", rateRefused(path, in.sampleRate()).c_str());
        return false;
    }
    return true;
}

void noteLongLatency(int64_t latency, const AudioReader& in, const std::string& path, bool raw)
{
    if (in.lengthKnown() && latency >= in.frames())
        std::fprintf(stderr, "note: the plug-in's latency (%s at %.0f Hz) is not shorter than %s (%s)%s\n",
                     framesText(latency).c_str(), in.sampleRate(), path.c_str(), framesText(in.frames()).c_str(),
                     raw ? "; the raw output holds only its delay" : "");
}

bool renderToFile(AudioReader& in, const std::string& outPath, const RenderSettings& settings,
                  const ProcessBlock& process, RenderTotals& totals, const std::function<bool()>& beforeCommit,
                  const std::vector<SafeFile*>& alongside)
{
    std::string error;
    AudioWriter out;
    if (!out.open(outPath, in.channels(), in.sampleRate(), error) ||
        !renderStream(in, out, settings, process, totals, error) || !out.finish(error))
    {
        out.discard(error);
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    if (const std::string note = in.endNote(); !note.empty())
        std::fprintf(stderr, "%s\n", note.c_str());
    if (beforeCommit && !beforeCommit())
        return false; // the render is discarded with the writer
    std::vector<SafeFile*> files = alongside;
    files.push_back(&out.file());
    size_t failed = 0;
    if (!SafeFile::commitAll(files, error, &failed))
    {
        files.erase(files.begin() + std::ptrdiff_t(failed));
        std::string others;
        for (const SafeFile* f : files)
            others += (others.empty() ? "" : ", ") + f->target();
        if (!others.empty())
            error += "; " + others + " not written either";
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    return true;
}

std::string channelsText(int channels) { return std::to_string(channels) + (channels == 1 ? " channel" : " channels"); }
std::string framesText(int64_t frames) { return std::to_string(frames) + (frames == 1 ? " frame" : " frames"); }

void printLevels(const char* what, const LevelMeter& levels)
{
    std::printf("  %-6s %s\n", what, levels.text().c_str());
}

void renderPlanar(const std::vector<std::vector<float>>& input, std::vector<std::vector<float>>& output, int block,
                  bool inPlace, bool callWhenEmpty, const PlanarCall& call)
{
    const size_t channels = input.size();
    const size_t frames = channels > 0 ? input[0].size() : 0;
    block = std::max(1, block);
    output.assign(channels, std::vector<float>(frames, 0.0f));
    std::vector<std::vector<float>> inBlock(channels, std::vector<float>(size_t(block)));
    std::vector<float*> ins(channels), outs(channels);
    size_t done = 0;
    do
    {
        const int n = int(std::min(size_t(block), frames - done));
        for (size_t c = 0; c < channels; ++c)
        {
            std::copy_n(input[c].begin() + std::ptrdiff_t(done), n, inBlock[c].begin());
            ins[c] = inBlock[c].data();
            outs[c] = inPlace ? ins[c] : output[c].data() + done;
        }
        if (n == 0 && !callWhenEmpty)
            break;
        call(ins.data(), outs.data(), n, done);
        if (inPlace)
            for (size_t c = 0; c < channels; ++c)
                std::copy_n(inBlock[c].begin(), n, output[c].begin() + std::ptrdiff_t(done));
        done += size_t(n);
    } while (done < frames);
}

RenderSettings RenderOptions::settings(int64_t latency) const
{
    RenderSettings s;
    s.blockSize = callFrames();
    s.latency = int(latency);
    s.raw = raw;
    return s;
}

void printRenderSummary(const std::string& what, const RenderTotals& totals, const AudioReader& in, int block,
                        const char* how, int64_t latency, bool raw, AudioType outType, const std::string& outPath)
{
    std::printf("%s: %s, %s at %.0f Hz, block %d%s%s, latency %s %s\n", what.c_str(),
                framesText(totals.inputFrames).c_str(), channelsText(in.channels()).c_str(), in.sampleRate(), block,
                how != nullptr ? ", " : "", how != nullptr ? how : "", framesText(latency).c_str(),
                raw ? "kept (raw stream)" : "compensated (output aligned with the input)");
    printRenderResult(totals, outType, outPath);
}

void printRenderResult(const RenderTotals& totals, AudioType outType, const std::string& outPath)
{
    printLevels("input", totals.input);
    printLevels("output", totals.output);
    if (outType != AudioType::wav && outType != AudioType::raw && totals.output.peak > 1.0)
        std::printf("  note: the output goes above full scale and is clipped in this 24-bit file; .wav keeps it "
                    "(float)\n");
    std::printf("  wrote %s\n", outPath.c_str());
}

} // namespace hosttool
