#include "ui/dialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDate>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QStyle>
#include <QTableWidget>
#include <QTextBrowser>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "core/context.h"
#include "core/library.h"
#include "models/corrections.h"
#include "settings/correction_dialogs.h"
#include "settings/fr_dialogs.h"
#include "settings/trace_dialogs.h"
#include "ui/forms/analyses_dialog.h"
#include "ui/forms/buffer_dialog.h"
#include "ui/forms/exclusion_dialog.h"
#include "ui/forms/fugacity_dialog.h"
#include "ui/forms/melt_property_dialogs.h"
#include "ui/forms/options_dialog.h"
#include "ui/forms/output_conditions_dialog.h"
#include "ui/forms/oxidation_models_dialog.h"
#include "ui/forms/saturation_models_dialog.h"
#include "ui/forms/stop_conditions_dialog.h"
#include "ui/widgets.h"

namespace magmarin::ui {

namespace {

// "&&" is how the rules escape an ampersand for buttons and boxes; a plain label shows it as is.
QString Plain(const std::string& s) {
  return Q(s).replace("&&", "&");
}

QDialogButtonBox* OkCancel(QDialog& d) {
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  QObject::connect(box, &QDialogButtonBox::rejected, &d, &QDialog::reject);
  return box;
}

bool AskYesNo(QWidget* parent, const std::string& question) {
  return QMessageBox::question(parent, "Magmarin", Q(question), QMessageBox::Yes | QMessageBox::No) ==
         QMessageBox::Yes;
}

bool ExecPressureCorrection(QWidget* parent, Tpressure_correction& pc, TSetOfMineralOptions& all,
                            TMineralOptions* current) {
  QDialog d(parent);
  d.setObjectName("PressureCorrectionDialog");
  d.setWindowTitle(Q(pc.Caption()));
  auto* layout = new QVBoxLayout(&d);
  if (!pc.ModelName().empty()) layout->addWidget(new QLabel("Model: " + Plain(pc.ModelName())));
  auto* correct = new QCheckBox("Correct for pressure");
  auto* useDefault = new QCheckBox("Use default");
  auto* edit = new QLineEdit;
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel("dT/dP ="));
  row->addWidget(edit);
  row->addWidget(new QLabel(QString::fromUtf8(Tpressure_correction::UnitLabel)));
  auto* all15 = new QPushButton("Set default for all minerals");
  layout->addWidget(correct);
  layout->addWidget(useDefault);
  layout->addLayout(row);
  layout->addWidget(all15);
  auto refresh = [&] {
    correct->setChecked(pc.CorrectForPressure);
    useDefault->setChecked(pc.UseDefault);
    edit->setText(Q(pc.Edit));
  };
  refresh();
  QObject::connect(correct, &QCheckBox::clicked, &d,
                   [&](bool on) { pc.ClickCorrectForPressure(on), refresh(); });
  QObject::connect(useDefault, &QCheckBox::clicked, &d, [&](bool on) { pc.ClickUseDefault(on), refresh(); });
  QObject::connect(edit, &QLineEdit::textEdited, &d, [&](const QString& t) {
    pc.EditChanged(S(t));
    correct->setChecked(pc.CorrectForPressure);
    useDefault->setChecked(pc.UseDefault);
  });
  QObject::connect(all15, &QPushButton::clicked, &d, [&] {
    if (AskYesNo(&d, pc.DefaultForAllQuestion())) pc.SetDefaultForAll(), refresh();
  });
  auto* box = OkCancel(d);
  QObject::connect(box, &QDialogButtonBox::accepted, &d, [&] {
    pc.Ok(all, current);
    d.accept();
  });
  layout->addWidget(box);
  return d.exec() == QDialog::Accepted && pc.DialogAccepted;
}

bool ExecH2OCorrection(QWidget* parent, Th2o_correction& hc, TSetOfMineralOptions& all,
                       TMineralOptions* current) {
  QDialog d(parent);
  d.setObjectName("H2OCorrectionDialog");
  d.setWindowTitle(Th2o_correction::Caption);
  auto* layout = new QVBoxLayout(&d);
  auto* laws = new QGroupBox("Correction");
  auto* lawsLayout = new QVBoxLayout(laws);
  auto* group = new QButtonGroup(&d);
  for (TModelForH2O_Corrections law : hc.OfferedLaws()) {
    auto* b = new QRadioButton(QString::fromUtf8(H2OCorrectionLabel(law)));
    group->addButton(b, static_cast<int>(law));
    lawsLayout->addWidget(b);
  }
  layout->addWidget(laws);
  // The law as a formula and what it takes off at a few H2O contents: A and B are no bare numbers.
  auto* formula = new QLabel;
  formula->setObjectName("H2OFormula");
  formula->setWordWrap(true);
  auto* preview = new QLabel;
  preview->setObjectName("H2OPreview");
  preview->setWordWrap(true);
  layout->addWidget(formula);
  layout->addWidget(preview);
  auto* form = new QFormLayout;
  QLineEdit* edits[5];
  const char* names[5] = {"A:", "B:", "A (cubic):", "B (cubic):", "C (cubic):"};
  std::string* fields[5] = {&hc.EditA, &hc.EditB, &hc.EditA_poly, &hc.EditB_poly, &hc.EditC_poly};
  for (int i = 0; i < 5; ++i) {
    edits[i] = new QLineEdit;
    edits[i]->setObjectName(QString("H2OEdit%1").arg(i));
    form->addRow(names[i], edits[i]);
    QObject::connect(edits[i], &QLineEdit::textEdited, &d, [&, i](const QString& t) {
      *fields[i] = S(t);
      preview->setText(Q(hc.Preview()));
    });
  }
  layout->addLayout(form);
  auto refresh = [&] {
    if (QAbstractButton* b = group->button(static_cast<int>(hc.Chosen()))) b->setChecked(true);
    for (int i = 0; i < 5; ++i) edits[i]->setText(Q(*fields[i]));
    edits[0]->setReadOnly(hc.CoefficientsReadOnly());
    edits[1]->setReadOnly(hc.CoefficientsReadOnly());
    formula->setText(Q(hc.Formula()));
    preview->setText(Q(hc.Preview()));
  };
  refresh();
  QObject::connect(group, &QButtonGroup::idClicked, &d, [&](int id) {
    hc.Choose(static_cast<TModelForH2O_Corrections>(id));
    refresh();
  });
  auto* buttons = new QHBoxLayout;
  auto* remove = new QPushButton("Remove");
  auto* all15 = new QPushButton("Set default for all minerals");
  buttons->addWidget(remove);
  buttons->addWidget(all15);
  layout->addLayout(buttons);
  QObject::connect(remove, &QPushButton::clicked, &d, [&] { hc.Remove(), refresh(); });
  QObject::connect(all15, &QPushButton::clicked, &d, [&] {
    if (AskYesNo(&d, hc.DefaultForAllQuestion())) hc.SetDefaultForAll(), refresh();
  });
  auto* box = OkCancel(d);
  QObject::connect(box, &QDialogButtonBox::accepted, &d, [&] {
    const Th2o_correction::TOkResult r = hc.Ok(all, current);
    if (r.Accepted) {
      d.accept();
      return;
    }
    QMessageBox::information(&d, "Magmarin", Q(r.Message));
    if (r.Focus != Th2o_correction::TEdit::None) edits[static_cast<int>(r.Focus) - 1]->setFocus();
  });
  layout->addWidget(box);
  return d.exec() == QDialog::Accepted && hc.DialogAccepted;
}

void ExecKdDialog(QWidget* parent, Tfrm_Kd& kd) {
  QDialog d(parent);
  d.setObjectName("KdDialog");
  d.setWindowTitle(Tfrm_Kd::Caption);
  auto* layout = new QVBoxLayout(&d);
  layout->addWidget(new QLabel(Plain(kd.Heading())));
  auto* group = new QButtonGroup(&d);
  using Law = Tfrm_Kd::TKdLaw;
  for (Law law : {Law::KdConst, Law::KdFunct, Law::KdSD94, Law::KdToplis}) {
    auto* b = new QRadioButton(QString::fromUtf8(Tfrm_Kd::Label(law)));
    group->addButton(b, static_cast<int>(law));
    layout->addWidget(b);
  }
  auto* form = new QFormLayout;
  auto* eKd = new QLineEdit(Q(kd.EditKd));
  auto* eA = new QLineEdit(Q(kd.EditA));
  auto* eB = new QLineEdit(Q(kd.EditB));
  auto* eC = new QLineEdit(Q(kd.EditC));
  form->addRow("Kd =", eKd);
  form->addRow("A:", eA);
  form->addRow("B:", eB);
  form->addRow("C:", eC);
  layout->addLayout(form);
  auto refresh = [&] {
    group->button(static_cast<int>(kd.Chosen))->setChecked(true);
    eKd->setEnabled(kd.KdEditVisible());
    for (QLineEdit* e : {eA, eB, eC}) e->setEnabled(kd.EquationEditsVisible());
  };
  refresh();
  QObject::connect(group, &QButtonGroup::idClicked, &d,
                   [&](int id) { kd.Choose(static_cast<Law>(id)), refresh(); });
  auto* box = OkCancel(d);
  QObject::connect(box, &QDialogButtonBox::accepted, &d, [&] {
    kd.EditKd = S(eKd->text());
    kd.EditA = S(eA->text());
    kd.EditB = S(eB->text());
    kd.EditC = S(eC->text());
    kd.Ok();
    d.accept();
  });
  layout->addWidget(box);
  d.exec();
}

bool ExecBufferDialog(QWidget* parent, TBufferDialogRules& rules) {
  QDialog d(parent);
  d.setObjectName("BufferDialog");
  d.setWindowTitle(TBufferDialogRules::Caption);
  auto* layout = new QVBoxLayout(&d);
  auto* list = new QListWidget;
  for (size_t i = 0; i < rules.Items().size(); ++i) {
    auto* item = new QListWidgetItem(Q(rules.Items()[i]), list);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    item->setCheckState(rules.IsChecked(static_cast<int>(i)) ? Qt::Checked : Qt::Unchecked);
  }
  layout->addWidget(list);
  auto* shift = new QLineEdit(Q(rules.ShiftText));
  auto* form = new QFormLayout;
  form->addRow(TBufferDialogRules::ShiftLabel, shift);
  layout->addLayout(form);
  bool syncing = false;
  QObject::connect(list, &QListWidget::itemChanged, &d, [&](QListWidgetItem* item) {
    if (syncing) return;
    rules.SetChecked(list->row(item), item->checkState() == Qt::Checked);
    syncing = true;
    for (int i = 0; i < list->count(); ++i)
      list->item(i)->setCheckState(rules.IsChecked(i) ? Qt::Checked : Qt::Unchecked);
    syncing = false;
  });
  auto* box = OkCancel(d);
  QObject::connect(box, &QDialogButtonBox::accepted, &d, &QDialog::accept);
  layout->addWidget(box);
  if (d.exec() != QDialog::Accepted) return false;
  rules.ShiftText = S(shift->text());
  return true;
}

}  // namespace

