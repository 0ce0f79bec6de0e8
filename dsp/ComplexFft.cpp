#include "dsp/ComplexFft.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
 #define LARIMO_FFT_SSE2 1
 #include <emmintrin.h>
#else
 #define LARIMO_FFT_SSE2 0
#endif

// How the transform is computed
// -----------------------------
// The result is defined by the plain radix-2 algorithm: bit-reverse
// permutation, then passes of length 2, 4, ... N, each butterfly computing
//     t = (b.re w.re - b.im w.im, b.re w.im + b.im w.re),  a' = a + t,  b' = a - t
// in single precision. Every butterfly here performs exactly those roundings
// on exactly those values, so the output is bit-identical to that algorithm;
// only the schedule differs:
//  - twiddles are read from per-pass contiguous copies of the table,
//  - two butterflies (k, k + 1) run side by side in one SSE2 register,
//  - the first two passes (lengths 2 and 4), or three when log2 N is odd,
//    are one sweep with in-register shuffles,
//  - the remaining passes are fused in pairs (radix-4 stages): the four
//    values that two successive passes combine are loaded and stored once,
//  - the inverse's conjugation is applied as the first sweep loads its values
//    and its 1/N scaling as the last sweep stores them.
// Reordering is safe because the butterflies within a pass are independent
// and negation is exact. No FMA is used: products and sums round separately.

namespace larimozx
{
namespace
{
using Complex = ComplexFft::Complex;

int log2Ceil (int n) noexcept
{
    int bits = 0;
    if (n > 1)
    {
        int m = 1;
        do
        {
            ++bits;
            m *= 2;
        } while (m < n);
    }
    return bits;
}

// The straightforward schedule: used where there is no SSE2 and for N = 2.
template <bool inverseDirection>
void runScalar (Complex* data, int n, const Complex* tw, const int* swaps, std::size_t swapCount) noexcept
{
    if (inverseDirection)
        for (int i = 0; i < n; ++i)
            data[i] = Complex (data[i].real(), -data[i].imag());

    for (std::size_t q = 0; q < swapCount; q += 2)
        std::swap (data[swaps[q]], data[swaps[q + 1]]);

    auto* d = reinterpret_cast<float*> (data);
    const auto* w = reinterpret_cast<const float*> (tw);
    for (int half = 1; half < n; half *= 2)
    {
        const int stride = n / (2 * half);
        for (int start = 0; start < n; start += 2 * half)
        {
            float* a = d + 2 * start;
            float* b = a + 2 * half;
            for (int k = 0; k < half; ++k)
            {
                const float wr = w[2 * k * stride];
                const float wi = w[2 * k * stride + 1];
                const float br = b[2 * k];
                const float bi = b[2 * k + 1];
                const float tr = br * wr - bi * wi;
                const float ti = br * wi + bi * wr;
                const float ar = a[2 * k];
                const float ai = a[2 * k + 1];
                b[2 * k] = ar - tr;
                b[2 * k + 1] = ai - ti;
                a[2 * k] = ar + tr;
                a[2 * k + 1] = ai + ti;
            }
        }
    }

    if (inverseDirection)
    {
        const float s = 1.0f / static_cast<float> (n);
        for (int i = 0; i < n; ++i)
            data[i] = Complex (s * data[i].real(), (-data[i].imag()) * s);
    }
}

#if LARIMO_FFT_SSE2
// A register holds two complex values: (re0, im0, re1, im1).

// The butterfly's product t = b w for two pairs at once, from the twiddles
// split as wr = (wr0, wr0, wr1, wr1) and wi = (-wi0, wi0, -wi1, wi1):
// (br wr + bi (-wi), bi wr + br wi), which is (br wr - bi wi, br wi + bi wr)
// bit for bit (x - y is x + (-y), bi (-wi) is -(bi wi), and a sum of two
// rounded products does not depend on their order).
inline __m128 twiddle (__m128 b, __m128 wr, __m128 wi) noexcept
{
    const __m128 swapped = _mm_castsi128_ps (_mm_shuffle_epi32 (_mm_castps_si128 (b), _MM_SHUFFLE (2, 3, 0, 1)));
    return _mm_add_ps (_mm_mul_ps (b, wr), _mm_mul_ps (swapped, wi));
}

inline __m128 signMask (bool re, bool im) noexcept
{
    const int r = re ? static_cast<int> (0x80000000u) : 0;
    const int i = im ? static_cast<int> (0x80000000u) : 0;
    return _mm_castsi128_ps (_mm_setr_epi32 (r, i, r, i));
}

// The inverse's final step (s re, (-im) s); `scale` holds (s, -s, s, -s),
// and im (-s) is (-im) s exactly.
template <bool scaled>
inline __m128 finish (__m128 v, __m128 scale) noexcept
{
    return scaled ? _mm_mul_ps (v, scale) : v;
}

// The passes of length 2 and 4 on four values (x0 x1) (x2 x3), in registers.
// Their twiddles are w0 for length 2 and (w0, w_N/4) for length 4.
class FirstPasses
{
public:
    FirstPasses (Complex w0, Complex wq) noexcept
        : w2r (_mm_set1_ps (w0.real())),
          w2i (_mm_setr_ps (-w0.imag(), w0.imag(), -w0.imag(), w0.imag())),
          w4r (_mm_setr_ps (w0.real(), w0.real(), wq.real(), wq.real())),
          w4i (_mm_setr_ps (-w0.imag(), w0.imag(), -wq.imag(), wq.imag()))
    {
    }

