#include "dsp/ResonanceEq.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
 #define LARIMO_RESONANCE_EQ_SSE2 1
 #include <emmintrin.h>
#else
 #define LARIMO_RESONANCE_EQ_SSE2 0
#endif

namespace larimozx
{
namespace
{
constexpr double twoPi = 6.283185307179586;

// The frame grows with the rate so that the bins keep roughly the same width:
// 4096 up to 64 kHz, then a doubling per doubling of the rate, at most 32768.
std::int32_t frameSizeForRate (double rate) noexcept
{
    std::int32_t n = 4096;
    double limit = 64000.0;
    while (rate > limit && n < 32768)
    {
        n *= 2;
        limit *= 2.0;
    }
    return n;
}

double smoothingCoefficient (double rate, double seconds) noexcept
{
    return std::exp (-1.0 / std::max (1e-6, rate * seconds));
}

//==============================================================================
// The per-bin conversions between magnitudes, dB and linear gains run on every
// bin of every frame. They are written out here for one value and for four
// values at a time (SSE2), with the same operations in the same order, so the
// two give bit-identical results:
//  - |x + iy| is formed in double and rounded once to float, which is what
//    std::hypot gives for floats.
//  - 20 log10 (v) is 20 times log10 (v) rounded to float, with v = 2^e m,
//    m in [sqrt (1/2), sqrt (2)], and ln m = 2 atanh ((m - 1) / (m + 1)) by its
//    series in double (truncation error below 2e-11). v must be a positive,
//    finite, normal float.
//  - 10^(0.05 g) is 2^t with t = (0.05 g) log2 (10) in double, split into
//    2^r 2^f with r the nearest integer and |f| <= 1/2; 2^f by its Taylor
//    series in double (error below 1e-11), 2^r written into the exponent
//    field. t is held within +-200, where the float result has long under- or
//    overflowed.
constexpr double ln2 = 0.6931471805599453;
constexpr double log10e = 0.4342944819032518;
constexpr double log2of10 = 3.321928094887362;
constexpr double roundingShift = 6755399441055744.0; // 1.5 * 2^52: adding it rounds to an integer
constexpr float magnitudeFloor = 1e-9f;

inline double atanhSeries (double s2) noexcept
{
    return 1.0 + s2 * (1.0 / 3.0 + s2 * (1.0 / 5.0 + s2 * (1.0 / 7.0 + s2 * (1.0 / 9.0 + s2 * (1.0 / 11.0)))));
}

inline double expSeries (double f) noexcept
{
    return 1.0 + f * (1.0 + f * (1.0 / 2.0 + f * (1.0 / 6.0 + f * (1.0 / 24.0 + f * (1.0 / 120.0
         + f * (1.0 / 720.0 + f * (1.0 / 5040.0 + f * (1.0 / 40320.0 + f * (1.0 / 362880.0)))))))));
}

inline float decibelsOf (float v) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &v, sizeof (bits));
    const std::uint32_t mantissa = bits & 0x7fffffu;
    const std::uint32_t above = mantissa > 0x3504f3u ? 1u : 0u; // m > sqrt (2): halve m
    const std::uint32_t scaledBits = mantissa | (0x3f800000u - (above << 23));
    const std::int32_t exponent = static_cast<std::int32_t> ((bits >> 23) + above) - 127;
    float scaled;
    std::memcpy (&scaled, &scaledBits, sizeof (scaled));

    const double m = static_cast<double> (scaled);
    const double s = (m - 1.0) / (m + 1.0);
    const double ln = static_cast<double> (exponent) * ln2 + 2.0 * s * atanhSeries (s * s);
    return 20.0f * static_cast<float> (ln * log10e);
}

inline float gainOf (float db) noexcept
{
    double t = static_cast<double> (db * 0.05f) * log2of10;
    t = t > 200.0 ? 200.0 : t;
    t = t < -200.0 ? -200.0 : t;
    const double shifted = t + roundingShift;
    const double r = shifted - roundingShift;
    std::uint64_t bits;
    std::memcpy (&bits, &shifted, sizeof (bits));
    const std::uint64_t scaleBits = (bits + 1023u) << 52;
    double scale;
    std::memcpy (&scale, &scaleBits, sizeof (scale));
    return static_cast<float> (expSeries ((t - r) * ln2) * scale);
}