bool RunModelDialog(QWidget* parent, TContext& ctx, int mineral) {
  Tfrm_models rules(ctx, mineral);
  QDialog d(parent);
  d.setObjectName("ModelDialog");
  d.setWindowTitle(QString("Select a model for ") + PhaseNames[static_cast<size_t>(mineral)]);
  auto* layout = new QVBoxLayout(&d);
  auto* grid = new QTableWidget(static_cast<int>(rules.Rows().size()), 5);
  grid->setObjectName("ModelGrid");
  QStringList titles;
  for (const char* t : Tfrm_models::ColumnTitles) titles << t;
  grid->setHorizontalHeaderLabels(titles);
  grid->verticalHeader()->hide();
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  layout->addWidget(grid);
  auto* kdBox = new QCheckBox(Q(rules.KdBoxCaption()));
  auto* ltBox = new QCheckBox(Q(rules.LT2004BoxCaption()));
  layout->addWidget(kdBox);
  layout->addWidget(ltBox);
  auto* remove = new QPushButton("Remove model");
  layout->addWidget(remove);
  auto refresh = [&] {
    for (int r = 0; r < grid->rowCount(); ++r) {
      const Tfrm_models::TRow& row = rules.Rows()[static_cast<size_t>(r)];
      const std::string cells[5] = {row.x, row.Model, row.P, row.W, row.Tr};
      for (int c = 0; c < 5; ++c) SetCell(grid, r, c, Plain(cells[c]), false);
    }
    if (rules.SelectedRow >= 0)
      grid->selectRow(rules.SelectedRow);
    else
      grid->clearSelection();
    kdBox->setVisible(rules.KdBoxVisible());
    kdBox->setChecked(rules.KdBoxChecked());
    ltBox->setVisible(rules.LT2004BoxVisible());
    ltBox->setChecked(rules.Local_LT2004);
  };
  refresh();
  grid->resizeColumnsToContents();
  grid->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  QObject::connect(grid, &QTableWidget::cellClicked, &d, [&](int row, int column) {
    const Tfrm_models::TOpens opens = rules.ClickRow(row, static_cast<Tfrm_models::TColumn>(column));
    if (opens == Tfrm_models::TOpens::PressureDialog) {
      Tpressure_correction pc = rules.PressureDialog();
      ExecPressureCorrection(&d, pc, ctx.MineralOptions, &rules.CurrentOptions);
    } else if (opens == Tfrm_models::TOpens::H2ODialog) {
      Th2o_correction hc = rules.H2ODialog();
      ExecH2OCorrection(&d, hc, ctx.MineralOptions, &rules.CurrentOptions);
    }
    rules.RedrawMarks();
    refresh();
  });
  QObject::connect(remove, &QPushButton::clicked, &d, [&] { rules.RemoveAssignedModel(), refresh(); });
  QObject::connect(kdBox, &QCheckBox::clicked, &d, [&](bool on) {
    if (rules.ClickKdBox(on)) {
      Tfrm_Kd kd = rules.KdDialog();
      ExecKdDialog(&d, kd);
    }
    refresh();
  });
  QObject::connect(ltBox, &QCheckBox::clicked, &d, [&](bool on) { rules.ClickLT2004Box(on); });
  auto* box = OkCancel(d);
  QObject::connect(box, &QDialogButtonBox::accepted, &d, [&] {
    rules.Ok();
    d.accept();
  });
  layout->addWidget(box);
  d.resize(560, 420);
  return d.exec() == QDialog::Accepted && rules.DialogAccepted;
}

bool RunPressureCorrectionDialog(QWidget* parent, TContext& ctx, int mineral) {
  const TMineralOptions& mo = ctx.MineralOptions[static_cast<size_t>(mineral - 1)];
  const TModel* model = ctx.SelectedModel(mineral);
  Tpressure_correction pc(ctx.Registry(), CallerMainWindow, model ? model->SName : "",
                          ctx.Registry().MineralSet(mineral).SName, mo.Pressure_correction_coeff,
                          mo.Pressure_correction);
  return ExecPressureCorrection(parent, pc, ctx.MineralOptions, nullptr);
}

bool RunH2OCorrectionDialog(QWidget* parent, TContext& ctx, int mineral) {
  Th2o_correction hc(CallerMainWindow, mineral, ctx.MineralOptions[static_cast<size_t>(mineral - 1)]);
  return ExecH2OCorrection(parent, hc, ctx.MineralOptions, nullptr);
}

bool RunBufferDialog(QWidget* parent, TContext& ctx) {
  TBufferDialogRules rules(ctx.Registry(), ctx.Parameters.fugacity);
  if (!ExecBufferDialog(parent, rules)) return false;
  ctx.Parameters.fugacity = rules.Ok();
  return true;
}

