#include "dsp/ComplexFft.h"

#include <cmath>
#include <utility>

namespace larimozx
{
ComplexFft::ComplexFft (int n) : size (n)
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
}

ComplexFft& ComplexFft::operator= (ComplexFft&& other) noexcept
{
    size = other.size;
    if (this != &other)
    {
        twiddles = std::move (other.twiddles);
        bitReverse = std::move (other.bitReverse);
        other.twiddles.clear();
        other.bitReverse.clear();
    }
    return *this;
}

void ComplexFft::forward (Complex* data) const noexcept
{
    transform (data);
}

void ComplexFft::inverse (Complex* data) const noexcept
{
    for (int i = 0; i < size; ++i)
        data[i] = Complex (data[i].real(), -data[i].imag());

    transform (data);

    const float s = 1.0f / static_cast<float> (size);
    for (int i = 0; i < size; ++i)
        data[i] = Complex (s * data[i].real(), (-data[i].imag()) * s);
}

void ComplexFft::transform (Complex* data) const noexcept
{
    const int n = size;
    if (n < 2 || static_cast<int> (bitReverse.size()) != n)
        return;

    const int* rev = bitReverse.data();
    for (int i = 0; i < n; ++i)
    {
        const int j = rev[i];
        if (i < j)
            std::swap (data[i], data[j]);
    }

    // The complex products are written out on the real and imaginary parts,
    // which keeps them in plain single-precision arithmetic (std::complex's
    // operator* adds NaN/Inf recovery the transform does not want).
    auto* d = reinterpret_cast<float*> (data);
    const auto* w = reinterpret_cast<const float*> (twiddles.data());

    for (int len = 2; len <= n; len *= 2)
    {
        const int half = len / 2;
        const int stride = n / len;
        for (int start = 0; start < n; start += len)
        {
            float* a = d + 2 * start;
            float* b = d + 2 * (start + half);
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
}
} // namespace larimozx
