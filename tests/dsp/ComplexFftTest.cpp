/*
 * Tests ComplexFft against three references: a double-precision DFT within an error bound, a plain
 * single-precision radix-2 transform that it must match bit for bit, and small cases worked by
 * hand. The helpers build seeded random and awkward signals, compare floats by their bit patterns,
 * and check ComplexFft's public size, twiddles and bitReverse members against the plain tables.
 * Further tests cover move assignment (including from itself and re-preparing at a new size) and
 * check that forward, inverse and transform make no heap allocation.
 */
#include "dsp/ComplexFft.h"

#include "support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

using larimozx::ComplexFft;

namespace
{
using Cf = std::complex<float>;
using Cd = std::complex<double>;

constexpr double twoPi = 6.283185307179586;

// Real and imaginary parts are uniform in [-1, 1), and the same seed always gives the same signal,
// so failures reproduce.
std::vector<Cf> randomSignal (int n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<Cf> x (static_cast<std::size_t> (n));
    for (auto& v : x)
        v = { dist (rng), dist (rng) };
    return x;
}

// Random values with exact and negative zeros (zeroPercent of them) and a
// wide spread of magnitudes, so that any change in the order or the kind of
// the arithmetic (signs of zeros, rounding of mixed magnitudes) shows in the
// bits. With zeroPercent 100 every output is a zero whose sign follows from
// the exact sequence of operations.
std::vector<Cf> awkwardSignal (int n, unsigned seed, int zeroPercent = 20)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::uniform_int_distribution<int> percent (0, 99);
    std::uniform_int_distribution<int> kind (0, 9);
    std::uniform_int_distribution<int> exponent (-30, 30);
    auto value = [&]
    {
        // percent is 0..99, so zeroPercent 100 makes every value a zero; kind below 5 picks +0 and
        // otherwise -0, about half each.
        if (percent (rng) < zeroPercent)
            return kind (rng) < 5 ? 0.0f : -0.0f;
        // About one non-zero value in ten is scaled by 2^e with e in [-30, 30], mixing tiny and
        // large magnitudes in one signal.
        if (kind (rng) == 0)
            return std::ldexp (dist (rng), exponent (rng));
        return dist (rng);
    };
    std::vector<Cf> x (static_cast<std::size_t> (n));
    for (auto& v : x)
    {
        // The real part is drawn in its own statement, before the imaginary one, so the order of
        // draws from rng is fixed for a seed.
        const float re = value();
        v = { re, value() };
    }
    return x;
}

// The transform written out plainly, step by step as this codebase defines
// it: the table construction, the permutation, the radix-2 passes with the
// block loop outside the k loop, and the inverse's conjugation and scaling.
// ComplexFft may arrange its work differently but must produce these bits.
struct PlainFft
{
    explicit PlainFft (int n) : size (n)
    {
        // bits ends as the smallest b with 2^b >= n, e.g. n = 8 gives m = 2, 4, 8 and bits = 3;
        // for n <= 1 it stays 0.
        int bits = 0;
        if (n > 1)
        {
            int m = 1;
            do
            {
                bits = bits + 1;
                m = 2 * m;
            } while (m < n);
        }

        // Twiddle k is e^(-2 pi i k / n), worked in double and rounded to float. For k = 0 the
        // product 0 * -2pi is -0.0, so sin gives -0 and the first twiddle is (1, -0), which the
        // size-two test checks.
        twiddles.resize (static_cast<std::size_t> (n / 2));
        for (int k = 0; k < n / 2; ++k)
        {
            const double theta = (static_cast<double> (k) * -6.283185307179586) / static_cast<double> (n);
            twiddles[static_cast<std::size_t> (k)] = { static_cast<float> (std::cos (theta)),
                                                       static_cast<float> (std::sin (theta)) };
        }

        bitReverse.resize (static_cast<std::size_t> (n));
        // Entry j is j with its low bits reversed, e.g. for n = 8, 1 (001) maps to 4 (100) and 3
        // (011) maps to 6 (110).
        for (int j = 0; j < n; ++j)
        {
            int r = 0;
            for (int b = 0; b < bits; ++b)
                if ((j & (1 << b)) != 0)
                    r = r | (1 << (bits - 1 - b));
            bitReverse[static_cast<std::size_t> (j)] = r;
        }
    }