bool RunPressurePathDialog(QWidget* parent, TContext& ctx) {
  TPressureSettings& stored = ctx.StartAssemblage.Parameters.pressure;
  TPressureDialogRules rules(stored);
  QDialog d(parent);
  d.setObjectName("PressurePathDialog");
  d.setWindowTitle("Pressure");
  auto* layout = new QGridLayout(&d);
  auto* group = new QButtonGroup(&d);
  QLineEdit* constant = new QLineEdit(Q(EditText(stored.value)));
  QLineEdit* gradient = new QLineEdit(Q(EditText(stored.dPdT)));
  constant->setObjectName("ConstantPressure");
  gradient->setObjectName("Gradient");
  auto* grid = new QTableWidget(5, 3);
  QStringList header;
  for (const char* h : TPressureDialogRules::GridHeader) header << h;
  grid->setHorizontalHeaderLabels(header);
  grid->verticalHeader()->hide();
  for (int r = 1; r <= 5; ++r) {
    grid->setItem(r - 1, 0, ReadOnlyItem(QString::number(r)));
    for (int c = 1; c <= 2; ++c) SetCell(grid, r - 1, c, Q(rules.GridCell(r, c)), true);
  }
  FitGridHeight(grid, 5);
  for (int i = 0; i < 3; ++i) {
    auto* b = new QRadioButton(TPressureDialogRules::ModeCaptions[i]);
    b->setObjectName(QString("PressureMode%1").arg(i));
    group->addButton(b, i);
    layout->addWidget(b, i, 0);
  }
  layout->addWidget(constant, 0, 1);
  layout->addWidget(gradient, 1, 1);
  layout->addWidget(grid, 3, 0, 1, 2);
  group->button(static_cast<int>(rules.Mode()))->setChecked(true);
  auto* box = OkCancel(d);
  QObject::connect(box, &QDialogButtonBox::accepted, &d, &QDialog::accept);
  layout->addWidget(box, 4, 0, 1, 2);
  if (d.exec() != QDialog::Accepted) return false;
  using TMode = TPressureDialogRules::TMode;
  const auto mode = static_cast<TMode>(group->checkedId());
  rules.SetMode(mode);
  // The edits of the chosen path only: the first row of the step grid is the starting pressure
  // too, and an untouched grid must not undo a pressure typed above it.
  if (mode == TMode::Steps) {
    for (int r = 1; r <= 5; ++r)
      for (int c = 1; c <= 2; ++c) rules.EditGridCell(r, c, S(grid->item(r - 1, c)->text()));
    rules.LeaveGrid();
  } else {
    rules.EditConstantPressure(S(constant->text()));
    if (mode == TMode::Gradient) rules.EditGradient(S(gradient->text()));
  }
  stored = rules.Ok();
  return true;
}

bool RunReplenishmentDialog(QWidget* parent, TContext& ctx) {
  using TTrigger = TReplenishmentDialogRules::TTrigger;
  TReplenishmentPrameters& stored = ctx.Parameters.replenishment;
  TReplenishmentDialogRules rules(stored);
  QDialog d(parent);
  d.setObjectName("ReplenishmentDialog");
  d.setWindowTitle("Replenishment");
  auto* layout = new QGridLayout(&d);
  auto* on = new QCheckBox("Model eruption and recharge of the magma");
  on->setChecked(stored.Do_Recharge);
  layout->addWidget(on, 0, 0, 1, 2);
  auto* recharge = new QLineEdit(Q(EditText(stored.Recharge_fraction)));
  auto* eruption = new QLineEdit(Q(EditText(stored.Eruption_fraction)));
  layout->addWidget(new QLabel("Recharge, wt% of the melt amount:"), 1, 0);
  layout->addWidget(recharge, 1, 1);
  layout->addWidget(new QLabel("Eruption, wt% of the melt amount:"), 2, 0);
  layout->addWidget(eruption, 2, 1);
  auto* group = new QButtonGroup(&d);
  const double values[3] = {stored.Recharge_trigger_percent, stored.Recharge_trigger_melt_percent,
                            stored.Recharge_trigger_MgO};
  QLineEdit* triggers[3];
  for (int i = 0; i < 3; ++i) {
    auto* b = new QRadioButton(TReplenishmentDialogRules::TriggerCaptions[i]);
    group->addButton(b, i);
    triggers[i] = new QLineEdit(Q(EditText(values[i])));
    layout->addWidget(b, 3 + i, 0);
    layout->addWidget(triggers[i], 3 + i, 1);
  }
  if (rules.Trigger() != TTrigger::None) group->button(static_cast<int>(rules.Trigger()))->setChecked(true);
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  QObject::connect(box, &QDialogButtonBox::rejected, &d, &QDialog::reject);
  QObject::connect(box, &QDialogButtonBox::accepted, &d, [&] {
    rules.SetReplenishment(on->isChecked());
    rules.ChooseTrigger(static_cast<TTrigger>(group->checkedId()));
    rules.EditRechargeAmount(S(recharge->text()));
    rules.EditEruptionAmount(S(eruption->text()));
    rules.EditCrystalTrigger(S(triggers[0]->text()));
    rules.EditMeltTrigger(S(triggers[1]->text()));
    rules.EditMgOTrigger(S(triggers[2]->text()));
    std::string message;
    TReplenishmentPrameters result;
    if (!rules.Ok(result, message)) {
      QMessageBox::information(&d, "Magmarin", Q(message));
      return;
    }
    stored = result;
    d.accept();
  });
  layout->addWidget(box, 6, 0, 1, 2);
  return d.exec() == QDialog::Accepted;
}

bool RunTraceElementsDialog(QWidget* parent, TContext& ctx) {
  TTraceElementsDialog rules(ctx);
  QDialog d(parent);
  d.setObjectName("TraceElementsDialog");
  d.setWindowTitle("Volatile and Trace Elements");
  auto* layout = new QVBoxLayout(&d);
  auto* grid = new QTableWidget(TTraceElementsDialog::Rows, 2);
  grid->setHorizontalHeaderLabels({"Element", "Value"});
  grid->verticalHeader()->hide();
  auto fill = [&] {
    for (int r = 1; r <= TTraceElementsDialog::Rows; ++r) {
      grid->setItem(r - 1, 0, ReadOnlyItem(Q(TTraceElementsDialog::RowLabel(r))));
      SetCell(grid, r - 1, 1, Q(rules.Value(r)), true);
    }
  };
  fill();
  layout->addWidget(grid);
  auto* zero = new QPushButton("Set all to 0");
  layout->addWidget(zero);
  QObject::connect(zero, &QPushButton::clicked, &d, [&] { rules.SetAllToZero(), fill(); });
  auto* box = OkCancel(d);
  QObject::connect(box, &QDialogButtonBox::accepted, &d, [&] {
    for (int r = 1; r <= TTraceElementsDialog::Rows; ++r) rules.SetValue(r, S(grid->item(r - 1, 1)->text()));
    std::string error;
    if (!rules.Accept(ctx, error)) {
      QMessageBox::information(&d, "Magmarin", Q(error));
      return;
    }
    d.accept();
  });
  layout->addWidget(box);
  d.resize(320, 560);
  return d.exec() == QDialog::Accepted;
}

