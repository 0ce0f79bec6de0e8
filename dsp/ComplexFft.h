#pragma once

#include <complex>
#include <vector>

namespace larimozx
{
/** In-place radix-2 transform of complex single-precision values.

    The tables are built by the constructor (allocates; message thread only).
    forward() and inverse() work in place on N values and never allocate.
    The size must be a power of two, at least 2.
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
};
} // namespace larimozx