inline float binDecibels (float re, float im) noexcept
{
    const double x = static_cast<double> (re);
    const double y = static_cast<double> (im);
    return decibelsOf (static_cast<float> (std::sqrt (x * x + y * y)) + magnitudeFloor);
}

// The mid of two channels packed as real and imaginary part, from
// Z[k] = a + ib and Z[N - k] = c + id.
inline float midDecibels (float a, float b, float c, float d) noexcept
{
    return binDecibels ((a + c + b + d) * 0.25f, (b - d - a + c) * 0.25f);
}

#if LARIMO_RESONANCE_EQ_SSE2
inline __m128d lnTimesLog10e (__m128d m, __m128d exponent) noexcept
{
    const __m128d one = _mm_set1_pd (1.0);
    const __m128d s = _mm_div_pd (_mm_sub_pd (m, one), _mm_add_pd (m, one));
    const __m128d s2 = _mm_mul_pd (s, s);
    __m128d series = _mm_set1_pd (1.0 / 11.0);
    for (const double c : { 1.0 / 9.0, 1.0 / 7.0, 1.0 / 5.0, 1.0 / 3.0, 1.0 })
        series = _mm_add_pd (_mm_set1_pd (c), _mm_mul_pd (s2, series));
    const __m128d ln = _mm_add_pd (_mm_mul_pd (exponent, _mm_set1_pd (ln2)),
                                   _mm_mul_pd (_mm_mul_pd (_mm_set1_pd (2.0), s), series));
    return _mm_mul_pd (ln, _mm_set1_pd (log10e));
}

inline __m128 decibelsOf4 (__m128 v) noexcept
{
    const __m128i bits = _mm_castps_si128 (v);
    const __m128i mantissa = _mm_and_si128 (bits, _mm_set1_epi32 (0x7fffff));
    const __m128i above = _mm_cmpgt_epi32 (mantissa, _mm_set1_epi32 (0x3504f3)); // all ones or 0
    const __m128i scaledBits = _mm_or_si128 (mantissa,
                                             _mm_sub_epi32 (_mm_set1_epi32 (0x3f800000),
                                                            _mm_and_si128 (above, _mm_set1_epi32 (0x800000))));
    const __m128i exponent = _mm_sub_epi32 (_mm_sub_epi32 (_mm_srli_epi32 (bits, 23), _mm_set1_epi32 (127)), above);
    const __m128 scaled = _mm_castsi128_ps (scaledBits);

    const __m128d lo = lnTimesLog10e (_mm_cvtps_pd (scaled), _mm_cvtepi32_pd (exponent));
    const __m128d hi = lnTimesLog10e (_mm_cvtps_pd (_mm_movehl_ps (scaled, scaled)),
                                      _mm_cvtepi32_pd (_mm_shuffle_epi32 (exponent, _MM_SHUFFLE (1, 0, 3, 2))));
    return _mm_mul_ps (_mm_set1_ps (20.0f), _mm_movelh_ps (_mm_cvtpd_ps (lo), _mm_cvtpd_ps (hi)));
}

inline __m128d exp2Of (__m128d t) noexcept
{
    t = _mm_max_pd (_mm_min_pd (t, _mm_set1_pd (200.0)), _mm_set1_pd (-200.0));
    const __m128d shifted = _mm_add_pd (t, _mm_set1_pd (roundingShift));
    const __m128d r = _mm_sub_pd (shifted, _mm_set1_pd (roundingShift));
    const __m128d f = _mm_mul_pd (_mm_sub_pd (t, r), _mm_set1_pd (ln2));
    const __m128d scale = _mm_castsi128_pd (_mm_slli_epi64 (_mm_add_epi64 (_mm_castpd_si128 (shifted),
                                                                           _mm_set1_epi64x (1023)), 52));
    __m128d series = _mm_set1_pd (1.0 / 362880.0);
    for (const double c : { 1.0 / 40320.0, 1.0 / 5040.0, 1.0 / 720.0, 1.0 / 120.0,
                            1.0 / 24.0, 1.0 / 6.0, 1.0 / 2.0, 1.0, 1.0 })
        series = _mm_add_pd (_mm_set1_pd (c), _mm_mul_pd (f, series));
    return _mm_mul_pd (series, scale);
}

