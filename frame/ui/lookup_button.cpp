/*
 * Keeps a small button beside its edit and runs one pick per click. An event filter on the edit
 * makes the button follow its position, size and enabled state. Execute works in a fixed order:
 * before-handler, data set check, columns, pick list, after-handler. The whole run sits in one
 * guarded call, and its outcome decides the result together with the pick.
 */
#include "frame/ui/lookup_button.h"

#include <QEvent>

#include "frame/ui/guard.h"

TBtnPesquisa::TBtnPesquisa(QWidget* parent) : QToolButton(parent) {
  setText(QStringLiteral("..."));
  // Clicking must not take the focus from the edit: its exit validation would run first.
  setFocusPolicy(Qt::NoFocus);
  connect(this, &QToolButton::clicked, this, [this] { Execute(); });
}

void TBtnPesquisa::setAssociate(QWidget* edit) {
  if (Associate) Associate->removeEventFilter(this);
  Associate = edit;
  if (Associate) Associate->installEventFilter(this);
  place();
}

// Geometry is relative to the parent, so only an edit with the same parent can be followed. An
// edit at x 10, 100 wide and 20 high has right() 109, which puts a 20 by 20 button at x 110.
void TBtnPesquisa::place() {
  if (!Associate || Associate->parentWidget() != parentWidget()) return;
  QRect r = Associate->geometry();
  setGeometry(r.right() + 1, r.top(), r.height(), r.height());
}

bool TBtnPesquisa::eventFilter(QObject* o, QEvent* e) {
  if (o == Associate && (e->type() == QEvent::Move || e->type() == QEvent::Resize)) place();
  if (o == Associate && e->type() == QEvent::EnabledChange) setEnabled(Associate->isEnabled());
  // False lets the edit handle the event itself; the filter only watches.
  return false;
}

std::vector<PickColumn> TBtnPesquisa::pickColumns(TDataSet& ds) const {
  // In tree mode the key and name fields win over Columns; with none of them set, the choice falls
  // through to Columns and then to the visible fields.
  if (PesqType == ptArvore) {
    std::vector<PickColumn> cols;
    const std::string& key = !PesqChave.empty() ? PesqChave : FieldCodigo;
    if (!key.empty()) cols.push_back({key, {}});
    if (!FieldNome.empty()) cols.push_back({FieldNome, {}});
    if (!cols.empty()) return cols;
  }
  if (!Columns.empty()) return Columns;
  std::vector<PickColumn> cols;
  for (const auto& f : ds.Fields())
    if (f->Visible) cols.push_back({f->FieldName(), {}});
  return cols;
}

namespace {
// While the tree pick list is shown, the name field displays itself indented by its level.
class TreeIndent {
 public:
  TreeIndent(TDataSet& ds, const std::string& nameField, const std::string& levelField) {
    name_ = ds.FindField(nameField);
    level_ = ds.FindField(levelField);
    // With either field absent no handler is installed, and the destructor then restores nothing.
    if (!name_ || !level_) return;
    saved_ = name_->OnGetText;
    TField* level = level_;
    auto inner = saved_;
    name_->OnGetText = [inner, level](TField& f, std::string& text, bool display) {
      if (inner) inner(f, text, display);
      if (!display) return;
      std::int64_t n = 1;
      try {
        n = level->AsInteger();
      } catch (const std::exception&) {
      }
      // Level 3 gives 8 spaces, (3 - 1) * 4. Level 1 or an unreadable level gives none, and 40
      // steps is the cap.
      if (n > 1) text = std::string(std::size_t(std::min<std::int64_t>(n - 1, 40) * 4), ' ') + text;
    };
  }
  ~TreeIndent() {
    if (name_ && level_) name_->OnGetText = saved_;
  }
  TreeIndent(const TreeIndent&) = delete;
  TreeIndent& operator=(const TreeIndent&) = delete;

 private:
  TField* name_ = nullptr;
  TField* level_ = nullptr;
  std::function<void(TField&, std::string&, bool)> saved_;
};
}  // namespace

bool TBtnPesquisa::Execute() {
  bool picked = false;
  // A failure anywhere, also in OnAfterPesq after the pick, is no success.
  const bool ok = guarded([&] {
    bool go = true;
    if (OnBeforePesq) {
      // Calling a copy keeps the handler alive even if it replaces the member while running.
      auto h = OnBeforePesq;
      h(this, go);
    }
    if (!go) return;
    TDataSet* ds = DataSource ? DataSource->DataSet() : nullptr;
    if (!ds || !ds->Active() || ds->IsEmpty()) {
      if (!EmptyError.empty()) dialogs().message(EmptyError, TMsgDlgType::mtError, mbOK);
      return;
    }
    std::vector<PickColumn> cols = pickColumns(*ds);
    {
      // The scope ends before OnAfterPesq, so that handler sees the name field's own display
      // handler again.
      std::optional<TreeIndent> indent;
      if (PesqType == ptArvore && !FieldNivel.empty()) indent.emplace(*ds, FieldNome, FieldNivel);
      picked = dialogs().pickRow(*DataSource, Title, cols);
    }
    if (!picked) return;
    if (OnAfterPesq) {
      auto h = OnAfterPesq;
      h(this);
    }
  });
  return ok && picked;
}
