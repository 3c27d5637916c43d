#include "chemistry/phy.h"

#include <algorithm>
#include <cmath>

#include "chemistry/conversions.h"

namespace magmarin {

namespace {

// Molar mass of oxide i (g/mol), per formula unit: Al2O3, Fe2O3, Na2O, K2O, P2O5 and Cr2O3 hold
// two cations.
double OxideMass(int i) {
  const double cationsPerOxide = (i == oxAl2O3 || i == oxFe2O3 || i == oxNa2O || i == oxK2O || i == oxP2O5 ||
                                  i == oxCr2O3)
                                     ? 2
                                     : 1;
  return (CationMasses[i] + OxygenPerCation[i] * VolatileMasses[volO]) * cationsPerOxide;
}

// What both density models read: the mean molar mass over the 12 oxides, and the oxide moles
// divided by the sum of the nine oxides with partial molar volumes (SiO2, TiO2, Al2O3, Fe2O3,
// FeO, MgO, CaO, Na2O, K2O). MnO is scaled by that sum without counting in it; P2O5 and Cr2O3
// are left out.
struct TMeltMoles {
  double MeanMass = 0;
  TAnalysisNumbers Y{};
};

TMeltMoles MoleFractionsForDensity(const TAnalysis& Melt) {
  TAnalysis copy = Melt;
  TMoleConversions conv;
  conv.atom_mol(copy.Val);
  conv.atom_frac(copy);  // the iron of FeS is not part of the silicate melt
  TMeltMoles r;
  for (int i = 0; i < NOxides; ++i) r.MeanMass += copy.Val[i] * OxideMass(i);
  conv.frac_atom(copy);
  double sum = 0;
  for (int i : {oxSiO2, oxTiO2, oxAl2O3, oxFe2O3, oxFeO, oxMgO, oxCaO, oxNa2O, oxK2O}) sum += copy.Val[i];
  for (int i = oxSiO2; i <= oxK2O; ++i) r.Y[i] = copy.Val[i] / sum;
  return r;
}

// Lange & Carmichael (1987), Geochim. Cosmochim. Acta 51: partial molar volumes (cm3/mol) at
// 1773 K and their temperature derivatives (cm3/mol/K), in oxide order.
constexpr TAnalysisNumbers LangeV = {26.91, 23.89, 37.37, 42.97, 13.97, 0, 11.73, 16.85, 29.51, 47.01, 0, 0};
constexpr TAnalysisNumbers LangeDV = {0, 0.00724, 0.00262, 0.00909, 0.00292, 0, 0.00262, 0.00292, 0.00741, 0.01191, 0, 0};
constexpr double LangeTref = 1773;
constexpr double LangeTiNa = 20.21;  // excess volume of the TiO2-Na2O interaction

// Nelson & Carmichael (1979), Contrib. Mineral. Petrol. 71: molar volume V (cm3/mol) at 1523 K
// and thermal expansion a(T) = B + C T of the oxides with a temperature term.
struct TNelsonOxide {
  int oxide;
  double V, B, C;
};
constexpr TNelsonOxide NelsonOxides[] = {
    {oxTiO2, 23.57, 3.87e-4, -7.07e-8}, {oxAl2O3, 35.85, 1.89e-4, -2.24e-8}, {oxFeO, 12.38, 2.86e-4, -4.4e-8},
    {oxMgO, 12.17, 1.98e-4, -2.43e-8},  {oxCaO, 15.21, 6.58e-4, -1.54e-7},   {oxNa2O, 27.54, 3.45e-4, -5.93e-8},
    {oxK2O, 45.17, 3.73e-4, -6.67e-8},
};
constexpr double NelsonTref = 1523;
constexpr double NelsonVSiO2 = 27.2;
constexpr double NelsonVFe2O3 = 50.32, NelsonDVFe2O3 = 0.00102;

// Bottinga & Weill (1972), Am. J. Sci. 272: ln(viscosity, poise) = sum of X_k (a_k t + b_k),
// t in degrees Celsius, with one row of coefficients per range of the SiO2 mole fraction.
struct TBottingaRow {
  std::array<double, 8> a, b;
};
constexpr TBottingaRow BottingaRows[3] = {
    // X(SiO2) >= 0.55
    {{-0.0146, 0, -0.0056, 0, -0.0036, -0.0088, 0, 0}, {29.72, -4.24, 1.37, 5.41, 1.14, 7.07, 6.29, 1.29}},
    // 0.45 <= X(SiO2) < 0.55
    {{-0.0144, 0, -0.0078, 0, 0, -0.0056, -0.0117, -0.0214}, {27.56, 2.85, 5.59, 3.64, 2.78, 5.41, 25.31, 32.84}},
    // X(SiO2) < 0.45
    {{-0.0056, 0.0144, -0.0057, 0.0048, -0.0121, -0.0068, -0.0117, -0.0156},
     {12.01, -19.52, 4.75, -9.24, 17, 9.23, 25.31, 27.11}},
};

constexpr double ZeroCelsius = 273.15;

}  // namespace

void Density_Calc_Lange(const TAnalysis& Melt, double T, double& Density) {
  const TMeltMoles f = MoleFractionsForDensity(Melt);
  double V = 0;
  for (int i = 0; i < NOxides; ++i) V += f.Y[i] * (LangeV[i] + LangeDV[i] * (T - LangeTref));
  V += LangeTiNa * f.Y[oxTiO2] * f.Y[oxNa2O];
  Density = f.MeanMass / V;
}

void Density_Calc_Nelson(const TAnalysis& Melt, double T, double& Density, double& Expansion) {
  const TMeltMoles f = MoleFractionsForDensity(Melt);
  double V = 0;
  Expansion = 0;
  for (const TNelsonOxide& o : NelsonOxides) {
    const double a = o.B + o.C * T;
    const double aRef = o.B + o.C * NelsonTref;
    V += f.Y[o.oxide] * o.V * (2 - a / aRef);
    Expansion += f.Y[o.oxide] * a;
  }
  V += NelsonVSiO2 * f.Y[oxSiO2] + f.Y[oxFe2O3] * (NelsonVFe2O3 + NelsonDVFe2O3 * T);
  Density = f.MeanMass / V;
}

void Viscosity_Calc_Bottinga(const TAnalysis& Melt, double T, double& LnVisc) {
  TAnalysis copy = Melt;
  TMoleConversions conv;
  conv.atom_mol(copy.Val);
  const TAnalysisNumbers& n = copy.Val;
  // Aluminium charge-balanced by the alkalis counts as their feldspar component; the rest is
  // balanced by calcium. Neither term is clipped at zero for peralkaline melts.
  const double alExcess = n[oxAl2O3] - n[oxNa2O] - n[oxK2O];
  std::array<double, 8> c = {
      n[oxSiO2] + n[oxP2O5], n[oxTiO2], n[oxFeO] + 2 * n[oxFe2O3], n[oxMnO], n[oxMgO], n[oxCaO] - alExcess,
      2 * (n[oxNa2O] + n[oxK2O]), alExcess,
  };
  double sum = 0;
  for (double v : c) sum += v;
  for (double& v : c) v /= sum;

  conv.atom_frac(copy);
  const double xSiO2 = copy.Val[oxSiO2];
  const TBottingaRow& row = xSiO2 >= 0.55 ? BottingaRows[0] : xSiO2 >= 0.45 ? BottingaRows[1] : BottingaRows[2];
  const double t = T - ZeroCelsius;
  LnVisc = 0;
  for (size_t k = 0; k < c.size(); ++k) LnVisc += c[k] * (row.a[k] * t + row.b[k]);
}

void Viscosity_Calc_Giordano(const TAnalysis& Melt, double T, double& LnVisc) {
  const double t = T - ZeroCelsius;
  TAnalysis copy = Melt;
  // The model counts all iron as FeO.
  copy.Val[oxFeO] += copy.Val[oxFe2O3];
  copy.Val[oxFe2O3] = 0;
  TMoleConversions conv;
  conv.atom_mol(copy.Val);
  double sum = 0;
  for (double v : copy.Val) sum += v;
  TAnalysisNumbers mol{};
  for (int i = 0; i < NOxides; ++i) mol[i] = copy.Val[i] * 100 / sum;

  // Structure modifiers, mol%.
  const double SM = mol[oxFeO] / 2 + mol[oxMnO] + mol[oxMgO] + mol[oxCaO] + mol[oxNa2O] + mol[oxK2O];
  // Giordano & Dingwell (2003), Earth Planet. Sci. Lett. 208: log10(viscosity, Pa s) =
  // c1 + c2 c3 / (c3 + SM), the coefficients as functions of t in degrees Celsius.
  const double c1 = (0.01808103 * t - 17.80106) / (1 - 0.0022869 * t);
  const double c2 = 1 / (2.5124 * std::exp(-0.0063679 * t) + 0.02532 + 4.04562e-5 * t);
  const double c3 = (1 - 0.0016569 * t) / (0.017954 - 6.390597e-5 * t);
  const double log10PaS = c1 + c2 * c3 / (c3 + SM);
  LnVisc = (log10PaS + 1) * std::log(10.0);  // 1 Pa s = 10 poise
}

double GRD2008Log10Viscosity(const std::array<double, NOxides + 2>& x, double T) {
  // Giordano, Russell & Dingwell (2008), Earth Planet. Sci. Lett. 271, 123-134, eq. 3 and table 1:
  // log10 viscosity (Pa s) = A + B / (T - C), A the same for every melt, B and C sums over the
  // melt's oxides (mol%, all iron as FeO(T)) and its H2O and F2O-1, V = H2O + F2O-1.
  constexpr double A = -4.55;
  constexpr double b1 = 159.56, b2 = -173.34, b3 = 72.13, b4 = 75.69, b5 = -38.98, b6 = -84.08, b7 = 141.54,
                   b11 = -2.43, b12 = -0.91, b13 = 17.62;
  constexpr double c1 = 2.75, c2 = 15.72, c3 = 8.32, c4 = 10.2, c5 = -12.29, c6 = -99.54, c11 = 0.3;
  const double H2O = x[NOxides], F = x[NOxides + 1], V = H2O + F;
  const double SiTi = x[oxSiO2] + x[oxTiO2], FM = x[oxFeO] + x[oxMnO] + x[oxMgO], NK = x[oxNa2O] + x[oxK2O];
  const double B = b1 * SiTi + b2 * x[oxAl2O3] + b3 * (x[oxFeO] + x[oxMnO] + x[oxP2O5]) + b4 * x[oxMgO] +
                   b5 * x[oxCaO] + b6 * (x[oxNa2O] + V) + b7 * (V + std::log(1 + H2O)) + b11 * SiTi * FM +
                   b12 * (SiTi + x[oxAl2O3] + x[oxP2O5]) * (NK + H2O) + b13 * x[oxAl2O3] * NK;
  const double C = c1 * x[oxSiO2] + c2 * (x[oxTiO2] + x[oxAl2O3]) + c3 * FM + c4 * x[oxCaO] + c5 * NK +
                   c6 * std::log(1 + V) + c11 * (x[oxAl2O3] + FM + x[oxCaO] - x[oxP2O5]) * (NK + V);
  return A + B / (T - C);
}

void Viscosity_Calc_GRD2008(const TAnalysis& Melt, double T, double& LnVisc) {
  TAnalysis copy = Melt;
  // All iron as FeO(T); the model has no Cr2O3. The program follows no fluorine: F2O-1 is 0.
  copy.Val[oxFeO] += copy.Val[oxFe2O3];
  copy.Val[oxFe2O3] = 0;
  copy.Val[oxCr2O3] = 0;
  TMoleConversions conv;
  conv.atom_mol(copy.Val);
  std::array<double, NOxides + 2> mol{};
  double sum = 0;
  for (int i = 0; i < NOxides; ++i) sum += mol[i] = std::max(copy.Val[i], 0.0);
  sum += mol[NOxides] = std::max(Melt.Volatiles[volH].value / 2, 0.0);  // moles of H2O
  for (double& v : mol) v *= 100 / sum;
  LnVisc = (GRD2008Log10Viscosity(mol, T) + 1) * std::log(10.0);  // 1 Pa s = 10 poise
}

bool ViscosityTakesWater(const TAnalysis& Melt) {
  return Melt.Volatiles[volH].value > 0;
}

std::string ViscosityModelLine(TModelForViscosity model) {
  return std::string("Melt viscosity is calculated following the model of ") + ViscosityModelName(model) +
         " (of Giordano, Russell & Dingwell 2008 for a melt holding H2O)";
}

void CalcMeltProperties(TRunState& State, const TAnalysis& Melt, double T) {
  const TParameters& p = State.ThreadParameters;
  if (p.ModForDens == TModelForDensity::Nelson)
    Density_Calc_Nelson(Melt, T, State.MeltDensity, State.MeltThermalExpansion);
  else
    Density_Calc_Lange(Melt, T, State.MeltDensity);
  if (ViscosityTakesWater(Melt))
    Viscosity_Calc_GRD2008(Melt, T, State.MeltLnViscosity);
  else if (p.ModForVisc == TModelForViscosity::Bottinga)
    Viscosity_Calc_Bottinga(Melt, T, State.MeltLnViscosity);
  else
    Viscosity_Calc_Giordano(Melt, T, State.MeltLnViscosity);
}

const char* DensityModelName(TModelForDensity model) {
  return model == TModelForDensity::Nelson ? "Nelson & Carmichael 1979" : "Lange & Carmichael 1987";
}

const char* ViscosityModelName(TModelForViscosity model) {
  return model == TModelForViscosity::Bottinga ? "Bottinga & Weill 1972" : "Giordano & Dingwell 2003";
}

}  // namespace magmarin