inline __m128 gainOf4 (__m128 db) noexcept
{
    const __m128 y = _mm_mul_ps (db, _mm_set1_ps (0.05f));
    const __m128d factor = _mm_set1_pd (log2of10);
    const __m128d lo = exp2Of (_mm_mul_pd (_mm_cvtps_pd (y), factor));
    const __m128d hi = exp2Of (_mm_mul_pd (_mm_cvtps_pd (_mm_movehl_ps (y, y)), factor));
    return _mm_movelh_ps (_mm_cvtpd_ps (lo), _mm_cvtpd_ps (hi));
}

inline __m128d hypotOf (__m128d x, __m128d y) noexcept
{
    return _mm_sqrt_pd (_mm_add_pd (_mm_mul_pd (x, x), _mm_mul_pd (y, y)));
}

inline __m128 binDecibels4 (__m128 re, __m128 im) noexcept
{
    const __m128d lo = hypotOf (_mm_cvtps_pd (re), _mm_cvtps_pd (im));
    const __m128d hi = hypotOf (_mm_cvtps_pd (_mm_movehl_ps (re, re)), _mm_cvtps_pd (_mm_movehl_ps (im, im)));
    const __m128 magnitude = _mm_movelh_ps (_mm_cvtpd_ps (lo), _mm_cvtpd_ps (hi));
    return decibelsOf4 (_mm_add_ps (magnitude, _mm_set1_ps (magnitudeFloor)));
}
#endif

// The mid's magnitude in dB for bins 0 ... N/2 of the N-point spectrum z of
// two packed channels (interleaved real and imaginary parts).
void midDecibelsOfSpectrum (const float* z, int n, float* out) noexcept
{
    const int half = n / 2;
    out[0] = midDecibels (z[0], z[1], z[0], z[1]);
    int k = 1;
   #if LARIMO_RESONANCE_EQ_SSE2
    const __m128 quarter = _mm_set1_ps (0.25f);
    for (; k + 3 < half; k += 4)
    {
        // Bins k ... k + 3 and their mirrors N - k ... N - k - 3.
        const __m128 f0 = _mm_loadu_ps (z + 2 * k);
        const __m128 f1 = _mm_loadu_ps (z + 2 * k + 4);
        const __m128 r0 = _mm_loadu_ps (z + 2 * (n - k - 3)); // bins N-k-3, N-k-2
        const __m128 r1 = _mm_loadu_ps (z + 2 * (n - k - 1)); // bins N-k-1, N-k
        const __m128 a = _mm_shuffle_ps (f0, f1, _MM_SHUFFLE (2, 0, 2, 0));
        const __m128 b = _mm_shuffle_ps (f0, f1, _MM_SHUFFLE (3, 1, 3, 1));
        const __m128 c = _mm_shuffle_ps (r1, r0, _MM_SHUFFLE (0, 2, 0, 2));
        const __m128 d = _mm_shuffle_ps (r1, r0, _MM_SHUFFLE (1, 3, 1, 3));
        const __m128 re = _mm_mul_ps (_mm_add_ps (_mm_add_ps (_mm_add_ps (a, c), b), d), quarter);
        const __m128 im = _mm_mul_ps (_mm_add_ps (_mm_sub_ps (_mm_sub_ps (b, d), a), c), quarter);
        _mm_storeu_ps (out + k, binDecibels4 (re, im));
    }
   #endif
    for (; k < half; ++k)
        out[k] = midDecibels (z[2 * k], z[2 * k + 1], z[2 * (n - k)], z[2 * (n - k) + 1]);
    out[half] = midDecibels (z[2 * half], z[2 * half + 1], z[2 * half], z[2 * half + 1]);
}