    // On return v01 and v23 hold the four results in the same order.
    void run (__m128& v01, __m128& v23) const noexcept
    {
        // Length 2: (x0, x1) and (x2, x3).
        const __m128 a = _mm_movelh_ps (v01, v23); // x0 x2
        const __m128 b = _mm_movehl_ps (v23, v01); // x1 x3
        const __m128 t = twiddle (b, w2r, w2i);
        const __m128 sum = _mm_add_ps (a, t);  // y0 y2
        const __m128 diff = _mm_sub_ps (a, t); // y1 y3

        // Length 4: (y0, y2) with w0 and (y1, y3) with w_N/4.
        const __m128 lo = _mm_movelh_ps (sum, diff); // y0 y1
        const __m128 hi = _mm_movehl_ps (diff, sum); // y2 y3
        const __m128 u = twiddle (hi, w4r, w4i);
        v01 = _mm_add_ps (lo, u);
        v23 = _mm_sub_ps (lo, u);
    }

private:
    __m128 w2r, w2i, w4r, w4i;
};

// The passes of length 2 and 4 in one sweep, four values at a time.
template <bool conjugateIn, bool scaled>
void passes2And4 (float* d, int n, const FirstPasses& first, __m128 scale) noexcept
{
    const __m128 conj = signMask (false, true);
    for (int i = 0; i < 2 * n; i += 8)
    {
        __m128 v01 = _mm_loadu_ps (d + i);
        __m128 v23 = _mm_loadu_ps (d + i + 4);
        if (conjugateIn)
        {
            v01 = _mm_xor_ps (v01, conj);
            v23 = _mm_xor_ps (v23, conj);
        }
        first.run (v01, v23);
        _mm_storeu_ps (d + i, finish<scaled> (v01, scale));
        _mm_storeu_ps (d + i + 4, finish<scaled> (v23, scale));
    }
}

// The passes of length 2, 4 and 8 in one sweep, eight values at a time;
// w8 is the table of the pass of length 8.
template <bool conjugateIn, bool scaled>
void passes2To8 (float* d, int n, const FirstPasses& first, const float* w8, __m128 scale) noexcept
{
    const __m128 conj = signMask (false, true);
    const __m128 w01r = _mm_loadu_ps (w8);
    const __m128 w01i = _mm_loadu_ps (w8 + 4);
    const __m128 w23r = _mm_loadu_ps (w8 + 8);
    const __m128 w23i = _mm_loadu_ps (w8 + 12);
    for (int i = 0; i < 2 * n; i += 16)
    {
        __m128 v01 = _mm_loadu_ps (d + i);
        __m128 v23 = _mm_loadu_ps (d + i + 4);
        __m128 v45 = _mm_loadu_ps (d + i + 8);
        __m128 v67 = _mm_loadu_ps (d + i + 12);
        if (conjugateIn)
        {
            v01 = _mm_xor_ps (v01, conj);
            v23 = _mm_xor_ps (v23, conj);
            v45 = _mm_xor_ps (v45, conj);
            v67 = _mm_xor_ps (v67, conj);
        }
        first.run (v01, v23);
        first.run (v45, v67);

        // Length 8: (k, k + 4) for k = 0 ... 3.
        const __m128 t0 = twiddle (v45, w01r, w01i);
        const __m128 t1 = twiddle (v67, w23r, w23i);
        _mm_storeu_ps (d + i, finish<scaled> (_mm_add_ps (v01, t0), scale));
        _mm_storeu_ps (d + i + 4, finish<scaled> (_mm_add_ps (v23, t1), scale));
        _mm_storeu_ps (d + i + 8, finish<scaled> (_mm_sub_ps (v01, t0), scale));
        _mm_storeu_ps (d + i + 12, finish<scaled> (_mm_sub_ps (v23, t1), scale));
    }
}

// Two passes, half-lengths h >= 4 and 2h, on blocks of 4h values: the
// butterflies (k, k + h) and (2h + k, 2h + k + h) of the first pass, then
// (k, k + 2h) and (k + h, k + 3h) of the second. w1 and w2 are the passes'
// tables.
template <bool scaled>
void radix4Stage (float* d, int n, int h, const float* w1, const float* w2, __m128 scale) noexcept
{
    for (int start = 0; start < n; start += 4 * h)
    {
        float* p0 = d + 2 * start;
        float* p1 = p0 + 2 * h;
        float* p2 = p1 + 2 * h;
        float* p3 = p2 + 2 * h;
        for (int k = 0; k < 2 * h; k += 4)
        {
            const float* wa = w1 + 2 * k;
            const float* wb = w2 + 2 * k;
            const float* wc = w2 + 4 * h + 2 * k;

            const __m128 v0 = _mm_loadu_ps (p0 + k);
            const __m128 v2 = _mm_loadu_ps (p2 + k);
            const __m128 war = _mm_loadu_ps (wa);
            const __m128 wai = _mm_loadu_ps (wa + 4);
            const __m128 t1 = twiddle (_mm_loadu_ps (p1 + k), war, wai);
            const __m128 t3 = twiddle (_mm_loadu_ps (p3 + k), war, wai);
            const __m128 u0 = _mm_add_ps (v0, t1);
            const __m128 u1 = _mm_sub_ps (v0, t1);
            const __m128 u2 = _mm_add_ps (v2, t3);
            const __m128 u3 = _mm_sub_ps (v2, t3);

            const __m128 t2 = twiddle (u2, _mm_loadu_ps (wb), _mm_loadu_ps (wb + 4));
            const __m128 t4 = twiddle (u3, _mm_loadu_ps (wc), _mm_loadu_ps (wc + 4));
            _mm_storeu_ps (p0 + k, finish<scaled> (_mm_add_ps (u0, t2), scale));
            _mm_storeu_ps (p2 + k, finish<scaled> (_mm_sub_ps (u0, t2), scale));
            _mm_storeu_ps (p1 + k, finish<scaled> (_mm_add_ps (u1, t4), scale));
            _mm_storeu_ps (p3 + k, finish<scaled> (_mm_sub_ps (u1, t4), scale));
        }
    }
}

template <bool inverseDirection>
void runSse2 (Complex* data, int n, const Complex* tw, const float* passTw, const int* swaps, std::size_t swapCount) noexcept
{
    // The permutation moves each complex value as one 64-bit unit.
    for (std::size_t q = 0; q < swapCount; q += 2)
    {
        float* x = reinterpret_cast<float*> (data + swaps[q]);
        float* y = reinterpret_cast<float*> (data + swaps[q + 1]);
        std::uint64_t xv, yv;
        std::memcpy (&xv, x, sizeof xv);
        std::memcpy (&yv, y, sizeof yv);
        std::memcpy (x, &yv, sizeof yv);
        std::memcpy (y, &xv, sizeof xv);
    }

    auto* d = reinterpret_cast<float*> (data);
    auto passTable = [passTw] (int h) { return passTw + 4 * (h - 4); };

    const float s = 1.0f / static_cast<float> (n);
    const __m128 scale = _mm_setr_ps (s, -s, s, -s);
    const int passes = log2Ceil (n);

    // The first two or three passes in one sweep, so that the rest pair up.
    const FirstPasses first (tw[0], tw[n / 4]);
    int h; // half-length of the next pass
    if (passes % 2 == 0)
    {
        if (passes == 2)
            passes2And4<inverseDirection, inverseDirection> (d, n, first, scale);
        else
            passes2And4<inverseDirection, false> (d, n, first, scale);
        h = 4;
    }
    else
    {
        if (passes == 3)
            passes2To8<inverseDirection, inverseDirection> (d, n, first, passTable (4), scale);
        else
            passes2To8<inverseDirection, false> (d, n, first, passTable (4), scale);
        h = 8;
    }

    for (; h < n; h *= 4)
    {
        if (4 * h == n)
            radix4Stage<inverseDirection> (d, n, h, passTable (h), passTable (2 * h), scale);
        else
            radix4Stage<false> (d, n, h, passTable (h), passTable (2 * h), scale);
    }
}
#endif
} // namespace

ComplexFft::ComplexFft (int n) : size (n)
{
    const int bits = log2Ceil (n);

    const auto half = static_cast<std::size_t> (n > 1 ? n / 2 : 0);
    twiddles.resize (half);
    for (std::size_t k = 0; k < half; ++k)
    {
        const double theta = (static_cast<double> (k) * -6.283185307179586) / static_cast<double> (n);
        twiddles[k] = Complex (static_cast<float> (std::cos (theta)), static_cast<float> (std::sin (theta)));
    }

    bitReverse.resize (static_cast<std::size_t> (n > 0 ? n : 0));
    for (int j = 0; j < n; ++j)
    {
        int r = 0;
        for (int b = 0; b < bits; ++b)
            if ((j >> b) & 1)
                r |= 1 << (bits - 1 - b);
        bitReverse[static_cast<std::size_t> (j)] = r;
    }

    if (n >= 8)
    {
        passTwiddles.resize (static_cast<std::size_t> (4 * (n - 4)));
        float* out = passTwiddles.data();
        for (int h = 4; h < n; h *= 2)
        {
            const int stride = n / (2 * h);
            for (int k = 0; k < h; k += 2)
            {
                const Complex w0 = twiddles[static_cast<std::size_t> (k * stride)];
                const Complex w1 = twiddles[static_cast<std::size_t> ((k + 1) * stride)];
                const float pair[8] = { w0.real(), w0.real(), w1.real(), w1.real(),
                                        -w0.imag(), w0.imag(), -w1.imag(), w1.imag() };
                for (const float v : pair)
                    *out++ = v;
            }
        }
    }

    swapPairs.reserve (static_cast<std::size_t> (n > 0 ? n : 0));
    for (int i = 0; i < n; ++i)
    {
        const int j = bitReverse[static_cast<std::size_t> (i)];
        if (i < j)
        {
            swapPairs.push_back (i);
            swapPairs.push_back (j);
        }
    }
}

ComplexFft& ComplexFft::operator= (ComplexFft&& other) noexcept
{
    size = other.size;
    if (this != &other)
    {
        twiddles = std::move (other.twiddles);
        bitReverse = std::move (other.bitReverse);
        passTwiddles = std::move (other.passTwiddles);
        swapPairs = std::move (other.swapPairs);
        other.twiddles.clear();
        other.bitReverse.clear();
        other.passTwiddles.clear();
        other.swapPairs.clear();
    }
    return *this;
}

void ComplexFft::forward (Complex* data) const noexcept
{
    run<false> (data);
}

void ComplexFft::inverse (Complex* data) const noexcept
{
    run<true> (data);
}

void ComplexFft::transform (Complex* data) const noexcept
{
    run<false> (data);
}

template <bool inverseDirection>
void ComplexFft::run (Complex* data) const noexcept
{
    const int n = size;
    // A transform whose tables were moved away, or whose size is not a power
    // of two of at least 2, leaves the data as it is.
    if (n < 2 || (n & (n - 1)) != 0 || static_cast<int> (bitReverse.size()) != n
        || static_cast<int> (twiddles.size()) != n / 2
        || static_cast<int> (passTwiddles.size()) != (n >= 8 ? 4 * (n - 4) : 0))
        return;

   #if LARIMO_FFT_SSE2
    if (n >= 4)
    {
        runSse2<inverseDirection> (data, n, twiddles.data(), passTwiddles.data(), swapPairs.data(), swapPairs.size());
        return;
    }
   #endif
    runScalar<inverseDirection> (data, n, twiddles.data(), swapPairs.data(), swapPairs.size());
}
} // namespace larimozx
