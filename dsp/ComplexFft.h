#pragma once

#include <complex>
#include <vector>

namespace larimozx
{
/** In-place radix-2 transform of complex single-precision values.

    The tables are built by the constructor (allocates; message thread only).
    forward() and inverse() work in place on N values and never allocate.
    The size must be a power of two, at least 2; a transform of any other
    size, or one whose tables were moved away, leaves the data unchanged.
*/
class ComplexFft
{
public:
    using Complex = std::complex<float>;

    /** Builds the twiddle and bit-reverse tables for N = n. Allocates. */
    explicit ComplexFft (int n);

    ComplexFft (const ComplexFft&) = delete;
    ComplexFft& operator= (const ComplexFft&) = delete;
    ComplexFft (ComplexFft&&) noexcept = default;

    /** Takes the source's size and tables; the source keeps its size but is
        left with empty tables. */
    ComplexFft& operator= (ComplexFft&& other) noexcept;

    /** Unscaled forward transform, X[k] = sum x[n] e^(-2 pi i k n / N). Real-time safe. */
    void forward (Complex* data) const noexcept;

    /** Inverse transform with 1/N scaling. Real-time safe. */
    void inverse (Complex* data) const noexcept;

    /** The shared core of both directions: bit-reverse permutation, then the
        butterflies. Real-time safe. */
    void transform (Complex* data) const noexcept;

    int size = 2;
    std::vector<Complex> twiddles;
    std::vector<int> bitReverse;

private:
    template <bool inverseDirection>
    void run (Complex* data) const noexcept;

    // Working copies of the tables in the order the transform reads them.
    // passTwiddles: for each pass of half-length h >= 4, from float offset
    // 4 (h - 4), the twiddles w_k = twiddles[k N / 2h] in pairs (k, k + 1),
    // each pair stored as (wr_k, wr_k, wr_k+1, wr_k+1, -wi_k, wi_k, -wi_k+1, wi_k+1).
    // swapPairs: the index pairs (i, j), i < j, that the bit-reverse
    // permutation swaps.
    std::vector<float> passTwiddles;
    std::vector<int> swapPairs;
};
} // namespace larimozx
