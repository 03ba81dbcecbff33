// OpenAL Soft backends: the system's output and the loopback device that renders into memory.
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <cmath>
#include <cstdio>
#include <unordered_map>
#include <utility>

#include "engine/audio/device.h"

namespace zp {
namespace {

// Entry points of the loopback extension, looked up at run time. They are usable only after Load
// has returned true.
struct LoopbackApi {
  LPALCLOOPBACKOPENDEVICESOFT open = nullptr;
  LPALCISRENDERFORMATSUPPORTEDSOFT supported = nullptr;
  LPALCRENDERSAMPLESSOFT render = nullptr;
  bool Load() {
    // Asked of the null device because these functions are needed before any device is open.
    if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) return false;
    open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
        alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    supported = reinterpret_cast<LPALCISRENDERFORMATSUPPORTEDSOFT>(
        alcGetProcAddress(nullptr, "alcIsRenderFormatSupportedSOFT"));
    render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(
        alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    return open && supported && render;
  }
};

// Plays voices through OpenAL, one source for each voice. With loopback_ set, nothing reaches the
// speakers: Advance turns elapsed time into frames, Render has OpenAL mix them into memory, and
// the result gathers in capture_ until TakeCapture. Clips are uploaded on first use and their
// buffers are shared by the voices until the device is destroyed. Methods that call OpenAL make
// this device's context current first, because OpenAL acts on whichever context is current.
class OpenALDevice : public AudioDevice, public LoopbackAudio {
 public:
  ~OpenALDevice() override {
    if (context_) {
      MakeCurrent();
      // Sources go before buffers, since OpenAL refuses to delete a buffer that a source still
      // uses. The context is then released before it is destroyed, and the device is closed last,
      // because it cannot close while it has a context.
      for (auto& [v, s] : voices_) alDeleteSources(1, &s.source);
      for (auto* map : {&buffers_, &stereo_buffers_})
        for (auto& [id, b] : *map) alDeleteBuffers(1, &b);
      alcMakeContextCurrent(nullptr);
      alcDestroyContext(context_);
    }
    if (device_) alcCloseDevice(device_);
  }

  /// Opens the system's output, or the loopback device; null on failure.
  static std::unique_ptr<OpenALDevice> Open(bool loopback, int rate) {
    // Owned from the start, so each early return below runs the destructor, which copes with a
    // missing context or device.
    std::unique_ptr<OpenALDevice> d(new OpenALDevice());
    d->loopback_ = loopback;
    d->rate_ = rate;
    std::vector<ALCint> attrs;
    if (loopback) {
      if (!d->api_.Load()) return nullptr;
      d->device_ = d->api_.open(nullptr);
      if (!d->device_) return nullptr;
      // Render assumes interleaved stereo floats, so a device that cannot deliver them at this
      // rate is turned down here.
      if (!d->api_.supported(d->device_, rate, ALC_STEREO_SOFT, ALC_FLOAT_SOFT)) return nullptr;
      attrs = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT};
      // A linear mix: no head-related filtering and no limiter on what tests inspect.
      attrs.insert(attrs.end(), {ALC_HRTF_SOFT, ALC_FALSE, ALC_OUTPUT_LIMITER_SOFT, ALC_FALSE});
    } else {
      d->device_ = alcOpenDevice(nullptr);
      if (!d->device_) return nullptr;
      // The system's output never clips: what the voices' levels leave over full scale is
      // limited (OpenAL Soft leaves its limiter off for some output formats).
      if (alcIsExtensionPresent(d->device_, "ALC_SOFT_output_limiter"))
        attrs = {ALC_OUTPUT_LIMITER_SOFT, ALC_TRUE};
    }
    // The attribute list is read as key and value pairs up to a 0, so the rate and the terminator
    // must be appended last.
    attrs.insert(attrs.end(), {ALC_FREQUENCY, rate, 0});
    d->context_ = alcCreateContext(d->device_, attrs.data());
    if (!d->context_) return nullptr;
    d->MakeCurrent();
    const char* name = alcGetString(d->device_, ALC_DEVICE_SPECIFIER);
    d->name_ = loopback ? "loopback" : (name ? name : "openal");
    d->float_buffers_ = alIsExtensionPresent("AL_EXT_FLOAT32");
    d->direct_channels_ = alIsExtensionPresent("AL_SOFT_direct_channels");
    // With a rolloff factor of 1, gain falls as the reference distance over the distance: at twice
    // kAudioMinDistance a voice plays at half gain. Nearer than the minimum or beyond
    // kAudioMaxDistance the gain stops changing.
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    return d;
  }

