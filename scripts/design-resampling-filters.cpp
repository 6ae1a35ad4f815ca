// Designs the resampler's downsampling prototypes and prints them as a C++ header (see
// design-resampling-filters.sh, which builds and runs this and writes the header into engine/dsp/).
//
// A prototype is an even filter h(t) of `length` frames, t in frames of the prototype's own rate:
//   h(t) = sum over k of c[k] cos(2 pi k t / length) for |t| < length / 2, zero beyond,
// with h(+-length / 2) = 0 so that the filter and its slope are continuous where it ends: its response
// then falls as 1 / f^3 far above the band instead of as 1 / f. Its continuous response is a sum of
// sincs, known exactly, so the design needs no sampling of h at all. The coefficients are a minimax fit
// (Lawson's iteration: weighted least squares whose weights grow where the error is largest) of that
// response to 1 in the pass band and 0 in the stop bands, each band with its own tolerance.
//
// Frequencies u are in units of the prototype's Nyquist frequency. Stretched by a scale s at or above the
// step (at most 4.4% above it), the output's band ends at u = s / step, between 1 and 1.044, so:
//   - a tone up to 80% of the output's band (u up to 0.836) must keep its level: flat to 0.1, within
//     0.3 dB to 0.84;
//   - a tone 2% or more above the output's band (u from 1.02) must be 70 dB down or more;
//   - the source's images of a tone up to 90% of the band (u up to 0.94) lie at 2 s - u and beyond, and
//     must stay 77 dB under that tone, which the transition has already attenuated: so the response at
//     0.94 is held near -14 dB and everything from the first image on is held 96 dB down.
// The first image lies close above the band only for scales near 1 (u = 1.148 at s = 1.044); from a
// scale of 1.19 on it lies at 1.44 or above, which a shorter filter reaches: two prototypes, the longer
// one for the first scales only.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct Band {
  double lo, hi;     // u
  double target;     // 1 in the pass band, 0 in a stop band, in between for a point held in the transition
  double tolerance;  // linear; a stop band's is given in dB below
};

struct Design {
  const char* name;
  double length;
  double scaleFrom, scaleTo;  // the bank's scales it serves, for the report
  std::vector<Band> bands;
};

double Db(double x) { return 20 * std::log10(std::abs(x) + 1e-300); }
double FromDb(double db) { return std::pow(10.0, -db / 20); }
double Sinc(double x) { return std::abs(x) < 1e-12 ? 1.0 : std::sin(M_PI * x) / (M_PI * x); }

// The continuous response at u of basis function j >= 1: cos(2 pi j t / L) - (-1)^j on |t| < L / 2.
// Subtracting the constant ties c[0] to the others so that h(+-L / 2) = 0 whatever they are.
double Basis(int j, double length, double u) {
  const double f = u / 2;  // cycles a frame
  const double sign = j % 2 ? -1.0 : 1.0;
  return length / 2 * (Sinc(length * f - j) + Sinc(length * f + j)) - sign * length * Sinc(length * f);
}

double Response(const std::vector<double>& c, double length, double u) {
  double h = 0;
  for (size_t j = 1; j <= c.size(); ++j) h += Basis(static_cast<int>(j), length, u) * c[j - 1];
  return h;
}

// Weighted least squares through the normal equations, factored by Cholesky in long double: the
// basis is nearly orthogonal, so the system stays well conditioned whatever the weights.
std::vector<double> LeastSquares(const std::vector<std::vector<double>>& a, const std::vector<double>& d,
                                 const std::vector<double>& w) {
  const size_t n = a[0].size();
  std::vector<long double> m(n * n, 0), b(n, 0);
  for (size_t i = 0; i < a.size(); ++i) {
    for (size_t p = 0; p < n; ++p) {
      const long double ap = a[i][p] * w[i];
      b[p] += ap * d[i];
      for (size_t q = p; q < n; ++q) m[p * n + q] += ap * a[i][q];
    }
  }
  for (size_t p = 0; p < n; ++p) {
    for (size_t q = 0; q < p; ++q) {
      long double s = m[q * n + p];
      for (size_t k = 0; k < q; ++k) s -= m[p * n + k] * m[q * n + k];
      m[p * n + q] = s / m[q * n + q];
    }
    long double s = m[p * n + p];
    for (size_t k = 0; k < p; ++k) s -= m[p * n + k] * m[p * n + k];
    m[p * n + p] = std::sqrt(s);
  }
  std::vector<long double> y(n);
  for (size_t p = 0; p < n; ++p) {
    long double s = b[p];
    for (size_t k = 0; k < p; ++k) s -= m[p * n + k] * y[k];
    y[p] = s / m[p * n + p];
  }
  std::vector<double> x(n);
  for (size_t p = n; p-- > 0;) {
    long double s = y[p];
    for (size_t k = p + 1; k < n; ++k) s -= m[k * n + p] * x[k];
    x[p] = static_cast<double>(s / m[p * n + p]);
  }
  return x;
}

