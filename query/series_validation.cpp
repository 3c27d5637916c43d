#include "query/series_validation.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>

#include "core/library.h"
#include "engines/ordered_pool.h"
#include "query/csv_records.h"
#include "results/file_io.h"
#include "results/provenance.h"

namespace magmarin::query {

namespace {

constexpr std::array<const char*, NSeriesOxides> OxideLabels = {
    "SiO2", "TiO2", "Al2O3", "FeOt", "MnO", "MgO", "CaO", "Na2O", "K2O", "P2O5", "Cr2O3", "H2O"};
// The program's oxide of each series oxide (FeOt: FeO; H2O: none).
constexpr std::array<int, NSeriesOxides - 1> ProgramOxides = {oxSiO2, oxTiO2, oxAl2O3, oxFeO,  oxMnO,  oxMgO,
                                                              oxCaO,  oxNa2O, oxK2O,   oxP2O5, oxCr2O3};

// FeO per g of Fe2O3 for the same iron: the masses of FeO and of FeO1.5.
double FeOPerFe2O3() {
  const double o = VolatileMasses[volO];
  return (CationMasses[oxFeO] + OxygenPerCation[oxFeO] * o) /
         (CationMasses[oxFe2O3] + OxygenPerCation[oxFe2O3] * o);
}

// The phase names of series.csv and the program's minerals each stands for: the phase appears in
// a run when the first of them does.
struct TPhaseName {
  const char* Name;
  std::vector<int> Minerals;
};
const std::vector<TPhaseName>& PhaseNamesOfSeries() {
  static const std::vector<TPhaseName> names = {
      {"ol", {phOlivine}},
      {"plag", {phPlagioclase}},
      {"cpx", {phClinopyroxene}},
      {"opx", {phOrthopyroxene}},
      {"lowCa-px", {phOrthopyroxene, phPigeonite}},
      {"pig", {phPigeonite}},
      {"sp", {phSpinel}},
      {"mag", {phMagnetite}},
      {"ilm", {phIlmenite}},
      {"ox", {phMagnetite, phIlmenite}},
      {"qz", {phQuartz}},
      {"kfs", {phOrthoclase}},
      {"ne", {phNepheline}},
      {"lc", {phLeucite}},
      {"fl", {phFluid}},
      {"sulf", {phSulfide}},
      {"anh", {phSulfate}},
  };
  return names;
}
const TPhaseName* FindPhaseName(const std::string& name) {
  for (const TPhaseName& p : PhaseNamesOfSeries())
    if (SameLabel(name, p.Name)) return &p;
  return nullptr;
}
// The series' name of a mineral of the program: the first entry that stands for it alone.
std::string SeriesPhaseOf(int mineral) {
  for (const TPhaseName& p : PhaseNamesOfSeries())
    if (p.Minerals.size() == 1 && p.Minerals.front() == mineral) return p.Name;
  return Trim(PhaseShortNames[static_cast<size_t>(mineral)]);
}

std::string Quoted(const std::string& s) {
  return "\"" + s + "\"";
}

std::string JoinPhases(const std::vector<std::string>& phases) {
  std::string s = "liq";
  for (const std::string& p : phases) s += "+" + p;
  return s;
}

// A CSV file read into records with its columns found by label (ignoring case).
struct TCsvTable {
  std::string Name;
  std::vector<TCsvRecord> Records;
  std::map<std::string, size_t> Column;