bool RunSetDValuesDialog(QWidget* parent, TContext& ctx, const TFileAnswer& answer) {
  TSetKdDialog rules(ctx);
  QDialog d(parent);
  d.setObjectName("SetDValuesDialog");
  d.setWindowTitle("Set D values");
  auto* layout = new QVBoxLayout(&d);
  layout->addWidget(
      new QLabel("A number is a D value; any other text names the method of that cell "
                 "(\"Model\" or a trace model's short name)."));
  auto* grid = new QTableWidget(TSetKdDialog::Rows, NMinerals);
  QStringList columns, rows;
  for (int m = 1; m <= NMinerals; ++m) columns << PhaseShortNames[static_cast<size_t>(m)];
  for (int r = 1; r <= TSetKdDialog::Rows; ++r) rows << Q(Trim(TSetKdDialog::RowLabel(r)));
  grid->setHorizontalHeaderLabels(columns);
  grid->setVerticalHeaderLabels(rows);
  auto fill = [&] {
    for (int m = 1; m <= NMinerals; ++m)
      for (int r = 1; r <= TSetKdDialog::Rows; ++r) SetCell(grid, r - 1, m - 1, Q(rules.Cell(m, r)), true);
  };
  auto read = [&] {
    for (int m = 1; m <= NMinerals; ++m)
      for (int r = 1; r <= TSetKdDialog::Rows; ++r) rules.SetCell(m, r, S(grid->item(r - 1, m - 1)->text()));
  };
  fill();
  layout->addWidget(grid);
  auto* buttons = new QHBoxLayout;
  auto* zero = new QPushButton("Set all Ds to 0");
  auto* save = new QPushButton("Save this set of Ds...");
  save->setObjectName("SaveDSet");
  auto* load = new QPushButton("Load...");
  load->setObjectName("LoadDSet");
  buttons->addWidget(zero);
  buttons->addWidget(save);
  buttons->addWidget(load);
  layout->addLayout(buttons);
  QObject::connect(zero, &QPushButton::clicked, &d, [&] { rules.SetAllDsToZero(), fill(); });
  QObject::connect(save, &QPushButton::clicked, &d, [&] {
    read();
    const QString name = AskFile(
        &d, answer, {true, "Save D values", ctx.Options.Saving_Dir, TSetKdDialog::FileFilter, "MgmDSet"});
    if (!name.isEmpty()) rules.Save(ctx, S(name));
  });
  QObject::connect(load, &QPushButton::clicked, &d, [&] {
    const QString name =
        AskFile(&d, answer, {false, "Load D values", ctx.Options.Initial_Dir, TSetKdDialog::FileFilter, {}});
    if (!name.isEmpty() && rules.Load(ctx, S(name))) fill();
  });
  auto* box = OkCancel(d);
  QObject::connect(box, &QDialogButtonBox::accepted, &d, [&] {
    read();
    rules.Accept(ctx);
    d.accept();
  });
  layout->addWidget(box);
  d.resize(1000, 600);
  if (d.exec() == QDialog::Accepted) return true;
  rules.Cancel(ctx);
  return false;
}

QString AskFile(QWidget* parent, const TFileAnswer& answer, const TFileQuestion& question) {
  if (answer) {
    const std::string name = answer(question);
    return Q(question.Save ? WithDefaultSuffix(name, question.Suffix) : name);
  }
  QFileDialog dialog(parent, Q(question.Caption), Q(question.Start), Q(question.Filter));
  dialog.setObjectName(question.Save ? "SaveFileDialog" : "OpenFileDialog");
  dialog.setAcceptMode(question.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(question.Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setViewMode(QFileDialog::Detail);
  if (!question.Suffix.empty()) dialog.setDefaultSuffix(Q(question.Suffix));
  // A save name typed without a suffix takes the one of the file kind chosen (".svg" for an SVG).
  if (question.Save)
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, &question](const QString& f) {
      const std::string suffix =
          FilterSuffix(question.Filter, static_cast<int>(dialog.nameFilters().indexOf(f)));
      dialog.setDefaultSuffix(Q(suffix.empty() ? question.Suffix : suffix));
    });
  // The toolkit's dialog opens small, with the names cut to a few letters: it takes most of the
  // screen, and the name column whatever the size, date and kind columns leave.
  const QScreen* screen = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen();
  const QRect room = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  dialog.resize(std::min(1000, room.width() * 9 / 10), std::min(640, room.height() * 85 / 100));
  if (auto* tree = dialog.findChild<QTreeView*>("treeView")) {
    QHeaderView* head = tree->header();
    head->setStretchLastSection(false);
    head->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int c = 1; c < head->count(); ++c) head->setSectionResizeMode(c, QHeaderView::ResizeToContents);
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front();
}

TMessageDialog::TMessageDialog(QWidget* parent, TMessageKind kind, const QString& text,
                               const QString& details)
    : QDialog(parent) {
  setObjectName("MessageBox");
  setWindowTitle("Magmarin");
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  const QStyle::StandardPixmap icon = kind == TMessageKind::Error     ? QStyle::SP_MessageBoxCritical
                                      : kind == TMessageKind::Warning ? QStyle::SP_MessageBoxWarning
                                                                      : QStyle::SP_MessageBoxInformation;
  auto* iconLabel = new QLabel;
  const int side = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
  iconLabel->setPixmap(style()->standardIcon(icon, nullptr, this).pixmap(side, side));
  iconLabel->setAlignment(Qt::AlignTop);
  top->addWidget(iconLabel);
  text_ = new QLabel(text);
  text_->setObjectName("MessageText");
  text_->setTextFormat(Qt::PlainText);
  text_->setWordWrap(true);
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  text_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  auto* area = new QScrollArea;
  area->setObjectName("MessageArea");
  area->setWidget(text_);
  area->setWidgetResizable(true);
  area->setFrameShape(QFrame::NoFrame);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  top->addWidget(area, 1);
  layout->addLayout(top, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
  if (!details.isEmpty()) {
    details_ = new QPlainTextEdit(details);
    details_->setObjectName("MessageDetails");
    details_->setReadOnly(true);
    details_->setVisible(false);
    details_->setMaximumHeight(140);
    layout->addWidget(details_);
    QPushButton* more = buttons->addButton("Details", QDialogButtonBox::ActionRole);
    more->setObjectName("MessageDetailsButton");
    more->setCheckable(true);
    connect(more, &QPushButton::toggled, details_, &QWidget::setVisible);
  }
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);
  // As wide as a readable line, as tall as the text up to two thirds of the screen: beyond that
  // the text scrolls and OK stays where it can be pressed.
  const int width = 520;
  const int textHeight = text_->heightForWidth(width);
  int height = textHeight + buttons->sizeHint().height() + 40;
  if (const QScreen* screen = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen())
    height = std::min(height, screen->availableGeometry().height() * 2 / 3);
  area->setMinimumHeight(std::min(textHeight, 120));
  resize(width + side + 40, std::max(height, 120));
}

QString TMessageDialog::text() const {
  return text_->text();
}

QString TMessageDialog::details() const {
  return details_ != nullptr ? details_->toPlainText() : QString();
}

void RunAboutDialog(QWidget* parent) {
  QMessageBox::about(parent, "About Magmarin",
                     QString(ApplicationTitle) + "; " + ProgramDate +
                         "\n\nModels the crystallisation of silicate magmas.\n"
                         "Comments and suggestions are welcome, and so are questions when you need help.");
}

