#include "platform/Sound.h"

#include <alsa/asoundlib.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/AtomicFile.h"
#include "platform/Seam.h"

namespace platform {

namespace {

Seam<bool(const std::string&)>& Player() {
    static Seam<bool(const std::string&)> seam;
    return seam;
}

struct WavData {
    unsigned channels = 0;
    unsigned rate = 0;
    unsigned bits = 0;
    const char* samples = nullptr;
    size_t bytes = 0;
};

uint32_t Le32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return u[0] | (u[1] << 8) | (u[2] << 16) | (static_cast<uint32_t>(u[3]) << 24);
}

uint16_t Le16(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return static_cast<uint16_t>(u[0] | (u[1] << 8));
}

// Finds the format and data chunks of an uncompressed 8- or 16-bit RIFF WAV.
bool ParseWav(const std::string& file, WavData& wav) {
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
        std::memcmp(file.data() + 8, "WAVE", 4) != 0) {
        return false;
    }
    size_t pos = 12;
    bool haveFormat = false;
    while (pos + 8 <= file.size()) {
        const char* chunk = file.data() + pos;
        const size_t size = Le32(chunk + 4);
        const size_t body = pos + 8;
        if (size > file.size() - body) {
            return false;
        }
        if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
            if (Le16(chunk + 8) != 1) {
                return false;  // not PCM
            }
            wav.channels = Le16(chunk + 10);
            wav.rate = Le32(chunk + 12);
            wav.bits = Le16(chunk + 22);
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            wav.samples = file.data() + body;
            wav.bytes = size;
            return haveFormat && wav.channels > 0 && wav.rate > 0 &&
                   (wav.bits == 8 || wav.bits == 16);
        }
        pos = body + size + (size & 1);
    }
    return false;
}

struct PcmCloser {
    void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};

bool PlayOnDevice(const std::string& path) {
    std::string file;
    WavData wav;
    if (!ReadWholeFile(path, file) || !ParseWav(file, wav)) {
        return false;
    }
    snd_pcm_t* raw = nullptr;
    // Non-blocking open: a device in use fails at once instead of making the caller wait.
    if (snd_pcm_open(&raw, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
        return false;
    }
    std::unique_ptr<snd_pcm_t, PcmCloser> pcm(raw);
    if (snd_pcm_nonblock(pcm.get(), 0) < 0) {
        return false;
    }
    const snd_pcm_format_t format = wav.bits == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
    if (snd_pcm_set_params(pcm.get(), format, SND_PCM_ACCESS_RW_INTERLEAVED, wav.channels, wav.rate,
                           1, 500000) < 0) {
        return false;
    }
    const size_t frameBytes = wav.channels * (wav.bits / 8);
    const char* data = wav.samples;
    snd_pcm_uframes_t frames = wav.bytes / frameBytes;
    while (frames > 0) {
        const snd_pcm_sframes_t n = snd_pcm_writei(pcm.get(), data, frames);
        if (n < 0) {
            if (snd_pcm_recover(pcm.get(), static_cast<int>(n), 1) < 0) {
                return false;
            }
            continue;
        }
        frames -= static_cast<snd_pcm_uframes_t>(n);
        data += static_cast<size_t>(n) * frameBytes;
    }
    snd_pcm_drain(pcm.get());
    return true;
}

}  // namespace

bool PlaySoundSync(const std::string& wavPath) {
    const auto player = Player().Get();
    return player ? player(wavPath) : PlayOnDevice(wavPath);
}

void SetSoundPlayer(std::function<bool(const std::string&)> player) {
    Player().Set(std::move(player));
}

}  // namespace platform
