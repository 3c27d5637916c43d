#include "core/declarations.h"

#include <ostream>

namespace magmarin {

const std::array<const char*, NPhases> PhaseNames = {
    "Melt",     "Olivine",  "Plagioclase", "Clinopyroxene", "Orthopyroxene", "Pigeonite",
    "Spinel",   "Ilmenite", "Magnetite",   "Sulfide",       "Fluid",         "Sulfate",
    "Quartz",   "Orthoclase", "Nepheline", "Leucite"};

const std::array<const char*, NPhases> PhaseShortNames = {"M  ", "Olv", "Plg", "Cpx", "Opx", "Pig",
                                                          "Spl", "Ilm", "Mgt", "Slf", "Fld", "Sft",
                                                          "Qtz", "Ort", "Nph", "Lct"};

const std::array<const char*, NMinerals> MineralParameterNames = {
    "Fo    ", "An    ", "Mg#Cpx", "Mg#Opx", "Mg#Pig", "Cr#Spl", "Mg#Ilm", "Mg#Mgt",
    "Fe#Slf", "CO2#Fl", "Ca#Sft", "Si#Qtz", "K#Ort ", "Na#Nph", "K#Lc  "};

const std::array<const char*, NOxides> OxideNames = {" SiO2", " TiO2", "Al2O3", "Fe2O3", "  FeO", "  MnO",
                                                     "  MgO", "  CaO", " Na2O", "  K2O", " P2O5", "Cr2O3"};

const std::array<const char*, NOxides> CationNames = {"   Si", "   Ti", "   Al", "  Fe3", "  Fe2", "   Mn",
                                                      "   Mg", "   Ca", "   Na", "    K", "    P", "   Cr"};

const std::array<const char*, NOxides> SulfideComponentNames = {
    " SiS2", " TiS2", "Al2S3", "Fe2S3", "  FeS", "  MnS", "  MgS", "  CaS", " Na2S", "  K2S", " P2S5", "Cr2S3"};

const std::array<const char*, NVolatiles> VolatileNames = {" H", "C+", "S-", "S+", "Cl", " O", "C-"};
const std::array<const char*, NVolatiles> VolatileColumnNames = {"  H_ppm", " C+_ppm", " S-_ppm", " S+_ppm",
                                                                 " Cl_ppm", "  O_wt%", " C-_ppm"};
const std::array<const char*, NVolatiles> VolatileSpeciesNames = {"H2O", "CO2", "  S", "SO3", " Cl", "  O", "CH4"};
const std::array<const char*, NVolatiles> VolatileSpeciesColumns = {"H2O_wt%", "CO2_ppm", "  S_ppm", "SO3_ppm",
                                                                    " Cl_ppm", "  O_wt%", "CH4_ppm"};
const std::array<const char*, NVolatiles> FluidSpeciesColumns = {"H2O_wt%", "CO2_ppm", "H2S_ppm", "SO2_ppm",
                                                                 " Cl_ppm", "  O_wt%", "CH4_ppm"};
const std::array<const char*, NVolatiles> FluidSpeciesNames = {"H2O", "CO2", "S2-", " S+", " Cl", "  O", "CH4"};

const std::array<const char*, NTraces> TraceElementNames = {
    "Li", " B", "Be", "Sc", " V", "Co", "Ni", "Cu", "Zn", "Ga", "Rb", "Sr", " Y", "Zr", "Nb",
    "Ru", "Rd", "Pd", "Cs", "Ba", "La", "Ce", "Pr", "Nd", "Sm", "Eu", "Gd", "Tb", "Dy", "Ho",
    "Er", "Tm", "Yb", "Lu", "Hf", "Ta", "Re", "Os", "Ir", "Pt", "Pb", "Th", " U"};

const std::array<const char*, NTraces> TraceColumnNames = {
    "Li_ppm", " B_ppm", "Be_ppm", "Sc_ppm", " V_ppm", "Co_ppm", "Ni_ppm", "Cu_ppm", "Zn_ppm",
    "Ga_ppm", "Rb_ppm", "Sr_ppm", " Y_ppm", "Zr_ppm", "Nb_ppm", "Ru_ppm", "Rd_ppm", "Pd_ppm",
    "Cs_ppm", "Ba_ppm", "La_ppm", "Ce_ppm", "Pr_ppm", "Nd_ppm", "Sm_ppm", "Eu_ppm", "Gd_ppm",
    "Tb_ppm", "Dy_ppm", "Ho_ppm", "Er_ppm", "Tm_ppm", "Yb_ppm", "Lu_ppm", "Hf_ppm", "Ta_ppm",
    "Re_ppm", "Os_ppm", "Ir_ppm", "Pt_ppm", "Pb_ppm", "Th_ppm", " U_ppm"};

const std::array<double, NOxides> CationMasses = {28.09, 47.88, 26.98, 55.85, 55.85, 54.94,
                                                  24.31, 40.08, 22.99, 39.1,  30.97, 52};
const std::array<double, NOxides> OxygenPerCation = {2, 2, 1.5, 1.5, 1, 1, 1, 1, 0.5, 0.5, 2.5, 1.5};

const std::array<double, NTraces> TraceMasses = {
    6.94,  10.81, 9.01,  44.96, 50.94, 58.93, 58.69, 63.55, 65.39, 69.72, 85.47,
    87.62, 88.91, 91.22, 92.91, 101.1, 102.9, 106.4, 132.9, 137.3, 138.9, 140.1,
    140.9, 144.2, 150.4, 152,   157.2, 158.93, 162.5, 164.9, 167.3, 168.9, 173,
    175,   178.5, 180.9, 186.2, 190.2, 192.2, 195.1, 207.2, 232,   238};

const std::array<double, NTraces> TraceOxygenPerCation = {
    0.5, 1.5, 1,   1.5, 1.5, 1,   1,   0.5, 1,   1.5, 0.5, 1,   1.5, 2,   2.5, 2,   2,   2,   0.5, 1,
    1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5,  // La..Lu
    2,   2.5, 2,   2,   2,   2,   1,   2,   2};

const std::array<double, NVolatiles> VolatileMasses = {1, 12.01, 32.06, 32.06, 35.45, 16, 12.01};
const std::array<double, NVolatiles> VolatileOxygen = {0.5, 2, 0, 3, 0, 0, 0};
const std::array<double, NVolatiles> FluidOxygen = {0.5, 2, 0, 2, 0, 0, 0};
const std::array<double, NVolatiles> FluidHydrogen = {0, 0, 2, 0, 0, 0, 4};

const std::array<int, NMinerals> SulfideBalanceOxide = {5, 9, 5, 5, 5, 5, 5, 5, 0, 0, 8, 1, 10, 9, 10};
const std::array<double, NMinerals> SulfideBalanceOxygen = {1, 0.5, 1, 1, 1, 1, 1, 1, 0, 0, 1, 2, 0.5, 0.5, 0.5};

const std::array<const char*, NOxides> DefaultComposition = {"50.00", "1.00",  "15.00", "0.00", "9.00", "0.10",
                                                             "10.00", "12.00", "2.50",  "0.20", "0.10", "0.10"};

const std::array<TFileFormatVersion, NFileFormatVersions> FileFormatVersions = {{
    {400, 12, 8, 37, 1, 3, 4, 8, 0, 15, 9, 8, 4, 4, 2, 2, 1, 0, 0, 0, 0, 0, 0, 0},
    {401, 12, 8, 43, 4, 3, 4, 8, 0, 15, 9, 8, 4, 4, 2, 2, 1, 0, 0, 0, 0, 0, 0, 0},
    {402, 12, 8, 43, 4, 3, 4, 8, 0, 15, 9, 8, 4, 4, 2, 2, 1, 0, 0, 0, 0, 0, 0, 0},
    {403, 12, 8, 43, 5, 3, 7, 8, 0, 15, 9, 8, 4, 4, 2, 2, 1, 0, 0, 0, 0, 0, 0, 0},
    {404, 12, 10, 43, 5, 3, 6, 8, 4, 15, 9, 8, 4, 4, 2, 2, 1, 1, 2, 0, 0, 0, 0, 0},
    {405, 12, 10, 43, 5, 3, 9, 8, 7, 16, 10, 9, 5, 5, 2, 2, 1, 3, 3, 0, 0, 0, 0, 0},
    {406, 12, 10, 43, 5, 5, 9, 8, 8, 16, 10, 9, 5, 5, 2, 2, 1, 3, 3, 0, 0, 0, 0, 0},
    {410, 12, 15, 43, 5, 6, 9, 8, 9, 17, 11, 10, 6, 5, 2, 2, 2, 3, 3, 1, 2, 1, 1, 1},
    {411, 12, 15, 43, 5, 6, 10, 8, 12, 17, 11, 10, 6, 5, 2, 2, 2, 3, 3, 1, 2, 1, 1, 1},
    {420, 12, 15, 43, 7, 6, 10, 8, 12, 17, 11, 10, 6, 5, 2, 2, 2, 3, 3, 1, 2, 1, 1, 1},
}};

std::ostream& operator<<(std::ostream& out, TElementName n) { return out << n.view(); }

namespace {
template <size_t N>
int FindLabel(const std::array<const char*, N>& table, std::string_view label) {
  // The first letter settles most entries without measuring the entry (an empty label's first
  // letter stands as the terminating zero, as an empty entry's is).
  const char first = label.empty() ? '\0' : label[0];
  for (size_t i = 0; i < N; ++i)
    if (table[i][0] == first && label == table[i]) return static_cast<int>(i);
  return -1;
}
}  // namespace

int PhaseIndex(std::string_view phaseName) {
  return FindLabel(PhaseNames, phaseName);
}
int OxideIndex(std::string_view label) {
  return FindLabel(OxideNames, label);
}
int VolatileIndex(std::string_view symbol) {
  return FindLabel(VolatileNames, symbol);
}
int TraceIndex(std::string_view symbol) {
  return FindLabel(TraceElementNames, symbol);
}

const TAnalysis& EmptyAnalysis() {
  static const TAnalysis empty = [] {
    TAnalysis a;
    for (int i = 0; i < NVolatiles; ++i) a.Volatiles[i] = {VolatileNames[i], 0};
    for (int i = 0; i < NTraces; ++i) a.Trace_elements[i] = {TraceElementNames[i], 0};
    return a;
  }();
  return empty;
}

TAssemblage MakeEmptyAssemblage() {
  TAssemblage a;
  a.Name = "EmptyAssembalge";
  a.current_analysis = 0;
  a.Parameters.pressure.value = 0.001;
  a.MI_param.Host_mineral = "Olivine";
  a.MI_param.Host_comp = 90.31;
  a.MI_param.Final_Fe = 9.0;
  TStopConditions& s = a.Stop_conditions;
  s.LastFrac = 0;
  s.LastFo = 85;
  s.LastTemp = 1100;
  s.LastCpx = s.LastPig = s.LastAn = s.LastOpx = 80;
  s.LastMgO = 5;
  return a;
}

}  // namespace magmarin