TRunCheckAnswer RunCheckDialog(QWidget* parent, const std::vector<TRunProblem>& problems) {
  QDialog d(parent);
  d.setObjectName("RunCheckDialog");
  d.setWindowTitle("Before the calculation starts");
  auto* layout = new QVBoxLayout(&d);
  bool blocking = false, goOn = true;
  std::vector<int> rows;
  QStringList items, without;
  for (const TRunProblem& p : problems) {
    items << "<li>" + Q(p.Text).toHtmlEscaped() + "</li>";
    if (p.Kind == TRunProblem::TKind::Blocking) blocking = true;
    for (int m : p.Minerals) {
      if (std::find(rows.begin(), rows.end(), m) == rows.end()) rows.push_back(m);
      if (p.Kind == TRunProblem::TKind::MissingModels) without << PhaseNames[static_cast<size_t>(m)];
    }
  }
  goOn = !blocking;
  auto* text = new QLabel("<p>The calculation cannot start as it is set:</p><ul>" + items.join("") + "</ul>" +
                          (blocking ? QString("<p>Set what is missing, then start again.</p>")
                           : without.isEmpty()
                               ? QString()
                               : "<p>Choose the missing model, or go on without " +
                                     without.join(", ").toHtmlEscaped() +
                                     ": the volatiles that need it are left out of this run (the report "
                                     "says so).</p>"));
  text->setObjectName("RunCheckText");
  text->setWordWrap(true);
  text->setTextFormat(Qt::RichText);
  text->setMinimumWidth(480);
  layout->addWidget(text);
  auto* buttons = new QDialogButtonBox;
  TRunCheckAnswer answer;
  for (int m : rows) {
    auto* b = buttons->addButton(QString("Choose the %1 model...").arg(PhaseNames[static_cast<size_t>(m)]),
                                 QDialogButtonBox::ActionRole);
    b->setObjectName(QString("SetModel%1").arg(m));
    QObject::connect(b, &QPushButton::clicked, &d, [&d, &answer, m] {
      answer = {TRunCheckAnswer::TAction::SetModel, m};
      d.accept();
    });
  }
  if (goOn) {
    auto* b = buttons->addButton(without.isEmpty() ? QString("Go on") : "Go on without " + without.join(", "),
                                 QDialogButtonBox::AcceptRole);
    b->setObjectName("GoOn");
    QObject::connect(b, &QPushButton::clicked, &d, [&d, &answer] {
      answer = {TRunCheckAnswer::TAction::GoOn, 0};
      d.accept();
    });
  }
  QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
  cancel->setObjectName("CancelRun");
  QObject::connect(cancel, &QPushButton::clicked, &d, &QDialog::reject);
  layout->addWidget(buttons);
  d.exec();
  return answer;
}

QString ManualFile() {
  const QString app = QCoreApplication::applicationDirPath();
  QStringList candidates{app + "/README.md", app + "/../share/doc/magmarin/README.md", app + "/../README.md",
                         app + "/../../README.md"};
#ifdef MAGMARIN_SOURCE_DIR
  candidates << QStringLiteral(MAGMARIN_SOURCE_DIR "/README.md");
#endif
  for (const QString& c : candidates)
    if (QFileInfo(c).isFile()) {
      // The window's own page first; it leads to the README and the other documents.
      const QString window = QFileInfo(c).absolutePath() + "/docs/window.md";
      return QFileInfo(QFileInfo(window).isFile() ? window : c).canonicalFilePath();
    }
  return {};
}

void RunManualDialog(QWidget* parent) {
  const QString file = ManualFile();
  if (file.isEmpty()) {
    QMessageBox::information(parent, "Magmarin",
                             "The manual (README.md and docs/) was not found next to the program or in "
                             "share/doc/magmarin.");
    return;
  }
  QDialog d(parent);
  d.setObjectName("ManualDialog");
  d.setWindowTitle("Magmarin Manual");
  auto* layout = new QVBoxLayout(&d);
  auto* browser = new QTextBrowser;
  browser->setObjectName("ManualBrowser");
  browser->setOpenExternalLinks(true);
  browser->setSearchPaths({QFileInfo(file).absolutePath()});
  browser->setSource(QUrl::fromLocalFile(file), QTextDocument::MarkdownResource);
  layout->addWidget(browser, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
  auto* back = buttons->addButton("Back", QDialogButtonBox::ActionRole);
  auto* outside = buttons->addButton("Open in another program", QDialogButtonBox::ActionRole);
  QObject::connect(back, &QPushButton::clicked, browser, &QTextBrowser::backward);
  QObject::connect(browser, &QTextBrowser::backwardAvailable, back, &QPushButton::setEnabled);
  back->setEnabled(false);
  QObject::connect(outside, &QPushButton::clicked, &d,
                   [browser] { QDesktopServices::openUrl(browser->source()); });
  QObject::connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
  layout->addWidget(buttons);
  d.resize(900, 700);
  d.exec();
}

}  // namespace magmarin::ui

// ---- The settings dialogs of the calculation pages ----

namespace magmarin::ui {

namespace {

// A check list that behaves as a single choice, bound to its rules.
QListWidget* CheckList(QDialog& d, TModelCheckList& rules, const QString& name, int maxHeight) {
  auto* list = new QListWidget;
  list->setObjectName(name);
  for (size_t i = 0; i < rules.Items().size(); ++i) {
    auto* item = new QListWidgetItem(Q(rules.Items()[i]), list);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    item->setCheckState(rules.IsChecked(static_cast<int>(i)) ? Qt::Checked : Qt::Unchecked);
  }
  if (maxHeight > 0)
    list->setFixedHeight(
        std::min(maxHeight, Tfrm_oxidation_state::ItemHeight * list->count() + 2 * list->frameWidth() + 4));
  auto syncing = std::make_shared<bool>(false);
  QObject::connect(list, &QListWidget::itemChanged, &d, [list, &rules, syncing](QListWidgetItem* item) {
    if (*syncing) return;
    rules.SetChecked(list->row(item), item->checkState() == Qt::Checked);
    *syncing = true;
    for (int i = 0; i < list->count(); ++i)
      list->item(i)->setCheckState(rules.IsChecked(i) ? Qt::Checked : Qt::Unchecked);
    *syncing = false;
  });
  return list;
}

// A radio group over the items of a melt-property dialog; true when OK was pressed.
template <typename TDialog>
bool ExecRadioDialog(QWidget* parent, TDialog& rules, const QString& name) {
  QDialog d(parent);
  d.setObjectName(name);
  d.setWindowTitle(rules.Caption);
  auto* layout = new QVBoxLayout(&d);
  auto* box = new QGroupBox(Plain(rules.GroupCaption));
  auto* boxLayout = new QVBoxLayout(box);
  auto* group = new QButtonGroup(&d);
  for (size_t i = 0; i < rules.Items.size(); ++i) {
    auto* b = new QRadioButton(QString::fromUtf8(rules.Items[i]));  // "&&" is a button's ampersand
    b->setObjectName(QString("%1Item%2").arg(name).arg(i));
    group->addButton(b, static_cast<int>(i));
    boxLayout->addWidget(b);
  }
  if (QAbstractButton* b = group->button(rules.ItemIndex)) b->setChecked(true);
  layout->addWidget(box);
  auto* buttons = OkCancel(d);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &d, [&] {
    rules.ItemIndex = group->checkedId();
    d.accept();
  });
  layout->addWidget(buttons);
  d.setMinimumWidth(300);
  return d.exec() == QDialog::Accepted;
}

}  // namespace

bool RunStopConditionsDialog(QWidget* parent, TContext& ctx) {
  using TStop = TStopConditionsDialog::TStop;
  TStopConditionsDialog rules(ctx.Parameters.stop_conditions);
  QDialog d(parent);
  d.setObjectName("StopConditionsDialog");
  d.setWindowTitle(TStopConditionsDialog::Caption);
  auto* layout = new QVBoxLayout(&d);
  auto* box = new QGroupBox(TStopConditionsDialog::GroupCaption);
  auto* boxLayout = new QVBoxLayout(box);
  auto* group = new QButtonGroup(&d);
  for (int i = 0; i < TStopConditionsDialog::NButtons; ++i) {
    auto* b =
        new QRadioButton(QString::fromUtf8(TStopConditionsDialog::ButtonCaptions[static_cast<size_t>(i)]));
    b->setObjectName(QString("Stop%1").arg(i));
    group->addButton(b, i);
    boxLayout->addWidget(b);
  }
  if (QAbstractButton* b = group->button(static_cast<int>(rules.Checked()))) b->setChecked(true);
  layout->addWidget(box);
  auto* form = new QFormLayout;
  auto* value = new QLineEdit(Q(rules.ValueText));
  value->setObjectName("StopValue");
  form->addRow(TStopConditionsDialog::ValueLabel, value);
  layout->addLayout(form);
  auto* buttons = OkCancel(d);
  QObject::connect(value, &QLineEdit::returnPressed, &d,
                   [buttons] { buttons->button(QDialogButtonBox::Ok)->setFocus(); });
  QObject::connect(buttons, &QDialogButtonBox::accepted, &d, [&] {
    rules.Check(static_cast<TStop>(group->checkedId()));
    rules.ValueText = S(value->text());
    d.accept();
  });
  layout->addWidget(buttons);
  if (d.exec() != QDialog::Accepted) return false;
  ctx.Parameters.stop_conditions = rules.Ok();
  return true;
}