// The magnitude in dB for bins 0 ... numBins - 1 of one channel's spectrum z.
void decibelsOfSpectrum (const float* z, int numBins, float* out) noexcept
{
    int k = 0;
   #if LARIMO_RESONANCE_EQ_SSE2
    for (; k + 3 < numBins; k += 4)
    {
        const __m128 f0 = _mm_loadu_ps (z + 2 * k);
        const __m128 f1 = _mm_loadu_ps (z + 2 * k + 4);
        _mm_storeu_ps (out + k, binDecibels4 (_mm_shuffle_ps (f0, f1, _MM_SHUFFLE (2, 0, 2, 0)),
                                              _mm_shuffle_ps (f0, f1, _MM_SHUFFLE (3, 1, 3, 1))));
    }
   #endif
    for (; k < numBins; ++k)
        out[k] = binDecibels (z[2 * k], z[2 * k + 1]);
}

// Scales bin k of the N-point spectrum z, and its mirror N - k, by
// 10^(0.05 gainDb[k]) for k = 0 ... N/2; bins 0 and N/2 are their own mirrors
// and are scaled once.
void applyGains (float* z, int n, const float* gainDb) noexcept
{
    const int half = n / 2;
    const float first = gainOf (gainDb[0]);
    z[0] *= first;
    z[1] *= first;
    int k = 1;
   #if LARIMO_RESONANCE_EQ_SSE2
    for (; k + 3 < half; k += 4)
    {
        const __m128 lin = gainOf4 (_mm_loadu_ps (gainDb + k));     // g0 g1 g2 g3
        const __m128 low = _mm_unpacklo_ps (lin, lin);                // g0 g0 g1 g1
        const __m128 high = _mm_unpackhi_ps (lin, lin);               // g2 g2 g3 g3
        float* forward = z + 2 * k;
        _mm_storeu_ps (forward, _mm_mul_ps (_mm_loadu_ps (forward), low));
        _mm_storeu_ps (forward + 4, _mm_mul_ps (_mm_loadu_ps (forward + 4), high));

        float* mirror = z + 2 * (n - k - 3);                          // bins N-k-3 ... N-k
        const __m128 mirrorLow = _mm_shuffle_ps (high, high, _MM_SHUFFLE (1, 0, 3, 2)); // g3 g3 g2 g2
        const __m128 mirrorHigh = _mm_shuffle_ps (low, low, _MM_SHUFFLE (1, 0, 3, 2));  // g1 g1 g0 g0
        _mm_storeu_ps (mirror, _mm_mul_ps (_mm_loadu_ps (mirror), mirrorLow));
        _mm_storeu_ps (mirror + 4, _mm_mul_ps (_mm_loadu_ps (mirror + 4), mirrorHigh));
    }
   #endif
    for (; k < half; ++k)
    {
        const float g = gainOf (gainDb[k]);
        z[2 * k] *= g;
        z[2 * k + 1] *= g;
        z[2 * (n - k)] *= g;
        z[2 * (n - k) + 1] *= g;
    }
    const float last = gainOf (gainDb[half]);
    z[2 * half] *= last;
    z[2 * half + 1] *= last;
}
} // namespace

//==============================================================================
float ResonanceEq::magnitudeToDb (float magnitude) noexcept
{
    return decibelsOf (magnitude);
}

float ResonanceEq::decibelsToGain (float db) noexcept
{
    return gainOf (db);
}