  AudioBackend Backend() const override {
    return loopback_ ? AudioBackend::kLoopback : AudioBackend::kOpenAL;
  }
  std::string Name() const override { return name_; }
  int SampleRate() const override { return rate_; }

  Voice CreateVoice() override {
    MakeCurrent();
    // Clears any older error, so that the check below speaks only for alGenSources.
    alGetError();
    ALuint source = 0;
    alGenSources(1, &source);
    // 0 is never handed out as a voice, as next_ starts at 1, so callers can take it as failure.
    if (alGetError() != AL_NO_ERROR) return 0;
    // Voices are placed relative to the listener by HeardOffset, so the blend can pull them in.
    alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSourcef(source, AL_REFERENCE_DISTANCE, kAudioMinDistance);
    alSourcef(source, AL_MAX_DISTANCE, kAudioMaxDistance);
    alSourcef(source, AL_ROLLOFF_FACTOR, 1.0f);
    const Voice v = next_++;
    voices_[v] = {source, {}};
    Apply(voices_[v]);
    return v;
  }

  void DestroyVoice(Voice v) override {
    auto it = voices_.find(v);
    if (it == voices_.end()) return;
    MakeCurrent();
    alSourceStop(it->second.source);
    alDeleteSources(1, &it->second.source);
    voices_.erase(it);
  }

  void Play(Voice v, const ClipPtr& clip, const VoiceParams& params) override {
    auto it = voices_.find(v);
    if (it == voices_.end()) return;
    MakeCurrent();
    const ALuint s = it->second.source;
    alSourceStop(s);
    // Detaches the old clip. This is allowed only on a stopped source, hence the stop above, and
    // it means a Play without a usable clip leaves the voice silent instead of holding the
    // previous one.
    alSourcei(s, AL_BUFFER, 0);
    it->second.params = params;
    Apply(it->second);
    // A flat voice goes straight to the output's channels, a mono clip at -3 dB on each: OpenAL's
    // panning would put a sound at the listener 4.5 dB under full on both channels, 1.5 dB under
    // the clip's loudness (to a side it plays at full on one). It stays flat until its next Play.
    const bool flat = direct_channels_ && params.spatial_blend <= 0;
    alSourcei(s, AL_DIRECT_CHANNELS_SOFT, flat ? AL_TRUE : AL_FALSE);
    // Only a flat mono clip needs the two-channel copy; a stereo clip already has a channel for
    // each output.
    const ALuint buffer = BufferFor(clip, flat && clip && clip->Channels() == 1);
    if (!buffer) return;
    alSourcei(s, AL_BUFFER, static_cast<ALint>(buffer));
    alSourcePlay(s);
  }

  void SetParams(Voice v, const VoiceParams& params) override {
    auto it = voices_.find(v);
    if (it == voices_.end()) return;
    MakeCurrent();
    it->second.params = params;
    Apply(it->second);
  }

  void Stop(Voice v) override {
    auto it = voices_.find(v);
    if (it == voices_.end()) return;
    MakeCurrent();
    alSourceStop(it->second.source);
  }

  bool IsPlaying(Voice v) const override {
    auto it = voices_.find(v);
    if (it == voices_.end()) return false;
    MakeCurrent();
    // Starts as stopped, so a query that fails reads as not playing.
    ALint state = AL_STOPPED;
    alGetSourcei(it->second.source, AL_SOURCE_STATE, &state);
    return state == AL_PLAYING;
  }