    void transform (Cf* data) const
    {
        const int n = size;
        for (int i = 0; i < n; ++i)
        {
            const int j = bitReverse[static_cast<std::size_t> (i)];
            // Swapping only when i < j exchanges each pair once; a second swap would undo the
            // first, and fixed points such as 0 stay put.
            if (i < j)
                std::swap (data[i], data[j]);
        }

        for (int len = 2; len <= n; len = len * 2)
        {
            const int half = len / 2;
            // stride = n / len turns twiddle k * stride into e^(-2 pi i k / len); e.g. n = 8, len
            // = 4 uses twiddles 0 and 2.
            const int stride = n / len;
            for (int start = 0; start < n; start = start + len)
            {
                for (int k = 0; k < half; ++k)
                {
                    const Cf w = twiddles[static_cast<std::size_t> (k * stride)];
                    const Cf a = data[start + k];
                    const Cf b = data[start + k + half];
                    // The product b * w is written out as four float products and two sums, so its
                    // rounding and the signs of zeros follow exactly this sequence.
                    const float tre = b.real() * w.real() - b.imag() * w.imag();
                    const float tim = b.real() * w.imag() + b.imag() * w.real();
                    // a and b are copies, so writing the upper element first cannot change the sum
                    // stored below.
                    data[start + k + half] = { a.real() - tre, a.imag() - tim };
                    data[start + k] = { a.real() + tre, a.imag() + tim };
                }
            }
        }
    }

    void forward (Cf* data) const { transform (data); }

    // The inverse is conj(forward(conj(x))) / n: conjugate, run the same passes, then conjugate
    // back while scaling.
    void inverse (Cf* data) const
    {
        for (int i = 0; i < size; ++i)
            data[i] = { data[i].real(), -data[i].imag() };
        transform (data);
        // For a power-of-two size, 1 / size is exact, e.g. 0.5 for n = 2.
        const float s = 1.0f / static_cast<float> (size);
        for (int i = 0; i < size; ++i)
            data[i] = { s * data[i].real(), (-data[i].imag()) * s };
    }

    int size;
    std::vector<Cf> twiddles;
    std::vector<int> bitReverse;
};

// Copying the bits lets comparisons tell -0 from +0, which == treats as equal.
std::uint32_t bitsOf (float v)
{
    std::uint32_t u;
    std::memcpy (&u, &v, sizeof u);
    return u;
}

// Index of the first value whose real or imaginary bits differ, or -1.
int firstBitDifference (const std::vector<Cf>& a, const std::vector<Cf>& b)
{
    for (std::size_t i = 0; i < a.size(); ++i)
        if (bitsOf (a[i].real()) != bitsOf (b[i].real()) || bitsOf (a[i].imag()) != bitsOf (b[i].imag()))
            return static_cast<int> (i);
    return -1;
}

bool sameTables (const ComplexFft& fft, const PlainFft& plain)
{
    // bitReverse is compared with ==, but twiddles bit by bit, so a twiddle of (1, +0) in place of
    // (1, -0) counts as different.
    if (fft.twiddles.size() != plain.twiddles.size() || fft.bitReverse != plain.bitReverse)
        return false;
    for (std::size_t k = 0; k < plain.twiddles.size(); ++k)
        if (bitsOf (fft.twiddles[k].real()) != bitsOf (plain.twiddles[k].real())
            || bitsOf (fft.twiddles[k].imag()) != bitsOf (plain.twiddles[k].imag()))
            return false;
    return true;
}

// Bins of a plain double-precision DFT, X[k] = sum x[n] e^(-2 pi i k n / N),
// with the exponentials taken from one table of N entries (index k n mod N).
class ReferenceDft
{
public:
    // The table has one entry per exponent m, e^(-2 pi i m / N), so bin k reuses entry (k n mod N)
    // instead of a new cos and sin per term.
    explicit ReferenceDft (int n) : size (n), table (static_cast<std::size_t> (n))
    {
        for (int m = 0; m < n; ++m)
        {
            const double theta = -twoPi * static_cast<double> (m) / static_cast<double> (n);
            table[static_cast<std::size_t> (m)] = { std::cos (theta), std::sin (theta) };
        }
    }