void ResonanceEq::prepare (double newSampleRate, int channelCount)
{
    sampleRate = newSampleRate;
    fftSize = frameSizeForRate (newSampleRate);
    hopSize = fftSize / 4;
    numBins = fftSize / 2 + 1;
    numChannels = std::clamp (channelCount, 1, 2);

    const auto n = static_cast<std::size_t> (fftSize);
    const auto bins = static_cast<std::size_t> (numBins);

    fft = ComplexFft (fftSize);

    window.resize (n);
    for (std::size_t i = 0; i < n; ++i)
        window[i] = static_cast<float> (0.5 - 0.5 * std::cos (twoPi * static_cast<double> (i) / static_cast<double> (n)));

    double windowSum = 0.0;
    for (std::size_t i = 0; i < n; i += static_cast<std::size_t> (hopSize))
        windowSum += static_cast<double> (window[i]) * static_cast<double> (window[i]);
    olaNorm = static_cast<float> (1.0 / std::max (1e-9, windowSum));

    binFrequencies.resize (bins);
    for (std::size_t k = 0; k < bins; ++k)
        binFrequencies[k] = static_cast<float> (static_cast<double> (k) * sampleRate / static_cast<double> (n));

    magnitudeDb.assign (bins, 0.0f);
    fineDb.assign (bins, 0.0f);
    coarseDb.assign (bins, 0.0f);
    lowCutCurveDb.assign (bins, 0.0f);
    gainDb.assign (bins, 0.0f);
    prefixSum.assign (bins + 1, 0.0f);
    fftBuffer.assign (n, std::complex<float> (0.0f, 0.0f));

    buildSmoothingBands (numBins, 6.0f, fineLo, fineHi);
    buildSmoothingBands (numBins, 1.0f, coarseLo, coarseHi);

    const double frameRate = sampleRate / static_cast<double> (hopSize);
    attackCoeff = static_cast<float> (smoothingCoefficient (frameRate, 0.008));
    releaseCoeff = static_cast<float> (smoothingCoefficient (frameRate, 0.08));

    for (auto* rings : { &inputRing, &outputRing })
        for (auto& ring : *rings)
            ring.assign (n, 0.0f);

    {
        const std::lock_guard<std::mutex> lock (snapshotMutex);
        snapshotSpectrumDb.assign (bins, -120.0f);
        snapshotGainDb.assign (bins, 0.0f);
        snapshotLowCutDb.assign (bins, 0.0f);
        snapshotValid = false;
    }

    lastLowCutDb = -1.0f;
    reset();
}

void ResonanceEq::reset()
{
    for (auto* rings : { &inputRing, &outputRing })
        for (auto& ring : *rings)
            std::fill (ring.begin(), ring.end(), 0.0f);

    writePos = 0;
    hopCounter = 0;

    updateLowCutCurve();

    if (enabled)
        gainDb = lowCutCurveDb;
    else
        gainDb.assign (lowCutCurveDb.size(), 0.0f);
}

void ResonanceEq::process (float* const* channels, int channelCount, int numSamples) noexcept
{
    const int numUsed = std::min (channelCount, numChannels);
    if (numUsed <= 0 || numSamples <= 0 || inputRing[0].size() != static_cast<std::size_t> (fftSize))
        return;

    // The samples run in stretches that end at a frame boundary or at the
    // end of the rings; inside a stretch every channel is a plain copy.
    int done = 0;
    while (done < numSamples)
    {
        const int count = std::min ({ numSamples - done, hopSize - hopCounter, fftSize - writePos });

        for (int c = 0; c < numUsed; ++c)
        {
            float* io = channels[c] + done;
            float* in = inputRing[static_cast<std::size_t> (c)].data() + writePos;
            float* out = outputRing[static_cast<std::size_t> (c)].data() + writePos;
            for (int i = 0; i < count; ++i)
            {
                in[i] = io[i];
                io[i] = out[i];
                out[i] = 0.0f;
            }
        }

        done += count;
        hopCounter += count;
        writePos += count;
        if (writePos >= fftSize)
            writePos = 0;

        if (hopCounter >= hopSize)
        {
            hopCounter = 0;
            processFrame();
        }
    }
}