// Lawson's iteration; returns basis coefficients c[1..] and the worst error in units of its tolerance.
std::vector<double> Minimax(const Design& design, double* worstError) {
  const int terms = static_cast<int>(design.length);  // frequencies up to twice the band
  std::vector<double> us, d, w;
  for (const Band& band : design.bands) {
    const double tolerance = band.target == 0 ? FromDb(band.tolerance) : band.tolerance;
    const double step = band.lo >= 6 ? 0.01 : 0.002;  // far above the band the response is smooth
    for (double u = band.lo; u <= band.hi + 1e-12; u += step) {
      us.push_back(u);
      d.push_back(band.target);
      w.push_back(1 / tolerance);
    }
  }
  std::vector<std::vector<double>> a(us.size(), std::vector<double>(terms));
  for (size_t i = 0; i < us.size(); ++i)
    for (int j = 1; j <= terms; ++j) a[i][j - 1] = Basis(j, design.length, us[i]);
  std::vector<double> v(us.size(), 1.0 / static_cast<double>(us.size())), best;
  *worstError = 1e300;
  for (int iteration = 0; iteration < 120; ++iteration) {
    std::vector<double> weights(us.size());
    for (size_t i = 0; i < us.size(); ++i) weights[i] = v[i] * w[i] * w[i];
    const std::vector<double> c = LeastSquares(a, d, weights);
    double worst = 0, sum = 0;
    std::vector<double> e(us.size());
    for (size_t i = 0; i < us.size(); ++i) {
      double h = 0;
      for (int j = 0; j < terms; ++j) h += a[i][j] * c[j];
      e[i] = std::abs(h - d[i]) * w[i];
      worst = std::max(worst, e[i]);
    }
    if (worst < *worstError) *worstError = worst, best = c;
    for (size_t i = 0; i < us.size(); ++i) sum += (v[i] *= e[i]);
    for (double& x : v) x /= sum;
  }
  return best;
}

// The band tests' measures on the continuous response, for every step whose scale the design serves
// (16 scales an octave): the lowest level of a tone to 80% of the band, the strongest image of a tone
// to 90% under that tone, the strongest alias of a tone from 102% to 160% of the band.
void Report(const Design& design, const std::vector<double>& c) {
  double level = 0, image = -300, alias = -300;
  for (double step = 1.0001; step < 16; step *= 1.0021) {
    const double s = std::exp2(std::ceil(std::log2(step) * 16 - 1e-9) / 16);
    if (s < design.scaleFrom - 1e-9 || s > design.scaleTo + 1e-9) continue;
    const double r = s / step;
    for (double a = 0.05; a < 0.9; a += 0.007) {
      const double tone = Db(Response(c, design.length, a * r));
      if (a <= 0.8) level = std::min(level, tone);
      for (int m = 1; m <= 3; ++m)
        for (double sign : {-1.0, 1.0})
          image = std::max(image, Db(Response(c, design.length, 2 * m * s + sign * a * r)) - tone);
    }
    for (double a = 1.02; a < 1.6 && a < step; a += 0.009) {
      alias = std::max(alias, Db(Response(c, design.length, a * r)));
      for (int m = 1; m <= 3; ++m)
        for (double sign : {-1.0, 1.0})
          alias = std::max(alias, Db(Response(c, design.length, 2 * m * s + sign * a * r)));
    }
  }
  std::printf(
      "// %s, for scales %.3f to %.3f: lowest level %.2f dB, strongest image %.1f dB under its tone,\n"
      "// strongest alias %.1f dB (the continuous response; the tables' rows add their own error).\n",
      design.name, design.scaleFrom, design.scaleTo, level, image, alias);
}

}  // namespace

int main() {
  const std::vector<Band> pass = {{0, 0.1, 1, 0.00005}, {0.1, 0.84, 1, 0.035}, {0.935, 0.945, 0.2, 0.05}};
  auto with = [&](std::vector<Band> stop) {
    std::vector<Band> bands = pass;
    bands.insert(bands.end(), stop.begin(), stop.end());
    return bands;
  };
  const Design designs[] = {
      {"Near", 35, 1.04, 1.15, with({{1.02, 1.148, 0, 73}, {1.148, 6, 0, 96.5}, {6, 60, 0, 96.5}})},
      {"Far", 31, 1.18, 16.0, with({{1.02, 1.44, 0, 73}, {1.44, 6, 0, 96.5}, {6, 60, 0, 96.5}})},
  };
  std::printf(
      "// Generated by scripts/design-resampling-filters.sh: do not edit. The downsampling prototypes'\n"
      "// cosine series (the generator says how they were designed).\n#pragma once\n\nnamespace engine {\n");
  for (const Design& design : designs) {
    double worst = 0;
    const std::vector<double> c = Minimax(design, &worst);
    std::printf("\n");
    Report(design, c);
    double c0 = 0;
    for (size_t j = 1; j <= c.size(); ++j) c0 -= c[j - 1] * (j % 2 ? -1.0 : 1.0);
    std::printf("inline constexpr double k%sLength = %.17g;\ninline constexpr double k%sSeries[] = {%.17g",
                design.name, design.length, design.name, c0);
    for (double x : c) std::printf(", %.17g", x);
    std::printf("};\n");
  }
  std::printf("\n}  // namespace engine\n");
}