    Cd bin (const std::vector<Cf>& x, int k) const
    {
        double re = 0.0, im = 0.0;
        // Masking with size - 1 is the same as mod size only when size is a power of two, which
        // every size used here is.
        const auto mask = static_cast<std::size_t> (size - 1);
        std::size_t index = 0;
        const auto step = static_cast<std::size_t> (k);
        for (const auto& v : x)
        {
            const Cd& w = table[index];
            const auto xr = static_cast<double> (v.real());
            const auto xi = static_cast<double> (v.imag());
            re += xr * w.real() - xi * w.imag();
            im += xr * w.imag() + xi * w.real();
            // The index steps by k modulo N, e.g. N = 8, k = 3 visits 0, 3, 6, 1, 4, 7, 2, 5.
            index = (index + step) & mask;
        }
        return { re, im };
    }

private:
    int size;
    std::vector<Cd> table;
};

Cd widen (Cf v)
{
    return { static_cast<double> (v.real()), static_cast<double> (v.imag()) };
}

// Sum of |x|^2 in double; by Parseval, sqrt (energy) is the rms magnitude of the forward bins.
double energy (const std::vector<Cf>& x)
{
    double e = 0.0;
    for (const auto& v : x)
        e += std::norm (widen (v));
    return e;
}

// Every power of two the stages may build, from the smallest upwards.
std::vector<int> allSizes()
{
    // Fifteen sizes, 2 through 32768.
    std::vector<int> sizes;
    for (int n = 2; n <= 32768; n *= 2)
        sizes.push_back (n);
    return sizes;
}

// The bins checked against the reference: all of them up to 4096, then an
// even spread that includes both ends and the Nyquist bin.
std::vector<int> binsToCheck (int n)
{
    std::vector<int> bins;
    if (n <= 4096)
    {
        for (int k = 0; k < n; ++k)
            bins.push_back (k);
        return bins;
    }
    // Past 4096 the step is n / 512, and bin k + (k / step) % 7 shifts each pick by 0..6 so not
    // every bin is a multiple of the step, e.g. n = 8192 gives 0, 17, 34 and so on. The shift is
    // always below the step, so bins stay below n.
    for (int k = 0; k < n; k += n / 512)
        bins.push_back (k + (k / (n / 512)) % 7);
    bins.push_back (1);
    // n / 2 has index 256 and shift 256 % 7 = 4, so the loop never picks the Nyquist bin itself;
    // it and bins 1 and n - 1 are added here.
    bins.push_back (n / 2);
    bins.push_back (n - 1);
    return bins;
}
} // namespace

TEST (ComplexFft, ForwardMatchesDoublePrecisionDftAtEverySize)
{
    for (const int n : allSizes())
    {
        SCOPED_TRACE (n);
        const auto x = randomSignal (n, 100u + static_cast<unsigned> (n));
        auto data = x;
        ComplexFft fft (n);
        fft.forward (data.data());

        // Per bin, the error of a single-precision radix-2 transform grows
        // about with log2 N times the rms bin magnitude sqrt (energy).
        const double log2n = std::log2 (static_cast<double> (n));
        // For n = 1024 the energy is about 1024 * 2/3, so the bound is about 2e-7 * 10 * 26,
        // roughly 5e-5.
        const double bound = 2.0e-7 * log2n * std::sqrt (energy (x));
        const ReferenceDft dft (n);
        double worst = 0.0;
        for (const int k : binsToCheck (n))
        {
            const Cd want = dft.bin (x, k);
            const Cf got = data[static_cast<std::size_t> (k)];
            worst = std::max (worst, std::abs (widen (got) - want));
        }
        EXPECT_LE (worst, bound);
    }
}