void ResonanceEq::processFrame() noexcept
{
    const int n = fftSize;
    const int bins = numBins;
    const bool stereo = numChannels > 1;

    // The complex buffer as interleaved (real, imaginary) floats.
    float* z = reinterpret_cast<float*> (fftBuffer.data());
    const float* win = window.data();

    // 1. Window and pack, oldest sample first: channel 0 real, channel 1 imaginary.
    {
        const float* in0 = inputRing[0].data();
        const float* in1 = inputRing[1].data();
        const int tail = n - writePos; // samples from writePos to the end of the rings

        for (int part = 0; part < 2; ++part)
        {
            const int first = part == 0 ? 0 : tail;
            const int last = part == 0 ? tail : n;
            const int offset = part == 0 ? writePos : -tail;

            if (stereo)
            {
                for (int i = first; i < last; ++i)
                {
                    z[2 * i] = win[i] * in0[i + offset];
                    z[2 * i + 1] = win[i] * in1[i + offset];
                }
            }
            else
            {
                for (int i = first; i < last; ++i)
                {
                    z[2 * i] = win[i] * in0[i + offset];
                    z[2 * i + 1] = 0.0f;
                }
            }
        }
    }

    // 2. One forward transform for both channels.
    fft.forward (fftBuffer.data());

    // 3. Magnitude in dB of the mid (or of the one channel).
    float* mag = magnitudeDb.data();
    if (stereo)
        midDecibelsOfSpectrum (z, n, mag);
    else
        decibelsOfSpectrum (z, bins, mag);

    // 4. and 5. Band means of the dB values from running sums: the band sums
    //    first (gathers), then the divisions in a loop of their own.
    {
        float* sum = prefixSum.data();
        sum[0] = 0.0f;
        for (int k = 0; k < bins; ++k)
            sum[k + 1] = sum[k] + mag[k];

        const std::int32_t* flo = fineLo.data();
        const std::int32_t* fhi = fineHi.data();
        const std::int32_t* clo = coarseLo.data();
        const std::int32_t* chi = coarseHi.data();
        float* fine = fineDb.data();
        float* coarse = coarseDb.data();
        for (int k = 0; k < bins; ++k)
        {
            fine[k] = sum[fhi[k]] - sum[flo[k]];
            coarse[k] = sum[chi[k]] - sum[clo[k]];
        }
        for (int k = 0; k < bins; ++k)
        {
            fine[k] /= static_cast<float> (fhi[k] - flo[k]);
            coarse[k] /= static_cast<float> (chi[k] - clo[k]);
        }
    }

    // 6. The low-cut curve follows lowCutDb.
    updateLowCutCurve();

    // 7. Targets and smoothing, then the gains on both halves of the spectrum.
    {
        const float* fine = fineDb.data();
        const float* coarse = coarseDb.data();
        const float* freq = binFrequencies.data();
        const float* lowCut = lowCutCurveDb.data();
        float* gain = gainDb.data();
        const float attack = attackCoeff;
        const float release = releaseCoeff;
        const float amount = strength;

        if (enabled)
        {
            // The resonance window [150 Hz, 16 kHz] as a bin range (the bin
            // frequencies rise with k); outside it the target is the low cut.
            const int windowStart = static_cast<int> (std::lower_bound (freq, freq + bins, 150.0f) - freq);
            const int windowEnd = static_cast<int> (std::upper_bound (freq, freq + bins, 16000.0f) - freq);

            for (int k = 0; k < windowStart; ++k)
            {
                const float target = lowCut[k];
                const float g = gain[k] > target ? attack : release;
                gain[k] = (1.0f - g) * target + g * gain[k];
            }
            for (int k = windowStart; k < windowEnd; ++k)
            {
                const float excess = fine[k] - coarse[k] - 5.0f;
                const float scaled = (0.0f < excess ? excess : 0.0f) * amount;
                const float cut = scaled < 0.0f ? 0.0f : (6.0f < scaled ? 6.0f : scaled);
                const float target = -cut + lowCut[k];
                const float g = gain[k] > target ? attack : release;
                gain[k] = (1.0f - g) * target + g * gain[k];
            }
            for (int k = windowEnd; k < bins; ++k)
            {
                const float target = lowCut[k];
                const float g = gain[k] > target ? attack : release;
                gain[k] = (1.0f - g) * target + g * gain[k];
            }
        }
        else
        {
            for (int k = 0; k < bins; ++k)
            {
                const float target = 0.0f;
                const float g = gain[k] > target ? attack : release;
                gain[k] = (1.0f - g) * target + g * gain[k];
            }
        }

        applyGains (z, n, gain);
    }

    // 8. Back to the time domain.
    fft.inverse (fftBuffer.data());

    // 9. Overlap-add through the synthesis window.
    {
        float* out0 = outputRing[0].data();
        float* out1 = outputRing[1].data();
        const float norm = olaNorm;
        const int tail = n - writePos;

        for (int part = 0; part < 2; ++part)
        {
            const int first = part == 0 ? 0 : tail;
            const int last = part == 0 ? tail : n;
            const int offset = part == 0 ? writePos : -tail;

            for (int i = first; i < last; ++i)
                out0[i + offset] += (win[i] * norm) * z[2 * i];

            if (stereo)
                for (int i = first; i < last; ++i)
                    out1[i + offset] += (win[i] * norm) * z[2 * i + 1];
        }
    }

    // 10. Publish the frame unless the editor is copying the snapshot right now.
    {
        std::unique_lock<std::mutex> lock (snapshotMutex, std::try_to_lock);
        if (lock.owns_lock())
        {
            std::copy (fineDb.begin(), fineDb.end(), snapshotSpectrumDb.begin());
            std::copy (gainDb.begin(), gainDb.end(), snapshotGainDb.begin());
            if (enabled)
                std::copy (lowCutCurveDb.begin(), lowCutCurveDb.end(), snapshotLowCutDb.begin());
            else
                std::fill (snapshotLowCutDb.begin(), snapshotLowCutDb.end(), 0.0f);
            snapshotValid = true;
        }
    }

    // 11. Count the frame, published or not.
    frameCounter.fetch_add (1);
}

