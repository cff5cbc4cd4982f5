#pragma once

// The memory model's formulas, written once for two kinds of number: plain doubles (the
// scheduler) and numbers that carry their derivatives by the weights (the fitter). Internal to
// src/review: callers use Fsrs.h and FsrsFit.h.
//
// A number type T needs + - * / with T and double, exp(T), pow(T, T) and pow(double, T) found
// by argument-dependent lookup or from std, and value(T) giving its double (for the clamps and
// the branches; a clamped result carries no derivative, as the fitter's clipping wants).

#include <array>
#include <cmath>

namespace tessaro::fsrs::model {

inline constexpr double kMinStability = 0.001;
inline constexpr double kMaxStability = 36500;
// A first stability is at least this, whatever its weight.
inline constexpr double kMinFirstStability = 0.1;
inline constexpr double kMinDifficulty = 1;
inline constexpr double kMaxDifficulty = 10;

inline double value(double x)
{
    return x;
}

template <class T> T clampTo(const T& x, double low, double high)
{
    if (value(x) < low)
        return T(low);
    if (value(x) > high)
        return T(high);
    return x;
}

template <class T> const T& smaller(const T& a, const T& b)
{
    return value(b) < value(a) ? b : a;
}

// What the weights give before any review: worked out once per set of weights.
template <class T> struct Terms {
    std::array<T, 21> w;
    T factor;     // F in R = (1 + F·t/S)^(−w20); R = 0.9 when t = S
    T d0Easy;     // D0(Easy), unclamped: the difficulty reverts toward it
    T growth;     // e^w8
    T sameDay[5]; // e^(w17·(G − 3 + w18)) for grade G (index 0 unused)
    T lapseFloor; // e^(w17·w18): a lapse divides stability by at least this
};

template <class T> Terms<T> terms(const std::array<T, 21>& w)
{
    using std::exp;
    using std::pow;
    Terms<T> m{w, pow(0.9, -1.0 / w[20]) - 1.0, w[4] - exp(w[5] * 3.0) + 1.0, exp(w[8]), {}, {}};
    for (int g = 1; g <= 4; ++g)
        m.sameDay[g] = exp(w[17] * (double(g - 3) + w[18]));
    m.lapseFloor = exp(w[17] * w[18]);
    return m;
}

// Probability of recall t days after a review that left stability s.
template <class T> T retrievability(const Terms<T>& m, double t, const T& s)
{
    using std::pow;
    return pow(1.0 + m.factor * (t / s), -m.w[20]);
}

template <class T> T firstStability(const Terms<T>& m, int g)
{
    return value(m.w[g - 1]) < kMinFirstStability ? T(kMinFirstStability) : m.w[g - 1];
}

template <class T> T firstDifficulty(const Terms<T>& m, int g)
{
    using std::exp;
    return clampTo(m.w[4] - exp(m.w[5] * double(g - 1)) + 1.0, kMinDifficulty, kMaxDifficulty);
}

template <class T> T nextDifficulty(const Terms<T>& m, const T& d, int g)
{
    const T step = m.w[6] * double(3 - g);
    const T damped = d + step * (10.0 - d) / 9.0;
    return clampTo(m.w[7] * m.d0Easy + (1.0 - m.w[7]) * damped, kMinDifficulty, kMaxDifficulty);
}

// Stability after a review on the same day as the one before.
template <class T> T sameDayStability(const Terms<T>& m, const T& s, int g)
{
    using std::pow;
    T gain = pow(s, -m.w[19]) * m.sameDay[g];
    if (g >= 2 && value(gain) < 1.0)
        gain = T(1.0);
    return clampTo(s * gain, kMinStability, kMaxStability);
}

// The part of the stability gain after a pass that all passing grades share:
// e^w8 · (11 − D) · S^(−w9) · (e^(w10·(1 − R)) − 1).
template <class T> T passGain(const Terms<T>& m, const T& s, const T& d, const T& r)
{
    using std::exp;
    using std::pow;
    return m.growth * (11.0 - d) * pow(s, -m.w[9]) * (exp((1.0 - r) * m.w[10]) - 1.0);
}

template <class T> T passStability(const Terms<T>& m, const T& s, const T& gain, int g)
{
    T factor = gain;
    if (g == 2)
        factor = factor * m.w[15];
    else if (g == 4)
        factor = factor * m.w[16];
    return clampTo(s * (1.0 + factor), kMinStability, kMaxStability);
}

template <class T> T lapseStability(const Terms<T>& m, const T& s, const T& d, const T& r)
{
    using std::exp;
    using std::pow;
    const T forgot = clampTo(m.w[11] * pow(d, -m.w[12]) * (pow(s + 1.0, m.w[13]) - 1.0) *
                                 exp((1.0 - r) * m.w[14]),
                             kMinStability, kMaxStability);
    const T floor = clampTo(s / m.lapseFloor, kMinStability, kMaxStability);
    return smaller(forgot, floor);
}

// The state after grade g, t days after the review that left (s, d); t = 0 is a review on the
// same day. Returns the stability and updates d.
template <class T> T nextStability(const Terms<T>& m, const T& s, const T& d, double t, int g)
{
    if (t == 0)
        return sameDayStability(m, s, g);
    const T r = retrievability(m, t, s);
    if (g == 1)
        return lapseStability(m, s, d, r);
    return passStability(m, s, passGain(m, s, d, r), g);
}

} // namespace tessaro::fsrs::model