TEST (ComplexFft, InverseOfForwardReturnsTheInput)
{
    for (const int n : allSizes())
    {
        SCOPED_TRACE (n);
        const auto x = randomSignal (n, 200u + static_cast<unsigned> (n));
        auto data = x;
        ComplexFft fft (n);
        fft.forward (data.data());
        fft.inverse (data.data());

        // The inverse gives back samples rather than bins, so the bound scales with the rms per
        // sample instead of the rms bin magnitude.
        const double rms = std::sqrt (energy (x) / n);
        const double bound = 2.0e-7 * std::log2 (static_cast<double> (n)) * rms;
        double worst = 0.0;
        for (std::size_t i = 0; i < x.size(); ++i)
            worst = std::max (worst, static_cast<double> (std::abs (data[i] - x[i])));
        EXPECT_LE (worst, bound);
    }
}

TEST (ComplexFft, BitIdenticalToThePlainRadix2Transform)
{
    for (const int n : allSizes())
    {
        SCOPED_TRACE (n);
        const ComplexFft fft (n);
        const PlainFft plain (n);
        // ASSERT stops this size on a table mismatch, since every output comparison below would
        // then fail for the same reason.
        ASSERT_TRUE (sameTables (fft, plain));

        const auto seed = static_cast<unsigned> (n);
        // One plain random signal and three awkward ones, the last with 95 and 100 percent zeros,
        // where only identical operations give identical signs of zero.
        const std::vector<Cf> signals[] = { randomSignal (n, 100u + seed), awkwardSignal (n, 200u + seed),
                                            awkwardSignal (n, 300u + seed, 95), awkwardSignal (n, 400u + seed, 100) };
        for (const auto& x : signals)
        {
            auto got = x;
            auto want = x;
            fft.forward (got.data());
            plain.forward (want.data());
            EXPECT_EQ (firstBitDifference (got, want), -1) << "forward";

            got = x;
            want = x;
            // transform is compared on its own because forward and inverse are both built on it.
            fft.transform (got.data());
            plain.transform (want.data());
            EXPECT_EQ (firstBitDifference (got, want), -1) << "transform";

            got = x;
            want = x;
            fft.inverse (got.data());
            plain.inverse (want.data());
            EXPECT_EQ (firstBitDifference (got, want), -1) << "inverse";
        }
    }
}

TEST (ComplexFft, SizeTwoTablesAndSumDifference)
{
    ComplexFft fft (2);
    ASSERT_EQ (fft.size, 2);
    ASSERT_EQ (fft.twiddles.size(), 1u);
    EXPECT_EQ (fft.twiddles[0].real(), 1.0f);
    EXPECT_EQ (fft.twiddles[0].imag(), 0.0f);
    EXPECT_TRUE (std::signbit (fft.twiddles[0].imag())); // (1, -0)
    EXPECT_EQ (fft.bitReverse, (std::vector<int> { 0, 1 }));

    std::vector<Cf> data { { 3.5f, -1.25f }, { 0.75f, 2.0f } };
    fft.forward (data.data());
    // For size two the transform is (a + b, a - b): 3.5 + 0.75 = 4.25, -1.25 + 2 = 0.75, and 3.5 -
    // 0.75 = 2.75, -1.25 - 2 = -3.25, all exact in float.
    EXPECT_EQ (data[0], Cf (4.25f, 0.75f));
    EXPECT_EQ (data[1], Cf (2.75f, -3.25f));

    fft.inverse (data.data());
    // The inverse scales by exactly 0.5 and every step is exact, so the input comes back with ==,
    // not within a tolerance.
    EXPECT_EQ (data[0], Cf (3.5f, -1.25f));
    EXPECT_EQ (data[1], Cf (0.75f, 2.0f));
}