bool RunOutputConditionsDialog(QWidget* parent, TContext& ctx) {
  using TOutput = TIntermediateOutputDialog::TOutput;
  TIntermediateOutputDialog rules(ctx.Parameters.output_conditions);
  QDialog d(parent);
  d.setObjectName("OutputConditionsDialog");
  d.setWindowTitle(TIntermediateOutputDialog::Caption);
  auto* layout = new QGridLayout(&d);
  std::array<QCheckBox*, TIntermediateOutputDialog::NBoxes> boxes{};
  std::array<QLineEdit*, TIntermediateOutputDialog::NBoxes> edits{};
  for (int i = 0; i < TIntermediateOutputDialog::NBoxes; ++i) {
    const auto box = static_cast<TOutput>(i);
    boxes[static_cast<size_t>(i)] =
        new QCheckBox(TIntermediateOutputDialog::BoxCaptions[static_cast<size_t>(i)]);
    boxes[static_cast<size_t>(i)]->setObjectName(QString("Output%1").arg(i));
    auto* edit = new QLineEdit(Q(rules.IntervalText(box)));
    edit->setObjectName(QString("Interval%1").arg(i));
    edit->setMaximumWidth(90);
    edits[static_cast<size_t>(i)] = edit;
    layout->addWidget(boxes[static_cast<size_t>(i)], i, 0);
    layout->addWidget(edit, i, 1);
    layout->addWidget(new QLabel(box == TOutput::Temp   ? QString::fromUtf8("\xC2\xB0"
                                                                              "C")
                                 : box == TOutput::Frac ? QString("%")
                                                        : QString("at %")),
                      i, 2);
  }
  auto refresh = [&] {
    for (int i = 0; i < TIntermediateOutputDialog::NBoxes; ++i) {
      const auto box = static_cast<TOutput>(i);
      boxes[static_cast<size_t>(i)]->setChecked(rules.Checked(box));
      edits[static_cast<size_t>(i)]->setEnabled(rules.Checked(box));
    }
  };
  refresh();
  auto* buttons = OkCancel(d);
  for (int i = 0; i < TIntermediateOutputDialog::NBoxes; ++i) {
    const auto box = static_cast<TOutput>(i);
    QLineEdit* edit = edits[static_cast<size_t>(i)];
    QObject::connect(boxes[static_cast<size_t>(i)], &QCheckBox::clicked, &d, [&, box](bool on) {
      rules.Click(box, on);
      refresh();
    });
    QObject::connect(edit, &QLineEdit::editingFinished, &d, [&rules, edit, box] {
      rules.LeaveEdit(box, S(edit->text()));
      edit->setText(Q(rules.IntervalText(box)));
    });
    QObject::connect(edit, &QLineEdit::returnPressed, &d,
                     [buttons] { buttons->button(QDialogButtonBox::Ok)->setFocus(); });
  }
  QObject::connect(buttons, &QDialogButtonBox::accepted, &d, [&] {
    for (int i = 0; i < TIntermediateOutputDialog::NBoxes; ++i)
      rules.LeaveEdit(static_cast<TOutput>(i), S(edits[static_cast<size_t>(i)]->text()));
    d.accept();
  });
  layout->addWidget(buttons, TIntermediateOutputDialog::NBoxes, 0, 1, 3);
  if (d.exec() != QDialog::Accepted) return false;
  ctx.Parameters.output_conditions = rules.Ok();
  return true;
}

namespace {

bool ExecOxidationModels(QWidget* parent, Tfrm_oxidation_state& rules) {
  QDialog d(parent);
  d.setObjectName("OxidationModelsDialog");
  d.setWindowTitle(Tfrm_oxidation_state::Caption);
  auto* layout = new QVBoxLayout(&d);
  layout->addWidget(new QLabel(Tfrm_oxidation_state::FeListCaption));
  layout->addWidget(CheckList(d, rules.Fe, "FeModels", Tfrm_oxidation_state::FeListMaxHeight));
  layout->addWidget(new QLabel(Tfrm_oxidation_state::SListCaption));
  layout->addWidget(CheckList(d, rules.S, "SModels", Tfrm_oxidation_state::SListMaxHeight));
  auto* buttons = OkCancel(d);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
  layout->addWidget(buttons);
  d.setMinimumWidth(320);
  return d.exec() == QDialog::Accepted;
}

}  // namespace

bool RunOxidationModelsDialog(QWidget* parent, TContext& ctx) {
  Tfrm_oxidation_state rules(ctx.Registry(), ctx.Parameters.fugacity);
  if (!ExecOxidationModels(parent, rules)) return false;
  ctx.Parameters.fugacity = rules.Ok();
  return true;
}

bool RunFugacityDialog(QWidget* parent, TContext& ctx) {
  using TMode = Tfrm_fugacity::TMode;
  Tfrm_fugacity rules(ctx);
  QDialog d(parent);
  d.setObjectName("FugacityDialog");
  d.setWindowTitle(Tfrm_fugacity::Caption);
  auto* layout = new QGridLayout(&d);
  auto* group = new QButtonGroup(&d);
  for (int i = 0; i < 4; ++i) {
    auto* b = new QRadioButton(Tfrm_fugacity::ModeCaptions[static_cast<size_t>(i)]);
    b->setObjectName(QString("FugacityMode%1").arg(i));
    group->addButton(b, i);
  }
  auto* bufferLink = new TLinkLabel;
  bufferLink->setObjectName("FugacityBuffer");
  auto* ratio = new QLineEdit(Q(rules.RatioText));
  ratio->setObjectName("FugacityRatio");
  auto* a = new QLineEdit(Q(rules.AText));
  a->setObjectName("FugacityA");
  auto* b = new QLineEdit(Q(rules.BText));
  b->setObjectName("FugacityB");
  auto* modelsLink = new TLinkLabel;
  modelsLink->setObjectName("FugacityModels");
  modelsLink->setText(Tfrm_fugacity::ModelsLink);
  auto* feModel = new QLabel;
  auto* sModel = new QLabel;
  layout->addWidget(group->button(0), 0, 0);
  layout->addWidget(bufferLink, 0, 1, 1, 2);
  layout->addWidget(group->button(1), 1, 0);
  layout->addWidget(ratio, 1, 1);
  layout->addWidget(group->button(2), 2, 0);
  layout->addWidget(group->button(3), 3, 0);
  auto* ab = new QFormLayout;
  ab->addRow("A:", a);
  ab->addRow("B:", b);
  layout->addLayout(ab, 3, 1);
  layout->addWidget(new QLabel(Tfrm_fugacity::FormulaLabel), 4, 0, 1, 3);
  layout->addWidget(modelsLink, 5, 0, 1, 3);
  layout->addWidget(feModel, 6, 0, 1, 3);
  layout->addWidget(sModel, 7, 0, 1, 3);
  auto refresh = [&] {
    bufferLink->setText(Q(rules.BufferLinkText()));
    feModel->setText(Plain(rules.FeModelText()));
    sModel->setText(Plain(rules.SModelText()));
    group->button(static_cast<int>(TMode::Olivine))->setEnabled(rules.ModeEnabled(TMode::Olivine));
    if (QAbstractButton* checked = group->button(static_cast<int>(rules.Mode))) checked->setChecked(true);
    ratio->setEnabled(rules.RatioEnabled());
    a->setEnabled(rules.OlivineEditsEnabled());
    b->setEnabled(rules.OlivineEditsEnabled());
  };
  refresh();
  QObject::connect(group, &QButtonGroup::idClicked, &d, [&](int id) {
    rules.Mode = static_cast<TMode>(id);
    refresh();
  });
  QObject::connect(ratio, &QLineEdit::editingFinished, &d,
                   [&] { rules.LeaveRatio(S(ratio->text())), ratio->setText(Q(rules.RatioText)); });
  QObject::connect(a, &QLineEdit::editingFinished, &d,
                   [&] { rules.LeaveA(S(a->text())), a->setText(Q(rules.AText)); });
  QObject::connect(b, &QLineEdit::editingFinished, &d,
                   [&] { rules.LeaveB(S(b->text())), b->setText(Q(rules.BText)); });
  QObject::connect(bufferLink, &TLinkLabel::clicked, &d, [&] {
    TBufferDialogRules buffer = rules.BufferDialog();
    if (ExecBufferDialog(&d, buffer)) rules.BufferDialogOk(buffer.Ok());
    refresh();
  });
  QObject::connect(modelsLink, &TLinkLabel::clicked, &d, [&] {
    Tfrm_oxidation_state models = rules.ModelsDialog();
    if (ExecOxidationModels(&d, models)) rules.ModelsDialogOk(models.Ok());
    refresh();
  });
  auto* buttons = OkCancel(d);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &d, [&] {
    if (ratio->isEnabled()) rules.LeaveRatio(S(ratio->text()));
    if (a->isEnabled()) rules.LeaveA(S(a->text()));
    if (b->isEnabled()) rules.LeaveB(S(b->text()));
    d.accept();
  });
  layout->addWidget(buttons, 8, 0, 1, 3);
  if (d.exec() != QDialog::Accepted) return false;
  ctx.Parameters.fugacity = rules.Ok();
  return true;
}

