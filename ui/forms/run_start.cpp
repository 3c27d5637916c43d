/*
 * Checks a run before it starts and prepares its output files. CheckRunStart returns problems
 * grouped by kind. LeaveOutMissingPhases acts only on the MissingModels ones: it strips fluid or
 * sulfur data from the melts and clears the matching saturation flags. KeepEarlierTablesAsPrevious
 * and NumberedOutput are two ways to avoid overwriting an earlier run's tables. The first renames
 * those tables with PreviousSuffix. The second finds a numbered prefix that has no tables yet.
 * EarlierRunInput reads the input line of a run file.
 */
#include "ui/forms/run_start.h"

#include <cmath>
#include <filesystem>
#include <fstream>

#include "core/library.h"
#include "engines/engine_common.h"
#include "results/param_file.h"
#include "results/provenance.h"
#include "results/tables.h"
#include "results/workbook.h"

namespace magmarin::ui {

namespace {

// Mineral numbers start at 1, so mineral m reads slot m-1. A mineral counts as chosen when its
// selected model resolves in the registry.
bool Chosen(const TContext& ctx, int mineral) {
  return ctx.Registry().Resolve(ctx.SelectedMineralModels[static_cast<size_t>(mineral - 1)]) != nullptr;
}

// Prefers the analysis whose phase is "Melt"; otherwise it falls back to the first analysis, and
// it returns null only when the sample has no analyses.
const TAnalysis* MeltOf(const TAssemblage& a) {
  for (const TAnalysis& x : a.Data)
    if (x.Phase == "Melt") return &x;
  return a.Data.empty() ? nullptr : &a.Data.front();
}

// Joins phase names in quotes with commas and a final " and ". For example, two minerals give rows
// "A" and "B", and a single mineral gives row "A".
std::string Rows(const std::vector<int>& minerals) {
  std::string s;
  for (size_t i = 0; i < minerals.size(); ++i)
    s += std::string(i == 0                     ? ""
                     : i + 1 == minerals.size() ? " and "
                                                : ", ") +
         "\"" + PhaseNames[static_cast<size_t>(minerals[i])] + "\"";
  return (minerals.size() == 1 ? "row " : "rows ") + s;
}

}  // namespace

// Undefined oxides and zero or negative values are left out of the sum.
double OxideTotal(const TAnalysis& melt) {
  double total = 0;
  for (size_t i = 0; i < NOxides; ++i)
    if (!melt.Und[i] && melt.Val[i] > 0) total += melt.Val[i];
  return total;
}

bool MeltTotalAccepted(const TAnalysis& melt) {
  auto inside = [](double t) { return t >= LeastMeltTotal && t <= LargestMeltTotal; };
  const double oxides = OxideTotal(melt);
  // A melt passes if its oxides alone, or its oxides plus H2O, fall within the limits. A negative
  // H2O value is treated as zero, so an anhydrous total just under the lower limit can still pass
  // once its water is added.
  return inside(oxides) || inside(oxides + std::max(0.0, melt.Volatiles[volH].value));
}

// Lists at most shown names and counts the rest. For example, names a, b, c with shown 2 give "a",
// "b" and 1 more; with shown 3 they give "a", "b" and "c".
std::string SampleList(const std::vector<std::string>& names, std::size_t shown) {
  std::string s;
  const std::size_t n = std::min(names.size(), shown);
  for (std::size_t i = 0; i < n; ++i)
    s += std::string(i == 0 ? "" : (i + 1 == names.size() ? " and " : ", ")) + "\"" + names[i] + "\"";
  if (names.size() > n) s += " and " + std::to_string(names.size() - n) + " more";
  return s;
}

std::vector<TRunProblem> CheckRunStart(const TContext& ctx, const std::string& calculationOption,
                                       const std::vector<TAssemblage>& samples) {
  std::vector<TRunProblem> out;
  const TParameters& p = ctx.Parameters;
  // Both flags stay false for any other option, and the MLA and IronLoss branches below compare
  // the option text themselves.
  const bool forward = calculationOption == "Fractional";
  const bool reverse = calculationOption == "Reverse";
  auto plural = [](const std::vector<std::string>& names) {
    return names.size() == 1 ? "sample " : "samples ";
  };

  // A melt whose oxides do not add up to about 100 wt% is no melt analysis the models were made
  // for; normalised, a 150 % total became a melt of a third less silica, which then failed deep
  // inside a step with a message of the program's internals.
  std::vector<std::string> offTotal;
  std::string totals;
  for (const TAssemblage& s : samples) {
    const TAnalysis* m = MeltOf(s);
    if (m == nullptr || MeltTotalAccepted(*m)) continue;
    offTotal.push_back(s.Name);
    // Only the first eight totals are written out, each rounded to one decimal (150.34 becomes
    // 150.3). Every sample still counts toward the name list, and a trailing ", ..." marks the
    // cut.
    if (offTotal.size() <= 8)
      totals += std::string(totals.empty() ? "" : ", ") + "\"" + s.Name + "\" " +
                FormatResultNumber('.', std::round(OxideTotal(*m) * 10) / 10) + " wt%";
  }
  if (!offTotal.empty())
    out.push_back({TRunProblem::TKind::Blocking,
                   "The oxide total of " + std::string(plural(offTotal)) + SampleList(offTotal) +
                       " is outside 95 to 105 wt% (" + totals + (offTotal.size() > 8 ? ", ..." : "") +
                       "): correct the analysis (a typing slip, or a content in other units) before the run.",
                   {}});

  if (forward || reverse) {
    bool silicate = false;
    // Saturation phases such as fluid and sulfide do not count; at least one other mineral must
    // have a model.
    for (int m = 1; m <= NMinerals; ++m) silicate = silicate || (Chosen(ctx, m) && !IsSaturationPhase(m));
    if (!silicate)
      out.push_back({TRunProblem::TKind::Blocking,
                     "No silicate or oxide mineral has a model: choose at least one in the models grid "
                     "(rows \"Olivine\" to \"Leucite\").",
                     {phOlivine}});
    std::vector<std::string> wet, sulfur, noFe;
    for (const TAssemblage& s : samples) {
      const TAnalysis* m = MeltOf(s);
      if (m == nullptr) continue;
      if (MeltHoldsH2OOrCO2(*m)) wet.push_back(s.Name);
      if (MeltHoldsSulfur(*m)) sulfur.push_back(s.Name);
      // The iron check is made only for forward runs, which turns it into a note on skipped
      // samples rather than a blocking problem.
      if (forward && !MeltHoldsIron(*m)) noFe.push_back(s.Name);
    }
    if (!Chosen(ctx, phFluid) && FluidModelNeeded(!wet.empty(), p)) {
      std::string why;
      if (!wet.empty())
        why = "the melt of " + std::string(plural(wet)) + SampleList(wet) + " holds H2O or CO2";
      if (p.H2Osaturated) why += std::string(why.empty() ? "" : "; ") + "\"Fluid saturated\" is ticked";
      if (p.H2OCotectic) why += std::string(why.empty() ? "" : "; ") + "\"Force Pl-Ol cotectic\" is ticked";
      out.push_back({TRunProblem::TKind::MissingModels,
                     "No fluid model (models grid, row \"Fluid\"): " + why + ".",
                     {phFluid}});
    }
    std::vector<int> sulfurRows;
    if (!Chosen(ctx, phSulfide)) sulfurRows.push_back(phSulfide);
    // The sulfate row is required only in forward runs, so a reverse run reports the sulfide row
    // alone.
    if (forward && !Chosen(ctx, phSulfate)) sulfurRows.push_back(phSulfate);
    if (!sulfurRows.empty() && SulfurModelsNeeded(!sulfur.empty(), p)) {
      std::string why;
      if (!sulfur.empty())
        why = "the melt of " + std::string(plural(sulfur)) + SampleList(sulfur) + " holds sulfur";
      if (p.Sulfide_saturated)
        why += std::string(why.empty() ? "" : "; ") + "\"Sulfide saturated\" is ticked";
      out.push_back({TRunProblem::TKind::MissingModels,
                     std::string(sulfurRows.size() == 1 ? "No model" : "No models") + " for " +
                         (sulfurRows.size() == 1 ? "sulfide" : "sulfide and sulfate") + " (models grid, " +
                         Rows(sulfurRows) + "): " + why + ".",
                     sulfurRows});
    }
    if (!noFe.empty())
      out.push_back({TRunProblem::TKind::Note,
                     "The melt of " + std::string(plural(noFe)) + SampleList(noFe) +
                         " holds no iron (FeO and Fe2O3 are 0): " + (noFe.size() == 1 ? "it" : "they") +
                         " cannot be calculated and will be skipped.",
                     {}});
  } else if (calculationOption == "MLA") {
    bool silicate = false;
    // Stops at the first mineral whose set has a model ticked for MLA; saturation phases are
    // skipped.
    for (int m = 1; m <= NMinerals && !silicate; ++m) {
      if (IsSaturationPhase(m)) continue;
      const TSetOfModels& set = ctx.Registry().MineralSet(m);
      for (int i = 0; i < set.Count(); ++i) silicate = silicate || set.At(i)->BInCalculations_MLA;
    }
    if (!silicate)
      out.push_back({TRunProblem::TKind::Blocking,
                     "No model of a silicate or oxide mineral is ticked in the model tree of the page.",
                     {}});
  } else if (calculationOption == "IronLoss") {
    if (!Chosen(ctx, phOlivine))
      out.push_back({TRunProblem::TKind::Blocking,
                     "No olivine model: choose one with the \"Olivine model\" link of the page.",
                     {phOlivine}});
    std::vector<std::string> missing;
    for (const TAssemblage& s : samples)
      if (!(s.MI_param.Host_comp > 0) || !(s.MI_param.Final_Fe > 0)) missing.push_back(s.Name);
    if (!missing.empty())
      out.push_back(
          {TRunProblem::TKind::Blocking,
           "No host olivine Fo or final FeO* for " + std::string(plural(missing)) + SampleList(missing) +
               ": the data file needs the columns Host_Fo and Final_FeO (or run one sample with the "
               "values of the page).",
           {}});
  }
  return out;
}

// Only MissingModels problems count. A fluid row means H2O and CO2 are zeroed in every melt; a
// sulfide or sulfate row means both sulfur species are zeroed. Each change is reported in a
// returned line.
std::vector<std::string> LeaveOutMissingPhases(const std::vector<TRunProblem>& problems,
                                               TParameters& parameters, std::vector<TAssemblage*> samples) {
  bool fluid = false, sulfur = false;
  for (const TRunProblem& pr : problems) {
    if (pr.Kind != TRunProblem::TKind::MissingModels) continue;
    for (int m : pr.Minerals) {
      fluid = fluid || m == phFluid;
      sulfur = sulfur || m == phSulfide || m == phSulfate;
    }
  }
  std::vector<std::string> lines;
  std::vector<std::string> dried, desulfured;
  for (TAssemblage* s : samples)
    for (TAnalysis& a : s->Data) {
      if (a.Phase != "Melt") continue;
      if (fluid && MeltHoldsH2OOrCO2(a)) {
        // Setting the values to zero is what makes MeltHoldsH2OOrCO2 false for this melt later in
        // the run.
        a.Volatiles[volH].value = a.Volatiles[volCplus].value = 0;
        dried.push_back(s->Name);
      }
      if (sulfur && MeltHoldsSulfur(a)) {
        a.Volatiles[volSminus].value = a.Volatiles[volSplus].value = 0;
        desulfured.push_back(s->Name);
      }
    }
  if (fluid) {
    if (!dried.empty())
      lines.push_back("Without a fluid model, H2O and CO2 are left out of the melt of " + SampleList(dried) +
                      " in this run.");
    if (parameters.H2Osaturated)
      lines.push_back("Without a fluid model, \"Fluid saturated\" is off in this run.");
    // The flag is cleared whenever fluid is left out, and a line is added only if it was set.
    parameters.H2Osaturated = false;
  }
  if (sulfur) {
    if (!desulfured.empty())
      lines.push_back("Without sulfide and sulfate models, sulfur is left out of the melt of " +
                      SampleList(desulfured) + " in this run.");
    if (parameters.Sulfide_saturated)
      lines.push_back("Without a sulfide model, \"Sulfide saturated\" is off in this run.");
    parameters.Sulfide_saturated = false;
  }
  return lines;
}

std::vector<std::string> EarlierTables(const std::string& exportPrefix) {
  return FindResultTables(exportPrefix);
}

std::vector<std::string> KeepEarlierTablesAsPrevious(const std::string& exportPrefix, std::string& error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path prefix(exportPrefix);
  // A bare prefix without a folder resolves to the current directory.
  const fs::path folder = prefix.parent_path().empty() ? fs::path(".") : prefix.parent_path();
  const std::string stem = prefix.filename().string();
  const std::string suffix = PreviousSuffix;
  // The tables of the run before the earlier one: only the last run replaced is kept.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Removes any file that begins with the prefix's name and ends with the suffix, so only one
    // generation of earlier tables is kept. Errors from iterating or removing are ignored.
    if (name.rfind(stem, 0) == 0 && name.size() > suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      std::error_code removed;
      fs::remove(it->path(), removed);
    }
  }
  std::vector<std::string> files = EarlierTables(exportPrefix);
  // The run file is renamed together with the tables so that it stays paired with them.
  if (fs::exists(exportPrefix + RunFileSuffix, ec)) files.push_back(exportPrefix + RunFileSuffix);
  std::vector<std::string> kept;
  for (const std::string& f : files) {
    std::error_code moved;
    fs::rename(f, f + suffix, moved);
    // Only the first rename failure is written to error; the files that were renamed are still
    // returned.
    if (moved) {
      if (error.empty()) error = "Could not keep " + f + " as " + f + suffix + ": " + moved.message();
    } else {
      kept.push_back(f + suffix);
    }
  }
  return kept;
}

// Tries base_2, base_3 and so on until no result tables exist for the prefix. For example, if
// run_2 tables exist, the result is run_3. Without a user prefix, the base is the default prefix
// and the saving folder resets to the initial folder.
TOptions NumberedOutput(const TOptions& options, const std::string& kind) {
  TOptions o = options;
  const std::string base = o.User_prefix.empty() ? o.Default_prefix : o.User_prefix;
  if (o.User_prefix.empty()) o.Saving_Dir = o.Initial_Dir;
  for (int n = 2;; ++n) {
    o.User_prefix = base + "_" + std::to_string(n);
    if (EarlierTables(ExportFilePrefix(o, kind)).empty()) return o;
  }
}

// Returns the first line starting with "Melt: " or "Data file: ". A missing file or no such line
// gives an empty string.
std::string EarlierRunInput(const std::string& exportPrefix) {
  std::ifstream in(exportPrefix + RunFileSuffix);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("Melt: ", 0) == 0 || line.rfind("Data file: ", 0) == 0) return line;
  return {};
}

}  // namespace magmarin::ui