TEST (ComplexFft, SizeEightTablesAndTransforms)
{
    ComplexFft fft (8);
    EXPECT_EQ (fft.bitReverse, (std::vector<int> { 0, 4, 2, 6, 1, 5, 3, 7 }));
    ASSERT_EQ (fft.twiddles.size(), 4u);

    std::vector<Cf> impulse (8, Cf (0.0f, 0.0f));
    impulse[0] = { 1.0f, 0.0f };
    // A unit impulse has every bin equal to 1; the tolerance allows for the rounded twiddles.
    fft.forward (impulse.data());
    for (const auto& v : impulse)
    {
        EXPECT_FLOAT_EQ (v.real(), 1.0f);
        EXPECT_NEAR (v.imag(), 0.0f, 1e-7f);
    }

    std::vector<Cf> ones (8, Cf (1.0f, 0.0f));
    // A constant signal puts all its sum, 8, into bin 0 and leaves the other bins near zero.
    fft.forward (ones.data());
    EXPECT_FLOAT_EQ (ones[0].real(), 8.0f);
    EXPECT_NEAR (ones[0].imag(), 0.0f, 1e-6f);
    for (std::size_t k = 1; k < 8; ++k)
        EXPECT_NEAR (std::abs (ones[k]), 0.0f, 1e-6f) << k;

    const auto x = randomSignal (8, 8u);
    auto data = x;
    fft.forward (data.data());
    fft.inverse (data.data());
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_NEAR (std::abs (data[i] - x[i]), 0.0f, 1e-6f) << i;
}

TEST (ComplexFft, MoveAssignmentTakesSizeAndTables)
{
    ComplexFft target (2);
    ComplexFft source (1024);
    const ComplexFft fresh (1024);

    target = std::move (source);

    EXPECT_EQ (target.size, 1024);
    EXPECT_EQ (target.twiddles, fresh.twiddles);
    EXPECT_EQ (target.bitReverse, fresh.bitReverse);

    // The test expects the moved-from object to keep its size but have empty tables.
    EXPECT_EQ (source.size, 1024); // NOLINT(bugprone-use-after-move): the source's state is defined
    EXPECT_TRUE (source.twiddles.empty());
    EXPECT_TRUE (source.bitReverse.empty());

    // The emptied source is safe to call and leaves the data alone.
    const auto untouched = randomSignal (1024, 4u);
    auto kept = untouched;
    // With empty tables the moved-from object must leave the data unchanged, bit for bit.
    source.forward (kept.data());
    source.inverse (kept.data());
    EXPECT_EQ (firstBitDifference (kept, untouched), -1);

    const auto x = awkwardSignal (1024, 5u);
    auto got = x;
    auto want = x;
    target.forward (got.data());
    fresh.forward (want.data());
    EXPECT_EQ (firstBitDifference (got, want), -1);
    target.inverse (got.data());
    fresh.inverse (want.data());
    EXPECT_EQ (firstBitDifference (got, want), -1);

    // A second move into the same target (a re-prepare at another size).
    target = ComplexFft (4096);
    const PlainFft plain (4096);
    EXPECT_EQ (target.size, 4096);
    EXPECT_TRUE (sameTables (target, plain));
    const auto y = randomSignal (4096, 6u);
    got = y;
    want = y;
    target.forward (got.data());
    plain.forward (want.data());
    EXPECT_EQ (firstBitDifference (got, want), -1);
}

TEST (ComplexFft, MoveAssignmentFromItselfKeepsTheTables)
{
    ComplexFft fft (64);
    const ComplexFft fresh (64);
    // The alias makes the self-move go through a reference, so the assignment sees the same object
    // on both sides and must keep its tables.
    auto& alias = fft;
    fft = std::move (alias);
    EXPECT_EQ (fft.size, 64);
    EXPECT_EQ (fft.twiddles, fresh.twiddles);
    EXPECT_EQ (fft.bitReverse, fresh.bitReverse);

    const auto x = randomSignal (64, 7u);
    auto got = x;
    auto want = x;
    fft.forward (got.data());
    fresh.forward (want.data());
    EXPECT_EQ (firstBitDifference (got, want), -1);
}

TEST (ComplexFft, ForwardAndInverseDoNotAllocate)
{
    // The transform and the data are built before the guard, so the guard counts only allocations
    // made inside the three calls.
    const ComplexFft fft (4096);
    auto data = randomSignal (4096, 9u);

    larimotest::AllocationGuard guard;
    fft.forward (data.data());
    fft.inverse (data.data());
    fft.transform (data.data());
    EXPECT_EQ (guard.count(), 0u);
}