bool RunSaturationModelsDialog(QWidget* parent, TContext& ctx) {
  TSaturationModelsDialog rules(ctx);
  QDialog d(parent);
  d.setObjectName("SaturationModelsDialog");
  d.setWindowTitle(TSaturationModelsDialog::Caption);
  auto* layout = new QVBoxLayout(&d);
  layout->addWidget(new QLabel(TSaturationModelsDialog::SulfideListCaption));
  layout->addWidget(CheckList(d, rules.Sulfide, "SulfideModels", 0));
  layout->addWidget(new QLabel(TSaturationModelsDialog::SulfateListCaption));
  layout->addWidget(CheckList(d, rules.Sulfate, "SulfateModels", 60));
  layout->addWidget(new QLabel(TSaturationModelsDialog::FluidListCaption));
  layout->addWidget(CheckList(d, rules.Fluid, "FluidModels", 90));
  auto* buttons = OkCancel(d);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
  layout->addWidget(buttons);
  d.resize(340, 480);
  if (d.exec() != QDialog::Accepted) return false;
  rules.Ok(ctx);
  return true;
}

bool RunDensityDialog(QWidget* parent, TContext& ctx) {
  Tfrm_density rules = DensityDialog(ctx.Parameters.ModForDens);
  if (!ExecRadioDialog(parent, rules, "DensityDialog")) return false;
  ctx.Parameters.ModForDens = rules.Ok(ctx.Parameters.ModForDens);
  return true;
}

bool RunViscosityDialog(QWidget* parent, TContext& ctx) {
  Tfrm_viscosity rules = ViscosityDialog(ctx.Parameters.ModForVisc);
  if (!ExecRadioDialog(parent, rules, "ViscosityDialog")) return false;
  ctx.Parameters.ModForVisc = rules.Ok(ctx.Parameters.ModForVisc);
  return true;
}

bool RunDiffusionDialog(QWidget* parent, TContext& ctx) {
  Tfrm_FeMg_Ol_diffusion rules = DiffusionDialog(ctx.Parameters.ModFor_Olivine_FeMg_D);
  if (!ExecRadioDialog(parent, rules, "DiffusionDialog")) return false;
  ctx.Parameters.ModFor_Olivine_FeMg_D = rules.Ok(ctx.Parameters.ModFor_Olivine_FeMg_D);
  return true;
}

bool RunExclusionDialog(QWidget* parent, TContext& ctx, int mineral) {
  using TLimit = TExclude_Mineral::TLimit;
  TMineralOptions& stored = ctx.MineralOptions[static_cast<size_t>(mineral - 1)];
  TExclude_Mineral rules(mineral, stored);
  QDialog d(parent);
  d.setObjectName("ExclusionDialog");
  d.setWindowTitle(Q(rules.Caption()));
  auto* layout = new QGridLayout(&d);
  std::array<QCheckBox*, TExclude_Mineral::NRows> boxes{};
  std::array<QLineEdit*, TExclude_Mineral::NRows> edits{};
  for (int i = 0; i < TExclude_Mineral::NRows; ++i) {
    const auto row = static_cast<TLimit>(i);
    auto* box = new QCheckBox(Q(rules.BoxCaption(row)));
    box->setObjectName(QString("Limit%1").arg(i));
    box->setChecked(rules.Checked(row));
    auto* edit = new QLineEdit(Q(rules.ValueText(row)));
    edit->setObjectName(QString("LimitValue%1").arg(i));
    edit->setEnabled(rules.EditEnabled(row));
    auto* unit = new QLabel(QString::fromUtf8(TExclude_Mineral::Unit(row)));
    for (QWidget* w : {static_cast<QWidget*>(box), static_cast<QWidget*>(edit), static_cast<QWidget*>(unit)})
      w->setVisible(rules.RowVisible(row));
    layout->addWidget(box, i, 0);
    layout->addWidget(edit, i, 1);
    layout->addWidget(unit, i, 2);
    boxes[static_cast<size_t>(i)] = box;
    edits[static_cast<size_t>(i)] = edit;
    QObject::connect(box, &QCheckBox::clicked, &d, [&rules, edit, row](bool on) {
      rules.Click(row, on);
      edit->setEnabled(rules.EditEnabled(row));
    });
    QObject::connect(edit, &QLineEdit::editingFinished, &d, [&rules, edit, row] {
      rules.LeaveEdit(row, S(edit->text()));
      edit->setText(Q(rules.ValueText(row)));
    });
  }
  auto* buttons = OkCancel(d);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &d, [&] {
    for (int i = 0; i < TExclude_Mineral::NRows; ++i)
      if (edits[static_cast<size_t>(i)]->isEnabled())
        rules.LeaveEdit(static_cast<TLimit>(i), S(edits[static_cast<size_t>(i)]->text()));
    d.accept();
  });
  layout->addWidget(buttons, TExclude_Mineral::NRows, 0, 1, 3);
  if (d.exec() != QDialog::Accepted) return false;
  stored = rules.Ok();
  return true;
}