  float PlaybackTime(Voice v) const override {
    auto it = voices_.find(v);
    if (it == voices_.end()) return 0;
    MakeCurrent();
    ALfloat t = 0;
    alGetSourcef(it->second.source, AL_SEC_OFFSET, &t);
    return t;
  }

  void SetListener(Vector3 position, Quaternion rotation) override {
    listener_position_ = position;
    listener_rotation_ = rotation;
    MakeCurrent();
    // The listener's pose is never given to OpenAL. It is worked into the position of each source,
    // so every voice must be placed anew when the listener moves.
    for (auto& [v, s] : voices_) Apply(s);
  }

  void SetMasterVolume(float volume) override {
    MakeCurrent();
    alListenerf(AL_GAIN, mathf::Clamp(volume, 0.0f, 1.0f));
  }

  void Advance(double seconds) override {
    if (!loopback_ || seconds <= 0) return;
    // Carries the fraction of a frame over to the next call, so that short steps do not lose time.
    // At 44100 Hz a step of 1/64 s is 689.0625 frames: 689 are rendered and 0.0625 waits, which
    // adds one extra frame after 16 steps.
    pending_ += seconds * rate_;
    const int frames = static_cast<int>(std::floor(pending_));
    if (frames <= 0) return;
    pending_ -= frames;
    std::vector<float> out = Render(frames);
    if (capturing_) capture_.insert(capture_.end(), out.begin(), out.end());
  }

  std::vector<float> Render(int frames) override {
    // Two floats a frame, left and right. On the system's output the result stays zeroed at the
    // requested length, and a count of zero or less gives an empty one. Frames rendered by a
    // direct call move the mix forward but do not enter capture_.
    std::vector<float> out(static_cast<size_t>(std::max(frames, 0)) * 2);
    if (!loopback_ || frames <= 0) return out;
    MakeCurrent();
    api_.render(device_, out.data(), frames);
    return out;
  }
  // Hands over what was captured and leaves the store empty, so successive calls return successive
  // stretches of sound.
  std::vector<float> TakeCapture() override { return std::exchange(capture_, {}); }
  void SetCapturing(bool on) override {
    capturing_ = on;
    // Turning capture off also drops what has not been taken yet, so call TakeCapture first to
    // keep it.
    if (!on) capture_.clear();
  }

 private:
  struct VoiceState {
    ALuint source = 0;
    VoiceParams params;
  };
  OpenALDevice() = default;

  void MakeCurrent() const {
    // Skips the switch when the context is already current, as this runs before nearly every
    // operation.
    if (alcGetCurrentContext() != context_) alcMakeContextCurrent(context_);
  }

  // Sends all of a voice's settings to its source. It expects the context to be current already,
  // and it leaves the direct-channel choice alone, which belongs to Play.
  void Apply(const VoiceState& s) {
    const Vector3 heard = HeardOffset(s.params, listener_position_, listener_rotation_);
    // OpenAL's listener looks along -z; ours along +z.
    alSource3f(s.source, AL_POSITION, heard.x, heard.y, -heard.z);
    alSourcei(s.source, AL_LOOPING, s.params.loop ? AL_TRUE : AL_FALSE);
    alSourcef(s.source, AL_GAIN, mathf::Clamp(s.params.volume, 0.0f, 1.0f));
    alSourcef(s.source, AL_PITCH, mathf::Clamp(s.params.pitch, 0.5f, 2.0f));
  }