void ResonanceEq::updateLowCutCurve() noexcept
{
    if (lowCutDb == lastLowCutDb || binFrequencies.size() < 2)
        return;

    lastLowCutDb = lowCutDb;
    const float depth = -std::max (0.0f, lowCutDb);
    const float lowest = binFrequencies[1];
    const std::size_t bins = std::min (binFrequencies.size(), lowCutCurveDb.size());

    for (std::size_t k = 0; k < bins; ++k)
    {
        const float f = std::max (binFrequencies[k], lowest);
        const float slope = f < 100.0f ? -12.0f * std::log2 (100.0f / f) : 0.0f;
        const float e = std::exp (-4.0f * std::log2 (f / 250.0f) / 1.5f);
        lowCutCurveDb[k] = (1.0f - 1.0f / (1.0f + e)) * depth + slope;
    }
}

bool ResonanceEq::getDisplaySnapshot (std::vector<float>& spectrumOut,
                                      std::vector<float>& gainOut,
                                      std::vector<float>& lowCutOut) const
{
    const std::lock_guard<std::mutex> lock (snapshotMutex);
    spectrumOut = snapshotSpectrumDb;
    gainOut = snapshotGainDb;
    lowCutOut = snapshotLowCutDb;
    return snapshotValid;
}

void ResonanceEq::buildSmoothingBands (int numBins, float fraction,
                                       std::vector<std::int32_t>& lo,
                                       std::vector<std::int32_t>& hi)
{
    const double a = std::pow (2.0, 1.0 / (2.0 * static_cast<double> (fraction)));
    const auto count = static_cast<std::size_t> (std::max (0, numBins));
    const double top = static_cast<double> (numBins);
    lo.resize (count);
    hi.resize (count);

    for (std::size_t i = 0; i < count; ++i)
    {
        const double bin = static_cast<double> (i);
        lo[i] = static_cast<std::int32_t> (std::clamp (std::floor (bin / a), 0.0, top));
        hi[i] = static_cast<std::int32_t> (std::clamp (std::floor (bin * a) + 1.0, 0.0, top));
    }
}
} // namespace larimozx