bool RunAnalysesDialog(QWidget* parent, TContext& ctx, int mode) {
  const Tfrm_analyses rules(ctx, mode);
  QDialog d(parent);
  d.setObjectName("AnalysesDialog");
  d.setWindowTitle(Tfrm_analyses::Caption);
  auto* layout = new QVBoxLayout(&d);
  const int columns = static_cast<int>(rules.Columns().size());
  auto* grid = new QTableWidget(rules.RowCount(), columns);
  grid->setObjectName("AnalysesGrid");
  QStringList header;
  for (const std::string& c : rules.Columns()) header << Q(c);
  grid->setHorizontalHeaderLabels(header);
  grid->verticalHeader()->hide();
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  for (int c = 0; c < columns; ++c) {
    for (int r = 0; r < rules.RowCount(); ++r) grid->setItem(r, c, ReadOnlyItem(Q(rules.Cell(r, c))));
  }
  // The widths of the table are the least a column gets: a wider font must not cut the values.
  grid->resizeColumnsToContents();
  for (int c = 0; c < columns; ++c)
    grid->setColumnWidth(c, std::max(rules.ColumnWidth(c), grid->columnWidth(c)));
  layout->addWidget(grid);
  auto* hint = new QLabel("Choose a sample and press OK (or double-click it): it becomes the starting melt.");
  layout->addWidget(hint);
  auto* buttons = OkCancel(d);
  buttons->setObjectName("AnalysesButtons");
  layout->addWidget(buttons);
  // The sample shown in the window is the one selected when the dialog opens.
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  int current = 0;
  for (int r = 0; r < rules.RowCount(); ++r)
    if (!rules.Columns().empty() && rules.Cell(r, 0) == ctx.StartAssemblage.Name) {
      current = r;
      break;
    }
  if (rules.RowCount() > 0) grid->selectRow(current);
  bool chosen = false;
  auto choose = [&](int row) {
    if (row < 0) return;
    chosen = rules.Choose(ctx, row + 1);
    if (chosen) d.accept();
  };
  QObject::connect(grid, &QTableWidget::cellDoubleClicked, &d, [&](int row, int) { choose(row); });
  QObject::connect(buttons, &QDialogButtonBox::accepted, &d, [&] { choose(grid->currentRow()); });
  buttons->button(QDialogButtonBox::Ok)->setEnabled(rules.RowCount() > 0);
  d.resize(rules.DialogWidth(), 420);
  d.exec();
  return chosen;
}

QString DeveloperAccessCode() {
  const QString code = QSettings("Magmarin", "Magmarin").value("DeveloperAccessCode").toString();
  return code.isEmpty() ? QDate::currentDate().toString(Qt::ISODate) : code;
}

bool RunOptionsDialog(QWidget* parent, TContext& ctx) {
  using TBox = TFrm_Options::TBox;
  TFrm_Options rules(ctx, S(DeveloperAccessCode()));
  QDialog d(parent);
  d.setObjectName("OptionsDialog");
  d.setWindowTitle(TFrm_Options::Caption);
  auto* top = new QHBoxLayout(&d);
  auto* general = new QVBoxLayout;
  top->addLayout(general);
  std::array<QCheckBox*, TFrm_Options::NBoxes> boxes{};
  auto addBox = [&](TBox box) {
    auto* b = new QCheckBox(TFrm_Options::BoxCaptions[static_cast<size_t>(box)]);
    b->setObjectName(QString("OptionBox%1").arg(static_cast<int>(box)));
    b->setChecked(rules.Checked(box));
    QObject::connect(b, &QCheckBox::clicked, &d, [&rules, box](bool on) { rules.Click(box, on); });
    boxes[static_cast<size_t>(box)] = b;
    general->addWidget(b);
  };
  addBox(TBox::SaveDataFileName);
  addBox(TBox::SaveDsFileName);
  // Captions that share the click of the developer-mode label.
  std::vector<TLinkLabel*> developerCaptions;
  auto caption = [&](const QString& text) {
    auto* l = new TLinkLabel;
    l->setText(text);
    l->setStyleSheet("color: palette(text); text-decoration: none;");
    l->setWordWrap(true);
    developerCaptions.push_back(l);
    return l;
  };
  auto* csv = new QLineEdit(Q(rules.CsvDelimiterText));
  csv->setObjectName("CsvDelimiter");
  csv->setMaximumWidth(30);
  auto* separator = new QLineEdit(Q(rules.DecimalSeparatorText));
  separator->setObjectName("DecimalSeparator");
  separator->setMaximumWidth(30);
  auto* buffers = new QComboBox;
  buffers->setObjectName("ReferenceBuffer");
  for (const std::string& name : rules.Buffers()) buffers->addItem(Q(name));
  buffers->setCurrentText(Q(rules.ReferenceBuffer));
  for (auto [label, widget] : {std::pair<const char*, QWidget*>{TFrm_Options::CsvDelimiterCaption, csv},
                               {TFrm_Options::DecimalSeparatorCaption, separator},
                               {TFrm_Options::ReferenceBufferCaption, buffers}}) {
    auto* row = new QHBoxLayout;
    row->addWidget(widget);
    row->addWidget(caption(label), 1);
    general->addLayout(row);
  }
  addBox(TBox::ApplyCorrections);
  addBox(TBox::UseComponents);
  addBox(TBox::OutputElements);
  addBox(TBox::OutputCumulate);
  auto* developerLabel = new TLinkLabel;
  developerLabel->setObjectName("DeveloperModeLabel");
  auto* accessCode = new QLineEdit;
  accessCode->setObjectName("DeveloperAccessCode");
  general->addWidget(developerLabel);
  general->addWidget(accessCode);
  general->addStretch();
  auto* buttons = OkCancel(d);
  general->addWidget(buttons);

  auto* developer = new QWidget;
  developer->setObjectName("DeveloperPart");
  auto* devLayout = new QFormLayout(developer);
  std::array<QLineEdit*, TFrm_Options::NDeveloperEdits> devEdits{};
  for (int i = 0; i < TFrm_Options::NDeveloperEdits; ++i) {
    auto* e = new QLineEdit(Q(rules.DeveloperTexts[static_cast<size_t>(i)]));
    e->setObjectName(QString("DeveloperEdit%1").arg(i));
    e->setFixedWidth(e->fontMetrics().horizontalAdvance("0.000000001") + 16);
    devEdits[static_cast<size_t>(i)] = e;
    devLayout->addRow(caption(TFrm_Options::DeveloperEdits[static_cast<size_t>(i)].Caption), e);
    QObject::connect(e, &QLineEdit::editingFinished, &d, [&rules, e, i] {
      rules.DeveloperTexts[static_cast<size_t>(i)] = S(e->text());
      rules.LeaveDeveloperEdit(i);
      e->setText(Q(rules.DeveloperTexts[static_cast<size_t>(i)]));
    });
  }
  top->addWidget(developer);

  auto refresh = [&] {
    developerLabel->setText(Q(rules.DeveloperLabel()));
    accessCode->setVisible(rules.AccessCodeVisible());
    accessCode->setText(Q(rules.AccessCodeText));
    developer->setVisible(rules.DeveloperMode());
    d.setFixedWidth(rules.Width());
  };
  refresh();
  auto click = [&] {
    rules.ClickDeveloperLabel();
    refresh();
  };
  QObject::connect(developerLabel, &TLinkLabel::clicked, &d, click);
  for (TLinkLabel* l : developerCaptions) QObject::connect(l, &TLinkLabel::clicked, &d, click);
  QObject::connect(accessCode, &QLineEdit::returnPressed, &d, [&] {
    rules.AccessCodeText = S(accessCode->text());
    rules.EnterAccessCode();
    refresh();
  });
  QObject::connect(csv, &QLineEdit::editingFinished, &d, [&] {
    rules.CsvDelimiterText = S(csv->text());
    rules.LeaveCsvDelimiter();
    csv->setText(Q(rules.CsvDelimiterText));
  });
  QObject::connect(separator, &QLineEdit::editingFinished, &d, [&] {
    rules.DecimalSeparatorText = S(separator->text());
    rules.LeaveDecimalSeparator();
    separator->setText(Q(rules.DecimalSeparatorText));
  });
  QObject::connect(buttons, &QDialogButtonBox::accepted, &d, [&] {
    if (rules.AccessCodeVisible()) rules.AccessCodeText = S(accessCode->text());
    rules.CsvDelimiterText = S(csv->text());
    rules.DecimalSeparatorText = S(separator->text());
    rules.ReferenceBuffer = S(buffers->currentText());
    for (int i = 0; i < TFrm_Options::NDeveloperEdits; ++i)
      rules.DeveloperTexts[static_cast<size_t>(i)] = S(devEdits[static_cast<size_t>(i)]->text());
    rules.Ok(ctx);
    d.accept();
  });
  return d.exec() == QDialog::Accepted;
}

}  // namespace magmarin::ui