  bool Parse(const std::string& text, const std::string& name, std::string& error) {
    Name = name;
    int badLine = 0;
    if (!CutCsvRecords(text, CsvHeaderDelimiter(text), Records, badLine)) {
      error = name + ", line " + std::to_string(badLine) + ": a quoted cell is never closed.";
      return false;
    }
    if (Records.empty()) {
      error = name + " is empty: its first row names the columns.";
      return false;
    }
    const std::vector<std::string>& labels = Records.front().Cells;
    for (size_t c = 0; c < labels.size(); ++c) {
      const std::string key = LowerCase(Trim(labels[c]));
      if (key.empty()) continue;
      if (auto [it, fresh] = Column.emplace(key, c); !fresh) {
        error = name + ", line " + std::to_string(Records.front().Line) + ": the columns " +
                std::to_string(it->second + 1) + " and " + std::to_string(c + 1) + " are both named " +
                Quoted(Trim(labels[c])) + ".";
        return false;
      }
    }
    for (size_t i = 1; i < Records.size(); ++i)
      if (Records[i].Cells.size() != labels.size()) {
        error = name + ", line " + std::to_string(Records[i].Line) + ": " +
                std::to_string(Records[i].Cells.size()) + " cells where the header names " +
                std::to_string(labels.size()) + " columns.";
        return false;
      }
    return true;
  }
  long Find(const std::string& label) const {
    const auto it = Column.find(LowerCase(label));
    return it == Column.end() ? -1 : static_cast<long>(it->second);
  }
  bool Require(const std::vector<std::string>& labels, std::string& error) const {
    std::string lacking;
    for (const std::string& l : labels)
      if (Find(l) < 0) lacking += (lacking.empty() ? "" : ", ") + l;
    if (lacking.empty()) return true;
    error = Name + " has no column " + lacking + " (see data/experiments/series/README.md).";
    return false;
  }
  std::string Cell(const TCsvRecord& r, const std::string& label) const {
    const long c = Find(label);
    return c < 0 ? std::string() : Trim(r.Cells[static_cast<size_t>(c)]);
  }
  std::string Where(const TCsvRecord& r, const std::string& label) const {
    const long c = Find(label);
    return Name + ", line " + std::to_string(r.Line) + ", column " + std::to_string(c + 1) + " (" +
           Quoted(Trim(Records.front().Cells[static_cast<size_t>(c)])) + "): ";
  }
  // A cell read as a number within [min, max]; NotGiven when empty. False with the message.
  bool Number(const TCsvRecord& r, const std::string& label, double min, double max, double& value,
              std::string& error) const {
    value = NotGiven;
    const long c = Find(label);
    if (c < 0) return true;
    const std::string cell = Trim(r.Cells[static_cast<size_t>(c)]);
    if (NotGivenCell(cell)) return true;
    double v = 0;
    if (!TryStrToFloatSep('.', cell, v) || !std::isfinite(v)) {
      error = Where(r, label) + Quoted(cell) + " is not a number.";
      return false;
    }
    if (!(v >= min && v <= max)) {
      error = Where(r, label) + cell + " is outside " + FloatToStr(min) + ".." + FloatToStr(max) + ".";
      return false;
    }
    value = v;
    return true;
  }
};

std::vector<std::string> SplitOn(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i)
    if (i == text.size() || text[i] == separator) {
      if (std::string p = Trim(text.substr(start, i - start)); !p.empty()) parts.push_back(p);
      start = i + 1;
    }
  return parts;
}

double Median(std::vector<double> v) {
  if (v.empty()) return NotGiven;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

bool Given(double v) {
  return v == v;
}

// The model's value at temperature t along the path: linear in T between the first two rows that
// bracket t, the first row above it (the melt at its liquidus holds no crystals), nothing below the
// last row. row receives the cooler row of the bracket (-1 above the first row).
bool PathPlace(const TSeriesPath& path, double t, int& row, double& weight) {
  const size_t n = path.T_C.size();
  if (n == 0) return false;
  if (t >= path.T_C.front()) {
    row = -1;
    weight = 0;
    return true;
  }
  for (size_t i = 0; i + 1 < n; ++i) {
    const double hot = path.T_C[i], cold = path.T_C[i + 1];
    if (hot >= t && t >= cold) {
      row = static_cast<int>(i + 1);
      weight = hot > cold ? (hot - t) / (hot - cold) : 1;
      return true;
    }
  }
  return false;
}
double Interpolated(const std::vector<double>& v, int row, double weight) {
  if (row < 0) return v.front();
  const size_t i = static_cast<size_t>(row);
  // At weight 1 (or 0) the row itself, exactly.
  if (weight == 1) return v[i];
  if (weight == 0) return v[i - 1];
  return v[i - 1] + weight * (v[i] - v[i - 1]);
}

double Rmse(const std::vector<double>& d) {
  if (d.empty()) return NotGiven;
  double s = 0;
  for (double x : d) s += x * x;
  return std::sqrt(s / static_cast<double>(d.size()));
}

// The oxides free of volatiles normalised to 100 over those the glass gives (NotGiven elsewhere);
// H2O as it is, where the glass gives it.
std::array<double, NSeriesOxides> Normalised(const std::array<double, NSeriesOxides>& glass,
                                             const std::array<double, NSeriesOxides>& values) {
  std::array<double, NSeriesOxides> out;
  out.fill(NotGiven);
  double sum = 0;
  for (size_t i = 0; i < SeriesH2O; ++i)
    if (Given(glass[i])) sum += values[i];
  if (!(sum > 0)) return out;
  for (size_t i = 0; i < SeriesH2O; ++i)
    if (Given(glass[i])) out[i] = values[i] * 100 / sum;
  if (Given(glass[SeriesH2O])) out[SeriesH2O] = values[SeriesH2O];
  return out;
}

}  // namespace

const std::array<const char*, NSeriesOxides>& SeriesOxideNames() {
  return OxideLabels;
}

const std::array<std::size_t, 5>& SeriesRmseOxides() {
  static const std::array<std::size_t, 5> oxides = {5, 0, 2, 3, 6};  // MgO, SiO2, Al2O3, FeOt, CaO
  return oxides;
}

bool PhaseModelled(const std::string& phase) {
  return FindPhaseName(phase) != nullptr;
}

bool ReadSeries(const std::string& folder, std::vector<TSeries>& out, std::string& error) {
  namespace fs = std::filesystem;
  std::string texts[2];
  const std::string names[2] = {(fs::path(folder) / "series.csv").string(),
                                (fs::path(folder) / "bulk.csv").string()};
  for (int k = 0; k < 2; ++k) {
    std::string reason;
    const TFileReadFault fault = ReadWholeFile(names[k], MaxDataFileBytes, texts[k], reason);
    if (fault != TFileReadFault::None) {
      error = "The series file " + names[k] + " " + FileReadFaultText(fault, MaxDataFileBytes, reason) + ".";
      return false;
    }
  }
  return ParseSeries(texts[0], names[0], texts[1], names[1], out, error);
}

bool ParseSeries(const std::string& seriesText, const std::string& seriesName, const std::string& bulkText,
                 const std::string& bulkName, std::vector<TSeries>& out, std::string& error) {
  out.clear();
  TCsvTable s, b;
  if (!s.Parse(seriesText, seriesName, error) || !b.Parse(bulkText, bulkName, error)) return false;
  std::vector<std::string> required = {"series_id", "mode",   "P_kbar", "fO2_buffer",
                                       "T_C",       "phases", "run_id"};
  for (const char* o : OxideLabels) required.push_back(o);
  if (!s.Require(required, error)) return false;
  if (!b.Require({"series_id", "SiO2", "Al2O3", "MgO", "CaO"}, error)) return false;
  if (b.Find("FeOt") < 0 && b.Find("FeO") < 0) {
    error = bulkName + " has no column FeOt or FeO (see data/experiments/series/README.md).";
    return false;
  }

  std::map<std::string, size_t> index;  // series id -> place in out
  for (size_t i = 1; i < s.Records.size(); ++i) {
    const TCsvRecord& r = s.Records[i];
    const std::string id = s.Cell(r, "series_id");
    if (id.empty()) {
      error = s.Where(r, "series_id") + "the series is not named.";
      return false;
    }
    TSeriesExperiment e;
    e.Line = r.Line;
    e.Run = s.Cell(r, "run_id");
    double p = NotGiven;
    if (!s.Number(r, "T_C", -273, 3000, e.T_C, error) || !s.Number(r, "P_kbar", 0, 100, p, error) ||
        !s.Number(r, "dlogfO2", -10, 10, e.DlogfO2, error) ||
        !s.Number(r, "melt_fraction_pct", 0, 100, e.MeltPct, error))
      return false;
    if (!Given(e.T_C) || !Given(p) || !(p > 0)) {
      error = s.Where(r, Given(e.T_C) ? "P_kbar" : "T_C") +
              (Given(e.T_C) ? "a series runs above 0 kbar (1 atm is 0.001)." : "no temperature.");
      return false;
    }
    for (size_t k = 0; k < NSeriesOxides; ++k)
      if (!s.Number(r, OxideLabels[k], 0, 100, e.Glass[k], error)) return false;
    const std::vector<std::string> phases = SplitOn(s.Cell(r, "phases"), '+');
    if (std::find_if(phases.begin(), phases.end(),
                     [](const std::string& x) { return SameLabel(x, "liq"); }) == phases.end()) {
      error = s.Where(r, "phases") + Quoted(s.Cell(r, "phases")) +
              " holds no liq: every run of a series holds its liquid.";
      return false;
    }
    for (const std::string& x : phases)
      if (!SameLabel(x, "liq")) e.Phases.push_back(x);
    const std::string mode = LowerCase(s.Cell(r, "mode"));
    if (mode != "equilibrium" && mode != "fractional") {
      error = s.Where(r, "mode") + Quoted(s.Cell(r, "mode")) + " is neither equilibrium nor fractional.";
      return false;
    }
    auto [it, fresh] = index.emplace(id, out.size());
    if (fresh) {
      TSeries series;
      series.Id = id;
      series.Citation = s.Cell(r, "citation");
      series.Reference = s.Cell(r, "doi_or_ref");
      series.Mode = mode;
      series.Fractional = mode == "fractional";
      series.StartingMaterial = s.Cell(r, "starting_material");
      series.P_kbar = p;
      series.H2OText = s.Cell(r, "H2O_bulk_wt");
      series.Buffer = s.Cell(r, "fO2_buffer");
      out.push_back(std::move(series));
    }
    TSeries& series = out[it->second];
    // One series, one set of conditions: a row that says otherwise is a fault of the file.
    const auto differs = [&](const std::string& label, const std::string& was) {
      error = s.Where(r, label) + Quoted(s.Cell(r, label)) + " where the series' first row gives " +
              Quoted(was) + ": a series runs at one pressure, one buffer and in one mode.";
      return false;
    };
    if (mode != series.Mode) return differs("mode", series.Mode);
    if (p != series.P_kbar) return differs("P_kbar", FloatToStr(series.P_kbar));
    if (s.Cell(r, "fO2_buffer") != series.Buffer) return differs("fO2_buffer", series.Buffer);
    series.Experiments.push_back(std::move(e));
  }

  const double feo = FeOPerFe2O3();
  for (size_t i = 1; i < b.Records.size(); ++i) {
    const TCsvRecord& r = b.Records[i];
    const std::string id = b.Cell(r, "series_id");
    const auto it = index.find(id);
    if (it == index.end()) {
      error = b.Where(r, "series_id") + "no series " + Quoted(id) + " in " + seriesName + ".";
      return false;
    }
    TSeriesBulk bulk;
    bulk.Line = r.Line;
    const std::string applies = b.Cell(r, "applies_to_runs");
    if (!applies.empty() && LowerCase(applies) != "all") bulk.Runs = SplitOn(applies, ';');
    for (size_t k = 0; k < NSeriesOxides; ++k) {
      if (k == 3) continue;  // iron below
      double v = NotGiven;
      if (!b.Number(r, OxideLabels[k], 0, 100, v, error)) return false;
      bulk.Oxides[k] = Given(v) ? v : 0;
      if (k == SeriesH2O) bulk.H2OGiven = Given(v);
    }
    double feOt = NotGiven, feO = NotGiven, fe2O3 = NotGiven;
    if (!b.Number(r, "FeOt", 0, 100, feOt, error) || !b.Number(r, "FeO", 0, 100, feO, error) ||
        !b.Number(r, "Fe2O3", 0, 100, fe2O3, error))
      return false;
    bulk.Oxides[3] = Given(feOt) ? feOt : (Given(feO) ? feO : 0) + (Given(fe2O3) ? fe2O3 * feo : 0);
    double sum = 0;
    for (size_t k = 0; k < SeriesH2O; ++k) sum += bulk.Oxides[k];
    if (!(sum > 0)) {
      error = bulkName + ", line " + std::to_string(r.Line) + ": the bulk of " + id + " holds no oxide.";
      return false;
    }
    TSeries& series = out[it->second];
    for (const std::string& run : bulk.Runs)
      if (std::none_of(series.Experiments.begin(), series.Experiments.end(),
                       [&](const TSeriesExperiment& e) { return e.Run == run; })) {
        error = b.Where(r, "applies_to_runs") + "no run " + Quoted(run) + " in the series " + id + ".";
        return false;
      }
    series.Bulks.push_back(std::move(bulk));
  }
  for (const TSeries& series : out)
    if (series.Bulks.empty()) {
      error = bulkName + " gives no bulk for the series " + series.Id + " of " + seriesName + ".";
      return false;
    }
  return true;
}

TSeriesConditions SeriesConditions(const TSeries& series) {
  TSeriesConditions c;
  c.Fractional = series.Fractional;
  c.P_kbar = series.P_kbar;
  c.Melt = series.Bulks.front().Oxides;
  if (series.Bulks.front().H2OGiven && !series.H2OText.empty() &&
      series.H2OText.find_first_not_of("0123456789. ") == 0)
    c.Notes.push_back("H2O_bulk_wt " + Quoted(series.H2OText) + ": the bulk's " +
                      FloatToStr(c.Melt[SeriesH2O]) + " wt% H2O");
  if (!series.Bulks.front().H2OGiven) {
    double h2o = 0;
    const std::string text = series.H2OText;
    // "3.0 (first step; ...)": the number it starts with.
    const size_t end = text.find_first_not_of("0123456789.");
    if (end != 0 && TryStrToFloatSep('.', text.substr(0, end), h2o) && h2o >= 0 && h2o < 100)
      c.Melt[SeriesH2O] = h2o;
    else if (!text.empty())
      c.Notes.push_back("H2O_bulk_wt " + Quoted(text) + " read as 0 wt% H2O");
  }
  std::vector<double> offsets;
  for (const TSeriesExperiment& e : series.Experiments)
    if (Given(e.DlogfO2)) offsets.push_back(e.DlogfO2);
  const std::string buffer = LowerCase(series.Buffer);
  const double median = Median(offsets);
  if (buffer.find("re-reo2") != std::string::npos) {
    c.Buffer = "NNO";
    c.Shift = Given(median) ? median + 2 : 2;
    c.Notes.push_back(series.Buffer + " read as NNO+2");
  } else if (buffer.find("c-co") != std::string::npos || buffer.find("graphite") != std::string::npos) {
    c.Buffer = "QFM";
    c.Shift = Given(median) ? median : -2;
    if (!Given(median)) c.Notes.push_back(series.Buffer + " read as QFM-2");
  } else if (buffer.rfind("nno", 0) == 0) {
    c.Buffer = "NNO";
    c.Shift = Given(median) ? median : 0;
  } else {
    if (buffer.rfind("qfm", 0) != 0 && buffer.rfind("fmq", 0) != 0)
      c.Notes.push_back("fO2_buffer " + Quoted(series.Buffer) + " read as QFM");
    c.Buffer = "QFM";
    c.Shift = Given(median) ? median : 0;
  }
  c.StopT_C = series.Experiments.front().T_C;
  for (const TSeriesExperiment& e : series.Experiments) c.StopT_C = std::min(c.StopT_C, e.T_C);
  return c;
}

std::vector<std::string> SeriesRunOptions(const TSeriesConditions& c, const std::vector<int>& minerals) {
  std::string melt;
  for (size_t k = 0; k < NSeriesOxides; ++k) {
    if (c.Melt[k] == 0) continue;
    melt += (melt.empty() ? "" : ",") + std::string(k == 3 ? "FeO" : OxideLabels[k]) + "=" +
            FloatToStr(c.Melt[k]);
  }
  std::vector<std::string> o = {"--melt",   melt,     "--p-kbar", FloatToStr(c.P_kbar),
                                "--buffer", c.Buffer, "--shift",  FloatToStr(c.Shift)};
  if (!c.Fractional)
    for (int m : minerals)
      o.insert(o.end(), {"--frac", std::string(PhaseNames[static_cast<size_t>(m)]) + "=0"});
  o.insert(o.end(), {"--stop", "temp=" + FloatToStr(c.StopT_C), "--output", "temp=1"});
  return o;
}

bool SeriesOwnOption(const std::string& option) {
  static const char* const own[] = {
      "--melt",   "--data",  "--sample",      "--all",      "--p-kbar",        "--dpdt",         "--dpdf",
      "--buffer", "--shift", "--fe2-fe3",     "--fe3-fet",  "--closed-system", "--stop",         "--output",
      "--frac",   "--out",   "--last-result", "--recharge", "--file-stops",    "--decimal-comma"};
  const std::string name = option.substr(0, option.find('='));
  return std::any_of(std::begin(own), std::end(own), [&](const char* o) { return name == o; });
}

TSeriesPath ReadSeriesPath(const TRunResult& run) {
  TSeriesPath path;
  const TRunTable* table = nullptr;
  for (const TRunTable& t : run.Tables)
    if (t.Name.size() >= 2 && t.Name.compare(t.Name.size() - 2, 2, "__") == 0) table = &t;
  if (table == nullptr) return path;
  std::map<std::string, size_t> column;
  for (size_t c = 0; c < table->Header.size(); ++c) column[Trim(table->Header[c])] = c;
  auto at = [&](const std::string& label) -> long {
    const auto it = column.find(label);
    return it == column.end() ? -1 : static_cast<long>(it->second);
  };
  const long t = at("T_C"), crystallised = at("F_pct");
  if (t < 0 || crystallised < 0) return path;
  std::array<long, NOxides> oxides{};
  for (size_t i = 0; i < NOxides; ++i) oxides[i] = at(Trim(OxideNames[i]) + "_melt_wt_pct");
  const long h2o = at("H2O_melt_wt_pct");
  std::vector<long> magma(NPhases, -1), cumulate(NPhases, -1);
  for (int m = 1; m <= NMinerals; ++m) {
    const std::string s = Trim(PhaseShortNames[static_cast<size_t>(m)]);
    magma[static_cast<size_t>(m)] = at(s + "_magma_g");
    cumulate[static_cast<size_t>(m)] = at(s + "_cumulate_g");
  }
  const double feo = FeOPerFe2O3();
  // The cells as written, so that the table of the series' Command is the path compared, digit for
  // digit.
  auto number = [](const TTableRow& row, long c) {
    if (c < 0 || static_cast<size_t>(c) >= row.Cells.size()) return 0.0;
    double v = 0;
    return TryStrToFloatSep('.', Trim(row.Cells[static_cast<size_t>(c)]), v) && std::isfinite(v) ? v : 0.0;
  };
  std::vector<double> lastCumulate(NPhases, 0);
  for (const TTableRow& row : table->Rows) {
    double tc = NotGiven;
    if (static_cast<size_t>(t) >= row.Cells.size() ||
        !TryStrToFloatSep('.', Trim(row.Cells[static_cast<size_t>(t)]), tc))
      continue;
    path.T_C.push_back(tc);
    path.MeltPct.push_back(100 - number(row, crystallised));
    std::array<double, NSeriesOxides> m{};
    for (size_t k = 0; k < SeriesH2O; ++k) m[k] = number(row, oxides[static_cast<size_t>(ProgramOxides[k])]);
    m[3] += feo * number(row, oxides[oxFe2O3]);
    m[SeriesH2O] = number(row, h2o);
    path.Melt.push_back(m);
    std::vector<std::string> present;
    for (int mineral = 1; mineral <= NMinerals; ++mineral) {
      const size_t k = static_cast<size_t>(mineral);
      const double inMagma = number(row, magma[k]), inCumulate = number(row, cumulate[k]);
      if (inMagma > 0 || inCumulate > lastCumulate[k]) present.push_back(SeriesPhaseOf(mineral));
      lastCumulate[k] = inCumulate;
    }
    path.Phases.push_back(std::move(present));
  }
  return path;
}

void CompareSeries(const TSeries& series, const TSeriesPath& path, TSeriesRow& row,
                   std::vector<TSeriesResidual>& residuals, std::vector<TSeriesPhase>& phases) {
  row.Series = series.Id;
  row.Citation = series.Citation;
  row.Mode = series.Mode;
  row.P_kbar = series.P_kbar;
  // The phases without a model, and the hottest run that holds one: from there down the run
  // cannot follow the series.
  std::vector<std::string> notModelled;
  double cutoff = -INFINITY;
  for (const TSeriesExperiment& e : series.Experiments)
    for (const std::string& p : e.Phases)
      if (!PhaseModelled(p)) {
        if (std::find(notModelled.begin(), notModelled.end(), p) == notModelled.end())
          notModelled.push_back(p);
        cutoff = std::max(cutoff, e.T_C);
      }
  for (const std::string& p : notModelled) row.Not_modelled += (row.Not_modelled.empty() ? "" : "+") + p;

  // A fractional series: each step's melt fraction is of the step's own starting material, the
  // liquid of an earlier run; the model's melt there is that of the temperature of the run whose
  // glass is nearest the step's bulk (the first step: the starting melt).
  auto bulkOf = [&](const TSeriesExperiment& e) -> size_t {
    for (size_t k = 0; k < series.Bulks.size(); ++k)
      if (series.Bulks[k].Runs.empty() || std::find(series.Bulks[k].Runs.begin(), series.Bulks[k].Runs.end(),
                                                    e.Run) != series.Bulks[k].Runs.end())
        return k;
    return 0;
  };
  auto referenceT = [&](size_t bulk) -> double {
    if (!series.Fractional || bulk == 0) return INFINITY;
    const TSeriesBulk& b = series.Bulks[bulk];
    double best = INFINITY, t = INFINITY;
    for (const TSeriesExperiment& e : series.Experiments) {
      if (bulkOf(e) >= bulk) continue;
      double d = 0;
      int n = 0;
      for (size_t k = 0; k < SeriesH2O; ++k)
        if (Given(e.Glass[k])) d += (e.Glass[k] - b.Oxides[k]) * (e.Glass[k] - b.Oxides[k]), ++n;
      if (n > 0 && d < best) best = d, t = e.T_C;
    }
    return t;
  };

  std::array<std::vector<double>, NSeriesOxides> diffs;
  std::vector<double> liquid, melt;
  for (const TSeriesExperiment& e : series.Experiments) {
    TSeriesResidual r;
    r.Series = series.Id;
    r.Run = e.Run;
    r.T_C = e.T_C;
    r.Melt_pct_exp = e.MeltPct;
    r.Phases_exp = JoinPhases(e.Phases);
    r.Exp = Normalised(e.Glass, e.Glass);
    r.Model.fill(NotGiven);
    int place = 0;
    double w = 0;
    if (e.T_C > cutoff && PathPlace(path, e.T_C, place, w)) {
      r.Compared = true;
      std::array<double, NSeriesOxides> model{};
      for (size_t k = 0; k < NSeriesOxides; ++k) {
        std::vector<double> column(path.Melt.size());
        for (size_t i = 0; i < path.Melt.size(); ++i) column[i] = path.Melt[i][k];
        model[k] = Interpolated(column, place, w);
      }
      r.Model = Normalised(e.Glass, model);
      double meltModel = Interpolated(path.MeltPct, place, w);
      const double tRef = referenceT(bulkOf(e));
      if (std::isfinite(tRef)) {
        int refPlace = 0;
        double refW = 0;
        meltModel = PathPlace(path, tRef, refPlace, refW)
                        ? meltModel * 100 / Interpolated(path.MeltPct, refPlace, refW)
                        : NotGiven;
      }
      r.Melt_pct_model = meltModel;
      // The phases of the last row at or above T: a phase is in the run from the first row that holds it.
      const int phaseRow = place < 0 ? -1 : (w == 1 ? place : place - 1);
      r.Phases_model =
          JoinPhases(phaseRow < 0 ? std::vector<std::string>{} : path.Phases[static_cast<size_t>(phaseRow)]);
      for (size_t k = 0; k < NSeriesOxides; ++k)
        if (Given(r.Exp[k]) && Given(r.Model[k])) {
          diffs[k].push_back(r.Model[k] - r.Exp[k]);
          if (k < NLiquidRmseOxides) liquid.push_back(r.Model[k] - r.Exp[k]);
        }
      if (Given(r.Melt_pct_exp) && Given(r.Melt_pct_model)) melt.push_back(r.Melt_pct_model - r.Melt_pct_exp);
      ++row.N;
    }
    residuals.push_back(std::move(r));
  }
  for (size_t i = 0; i < SeriesRmseOxides().size(); ++i)
    row.RMSE_oxide[i] = Rmse(diffs[SeriesRmseOxides()[i]]);
  row.RMSE_liquid = Rmse(liquid);
  row.RMSE_melt = Rmse(melt);

  // Where a phase appears: in the experiments, between the coolest run without it at or above the
  // hottest run with it and that run; along the path, its first row.
  auto experimentIn = [&](const std::function<bool(const TSeriesExperiment&)>& holds, double& mid,
                          double& half) {
    mid = half = NotGiven;
    double with = -INFINITY;
    const TSeriesExperiment* hottest = nullptr;
    for (const TSeriesExperiment& e : series.Experiments)
      if (holds(e) && e.T_C > with) with = e.T_C, hottest = &e;
    if (hottest == nullptr) return;
    double without = INFINITY;
    for (const TSeriesExperiment& e : series.Experiments)
      if (&e != hottest && !holds(e) && e.T_C >= with) without = std::min(without, e.T_C);
    if (!std::isfinite(without)) return;
    mid = (with + without) / 2;
    half = (without - with) / 2;
  };
  auto modelIn = [&](const std::function<bool(const std::vector<std::string>&)>& holds) {
    for (size_t i = 0; i < path.T_C.size(); ++i)
      if (holds(path.Phases[i])) return path.T_C[i];
    return NotGiven;
  };
  double mid = 0, half = 0;
  experimentIn([](const TSeriesExperiment& e) { return !e.Phases.empty(); }, mid, half);
  row.Liquidus_exp_C = mid;
  row.Liquidus_model_C = path.T_C.empty() ? NotGiven : path.T_C.front();

  std::vector<std::string> seen;
  for (const TSeriesExperiment& e : series.Experiments)
    for (const std::string& p : e.Phases)
      if (std::find(seen.begin(), seen.end(), p) == seen.end()) seen.push_back(p);
  std::vector<double> errors;
  for (const std::string& p : seen) {
    TSeriesPhase ph;
    ph.Series = series.Id;
    ph.Phase = p;
    experimentIn(
        [&](const TSeriesExperiment& e) {
          return std::find(e.Phases.begin(), e.Phases.end(), p) != e.Phases.end();
        },
        ph.T_in_exp_C, ph.T_in_exp_bracket_C);
    if (const TPhaseName* name = FindPhaseName(p)) {
      ph.T_in_model_C = modelIn([&](const std::vector<std::string>& present) {
        for (int m : name->Minerals)
          if (std::find(present.begin(), present.end(), SeriesPhaseOf(m)) != present.end()) return true;
        return false;
      });
    }
    // A phase that appears only where the series holds a phase without a model is not compared.
    if (Given(ph.T_in_exp_C) && Given(ph.T_in_model_C) && ph.T_in_exp_C - ph.T_in_exp_bracket_C > cutoff)
      errors.push_back(std::abs(ph.T_in_model_C - ph.T_in_exp_C));
    phases.push_back(std::move(ph));
  }
  if (!errors.empty()) {
    double s = 0;
    for (double x : errors) s += x;
    row.Phase_in_MAE_C = s / static_cast<double>(errors.size());
  }
}

TSeriesValidation ValidateSeries(const std::vector<TSeries>& series, const std::vector<TSeriesSet>& sets,
                                 const TRunContextMaker& makeContext, int jobs,
                                 const std::function<bool()>& interrupted) {
  TSeriesValidation result;
  result.Sets = sets;
  // Each set's crystallising minerals: those it gives a model, keeping their crystals in an
  // equilibrium series.
  // A hydrous melt forms a fluid: a set that chooses no fluid model takes the program's default
  // one for the series whose melt holds H2O.
  std::vector<std::vector<int>> minerals(sets.size());
  std::vector<std::string> fluid(sets.size());
  for (size_t k = 0; k < sets.size(); ++k) {
    const std::unique_ptr<TContext> ctx = makeContext(sets[k].Options);
    for (int m = 1; m <= NMinerals; ++m)
      if (!IsSaturationPhase(m) && ctx->SelectedMineralModels[static_cast<size_t>(m - 1)] != TModelRef{})
        minerals[k].push_back(m);
    if (ctx->SelectedMineralModels[phFluid - 1] == TModelRef{})
      if (const TModel* d = ctx->Registry().MineralSet(phFluid).getDefaultModel()) fluid[k] = d->SName;
  }
  struct TTask {
    size_t Set = 0, Series = 0;
  };
  struct TDone {
    TSeriesPath Path;
    TSeriesRow Row;
    std::vector<TSeriesResidual> Residuals;
    std::vector<TSeriesPhase> Phases;
  };
  size_t next = 0;
  const size_t count = sets.size() * series.size();
  TOrderedPool<TTask, TDone>::Run(
      std::max(1, jobs), count,
      [&](TTask& t) {
        if (next >= count) return false;
        t.Set = next / series.size();
        t.Series = next % series.size();
        ++next;
        return true;
      },
      [&](int, TTask& t) {
        TDone d;
        const TSeries& s = series[t.Series];
        std::vector<std::string> options = sets[t.Set].Options;
        const TSeriesConditions conditions = SeriesConditions(s);
        if (conditions.Melt[SeriesH2O] > 0 && !fluid[t.Set].empty())
          options.insert(options.end(), {"--model", std::string(PhaseNames[phFluid]) + "=" + fluid[t.Set]});
        const std::vector<std::string> own = SeriesRunOptions(conditions, minerals[t.Set]);
        options.insert(options.end(), own.begin(), own.end());
        std::vector<std::string> command = {"magmarin", "run", "--calc", "fractional", "--tidy"};
        command.insert(command.end(), options.begin(), options.end());
        TSeriesPath path;
        std::string outcome;
        try {
          const std::unique_ptr<TContext> ctx = makeContext(options);
          TRunOptions o;
          o.Interrupted = interrupted;
          const TRunResult run = Run(*ctx, "Fractional", {}, o);
          path = ReadSeriesPath(run);
          if (run.Outcome == TRunOutcome::Interrupted)
            outcome = "interrupted";
          else if (!run.Samples.empty() && run.Samples.front().Status != TSampleStatus::Completed)
            outcome = run.Samples.front().Reason.empty() ? "ended early" : run.Samples.front().Reason;
          else
            outcome = "completed";
        } catch (const std::exception& e) {
          outcome = std::string("not run: ") + e.what();
        }
        CompareSeries(s, path, d.Row, d.Residuals, d.Phases);
        d.Row.Outcome = outcome;
        d.Row.Set = sets[t.Set].Name;
        d.Row.Command = ShellCommandLine(command);
        for (TSeriesResidual& r : d.Residuals) r.Set = d.Row.Set;
        for (TSeriesPhase& p : d.Phases) p.Set = d.Row.Set;
        d.Path = std::move(path);
        return d;
      },
      [&](TDone& d) {
        result.Table.push_back(std::move(d.Row));
        result.Paths.push_back(std::move(d.Path));
        result.Residuals.insert(result.Residuals.end(), std::make_move_iterator(d.Residuals.begin()),
                                std::make_move_iterator(d.Residuals.end()));
        result.Phases.insert(result.Phases.end(), std::make_move_iterator(d.Phases.begin()),
                             std::make_move_iterator(d.Phases.end()));
      });
  return result;
}

}  // namespace magmarin::query
