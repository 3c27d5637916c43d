// What every query of one melt shares: the melt in the working form of the engines, the melts no
// query calculates, the oxygen buffers by the names petrologists give them, and the refusal of a
// setting naming it.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/context.h"
#include "core/declarations.h"
#include "core/library.h"
#include "core/model.h"
#include "core/user_channel.h"

namespace magmarin::query {

// A setting a query refuses: Option names it without dashes ("p-kbar"), so that the command line
// says "--p-kbar" and Python "p_kbar"; empty when the text names what it refuses itself.
class TSettingError : public std::invalid_argument {
 public:
  TSettingError(std::string option, const std::string& text)
      : std::invalid_argument(text), Option(std::move(option)) {}
  std::string Option;
};

// Why no query calculates a melt, or "" when it can be calculated: it holds no iron, or its
// sulfide S needs more ferrous iron than it holds (every sulfide S takes one Fe2+ as FeS, and the
// equations read the melt's FeO less that iron). `atoms` is the melt in element form (gram-atoms
// per 100 g). With ironSplitByCommand the query sets Fe2+/Fe3+ itself, so all the iron counts.
std::string MeltRefusal(const TAnalysis& atoms, bool ironSplitByCommand);

// The melt of a sample in the working form of the engines (gram-atoms per 100 g after normalising
// to 100), with P in bar and, when fe2fe3 > 0, that atomic Fe2+/Fe3+ imposed keeping total iron.
// Raises std::runtime_error for a melt without oxides or one MeltRefusal refuses.
TAssemblage WorkingAssemblage(const TAssemblage& sample, double pKbar, double fe2fe3, TContext& ctx);
// The same with the melt's iron split as `redox` sets it at T_K (kelvin), keeping total iron: at its
// oxygen buffer (fugacity.buffer: NBuf shifted by BufShift, under ModFor_Fe_Oxidation), or at its
// constant atomic Fe2+/Fe3+ (fugacity.Fe_ratio: Fe2_Fe3_const); neither: as given.
TAssemblage WorkingAssemblage(const TAssemblage& sample, double pKbar, const TParameters& redox, double T_K,
                              TContext& ctx);

// An oxygen buffer by its name or its short label ("NNO", "CC"), or a usual spelling of it (FMQ
// for QFM, IW for Fe-W, HM for MH, MW for WM), ignoring case; nullptr if none.
const TModel* FindBuffer(const TRegistry& reg, const std::string& name);

// A buffer as petrologists write it, with an optional shift in log units after it: "QFM",
// "FMQ+1", "NNO-0.5", "Fe-W-1". False when no buffer is named so; `shift` is set only when the
// text carries one.
bool ParseBufferSpelling(const TRegistry& reg, const std::string& text, const TModel*& buffer,
                         std::optional<double>& shift);
// "Ni-NiO (NNO), QFM, ...": the buffers for a message.
std::string BufferNames(const TRegistry& reg);

// The atomic Fe2+/Fe3+ of a melt whose Fe3+/FeT is X: the one rule of core/library.h, which data files
// use too.
using magmarin::Fe2Fe3FromFe3FeT;

// A context for one worker of a query over many melts: its own registry (with the model ticks of
// ctx), the settings of ctx copied, messages to ui.
std::unique_ptr<TContext> WorkerContext(const TContext& ctx, IUserChannel* ui);
// The settings of ctx (and its model ticks) copied into a worker context made earlier, so that a
// worker can be kept from one query to the next (building a registry costs more than a melt).
void TakeSettings(TContext& worker, const TContext& ctx);

// A model a query can be asked for by name: the labels that name it (its name, its short name, ...;
// any case, blanks around them ignored) and how a refusal lists it.
struct TModelChoice {
  std::vector<std::string> Labels;
  std::string Shown;
};
// Which of `candidates` the names choose; every one when there are no names. A name chooses each
// candidate that carries it as a label. A name may hold commas ("Giordano, Russell & Dingwell
// 2008"), so a piece of a list split at commas that names no candidate is read with the pieces after
// it. A name that chooses none raises TSettingError("models") naming `what` was asked for and
// listing the candidates.
std::vector<bool> ChooseModels(const std::vector<TModelChoice>& candidates,
                               const std::vector<std::string>& names, const std::string& what);

// A message on one line: line breaks become blanks, and the ends are trimmed.
std::string OneLine(std::string s);

// One message of a query for the user (a model's warning, a melt changed on the way), kept with
// the sample it concerns and shown where the answer goes.
struct TMessage {
  TMessageKind Kind = TMessageKind::Warning;
  std::string Text;
};

// Collects what the models of a query's worker say to the user for the sample at hand; lines of
// the report and of the debug pane are not for a query's caller, and no one can answer a question
// (Ignore, as the command line answers without a terminal).
class TMessageCollector : public IUserChannel {
 public:
  void ReportLine(const std::string&) override {}
  void DebugLine(const std::string&) override {}
  void ShowMessage(const std::string& text, TMessageKind kind) override { Messages.push_back({kind, text}); }
  TAbortIgnore AskAbortOrIgnore(const std::string&) override { return TAbortIgnore::Ignore; }
  std::vector<TMessage> Take() { return std::exchange(Messages, {}); }
  std::vector<TMessage> Messages;
};

}  // namespace magmarin::query