  // The clip's buffer; `as_stereo` makes a mono clip a stereo one at -3 dB a channel (its
  // loudness kept).
  ALuint BufferFor(const ClipPtr& clip, bool as_stereo = false) {
    // 0 is OpenAL's name for no buffer, and Play takes it as nothing to play.
    if (!clip || clip->Frames() == 0) return 0;
    as_stereo = as_stereo && clip->Channels() == 1;
    // The two forms of a mono clip are cached apart under the same clip id, so one clip can play
    // flat and positioned at the same time.
    auto& buffers = as_stereo ? stereo_buffers_ : buffers_;
    if (auto it = buffers.find(clip->Id()); it != buffers.end()) return it->second;
    alGetError();
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    if (alGetError() != AL_NO_ERROR) return 0;
    const bool stereo = clip->Channels() == 2 || as_stereo;
    std::vector<float> doubled;
    if (as_stereo) {
      doubled.reserve(clip->Samples().size() * 2);
      // Each sample is written twice at about 0.7071 of its value. The power of the two channels,
      // 0.5 + 0.5, adds up to that of the single one.
      for (float v : clip->Samples()) doubled.insert(doubled.end(), 2, v * float(M_SQRT1_2));
    }
    const auto& samples = as_stereo ? doubled : clip->Samples();
    if (float_buffers_) {
      alBufferData(buffer, stereo ? AL_FORMAT_STEREO_FLOAT32 : AL_FORMAT_MONO_FLOAT32,
                   samples.data(), static_cast<ALsizei>(samples.size() * sizeof(float)),
                   clip->SampleRate());
    } else {
      // Without float buffers the samples become 16-bit. They are clamped first because a value
      // above 1 would not fit: 1.0 becomes 32767 and -1.0 becomes -32767. OpenAL copies the data,
      // so this vector may go out of scope after the upload.
      std::vector<int16_t> pcm(samples.size());
      for (size_t i = 0; i < samples.size(); ++i)
        pcm[i] = static_cast<int16_t>(std::lrint(mathf::Clamp(samples[i], -1.0f, 1.0f) * 32767));
      alBufferData(buffer, stereo ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, pcm.data(),
                   static_cast<ALsizei>(pcm.size() * sizeof(int16_t)), clip->SampleRate());
    }
    if (alGetError() != AL_NO_ERROR) {
      std::fprintf(stderr, "audio: clip \"%s\" could not be uploaded\n", clip->Name().c_str());
      alDeleteBuffers(1, &buffer);
      return 0;
    }
    // Stored only after a successful upload, so a clip that failed is tried again at its next
    // Play.
    buffers[clip->Id()] = buffer;
    return buffer;
  }

  LoopbackApi api_;
  ALCdevice* device_ = nullptr;
  ALCcontext* context_ = nullptr;
  bool loopback_ = false;
  bool float_buffers_ = false;
  bool direct_channels_ = false;
  bool capturing_ = true;
  int rate_ = 44100;
  std::string name_;
  Voice next_ = 1;
  std::unordered_map<Voice, VoiceState> voices_;
  // Keyed by clip id: buffers_ holds clips as they are, stereo_buffers_ the mono clips spread over
  // two channels.
  std::unordered_map<uint64_t, ALuint> buffers_, stereo_buffers_;
  Vector3 listener_position_;
  Quaternion listener_rotation_;
  // Fraction of a frame still owed to Advance, from 0 up to but not including 1.
  double pending_ = 0;
  std::vector<float> capture_;
};

}  // namespace

Vector3 HeardOffset(const VoiceParams& params, Vector3 listener_position,
                    Quaternion listener_rotation) {
  const float blend = mathf::Clamp(params.spatial_blend, 0.0f, 1.0f);
  // A flat voice sits exactly at the listener, so neither direction nor distance affects it.
  if (blend <= 0) return Vector3();
  const Vector3 local =
      Quaternion::Inverse(listener_rotation) * (params.position - listener_position);
  // Scaling the offset shortens the distance but keeps the direction: a source 10 units to the
  // right at blend 0.25 is heard from 2.5 units to the right.
  return local * blend;
}

std::unique_ptr<AudioDevice> OpenAudioDevice(AudioBackend backend, int sample_rate) {
  switch (backend) {
    case AudioBackend::kNull:
      return MakeNullAudioDevice(sample_rate);
    case AudioBackend::kLoopback:
      return OpenALDevice::Open(true, sample_rate);
    case AudioBackend::kOpenAL:
      return OpenALDevice::Open(false, sample_rate);
    case AudioBackend::kAuto:
      break;
  }
  // Only kAuto falls back to the silent device. A backend asked for by name gives null when it
  // cannot open, so the caller must check.
  if (auto d = OpenALDevice::Open(false, sample_rate)) return d;
  return MakeNullAudioDevice(sample_rate);
}

}  // namespace zp
