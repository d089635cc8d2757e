#include "Parameter/Signal/StereoGainMatrix.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Corvane
{

StereoGainMatrix MultiplyStereoGainMatrices(const StereoGainMatrix& a, const StereoGainMatrix& b)
{
    StereoGainMatrix result;
#if defined(__SSE2__)
    const __m128 va = _mm_loadu_ps(a.data());
    const __m128 vb = _mm_loadu_ps(b.data());
    // (a11, a11, a21, a21) x (b11, b12, b11, b12) + (a12, a12, a22, a22) x (b21, b22, b21, b22)
    const __m128 left = _mm_mul_ps(_mm_shuffle_ps(va, va, _MM_SHUFFLE(2, 2, 0, 0)),
                                   _mm_shuffle_ps(vb, vb, _MM_SHUFFLE(1, 0, 1, 0)));
    const __m128 right = _mm_mul_ps(_mm_shuffle_ps(va, va, _MM_SHUFFLE(3, 3, 1, 1)),
                                    _mm_shuffle_ps(vb, vb, _MM_SHUFFLE(3, 2, 3, 2)));
    _mm_storeu_ps(result.data(), _mm_add_ps(left, right));
#else
    result[0] = a[0] * b[0] + a[1] * b[2];
    result[1] = a[0] * b[1] + a[1] * b[3];
    result[2] = a[2] * b[0] + a[3] * b[2];
    result[3] = a[2] * b[1] + a[3] * b[3];
#endif
    return result;
}

} // namespace Corvane
