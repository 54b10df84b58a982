// Page "Tipo de Consumidor": the list of consumer types. The flag is changed by picking "Sim" or
// "Não" in its column; codes and names are not typed here, and no type is added.
#include "pag_tipo_cons.h"

#include <QHeaderView>
#include <algorithm>

#include "frame/ui/grid.h"
#include "frame/ui/guard.h"
#include "frame/ui/messages.h"

pagTipoCons::pagTipoCons(TParGeralShell& shell, QWidget* host) : TParGeralPage(shell, host, "pagTipoCons") {
  Ui::pagTipoCons::setupUi(host);
}

void pagTipoCons::Prepare() {
  TMessages& msg = Tela().Messages();
  dbgTipoCons->bind(&dtsTipoCons);
  TColumn codigo{"CDTIPOCONS", "Código", 80}, nome{"NMTIPOCONS", "Nome", 260},
      marca{"IDREGDUPCATR", "Marc. Dupl.", 100};
  codigo.ReadOnly = nome.ReadOnly = true;
  marca.PickList = {msg.Msg("S"), msg.Msg("N")};
  dbgTipoCons->setColumns({codigo, nome, marca});
  dbgTipoCons->OnKeyPress = [this](QObject* s, QChar& k) { dbgTipoConsKeyPress(s, k); };
  dbgTipoCons->horizontalHeader()->setSectionsClickable(true);
  connect(dbgTipoCons->horizontalHeader(), &QHeaderView::sectionClicked, this,
          [this](int c) { guarded([this, c] { dbgTipoConsTitleClick(c); }); });

  if (TField* f = cdsTipoCons.FindField("IDREGDUPCATR")) {
    f->OnGetText = [&msg](TField& s, std::string& t, bool) {
      const std::string v = s.AsString();
      t = v.empty() ? std::string() : msg.Msg(v == "S" ? "S" : "N");
    };
    f->OnSetText = [&msg](TField& s, const std::string& t) { s.setAsString(t == msg.Msg("S") ? "S" : "N"); };
  }
  cdsTipoCons.BeforeInsert = [this](TDataSet& ds) { cdsTipoConsBeforeInsert(ds); };
  Data().WireSave(cdsTipoCons, "TipoCons");
}

void pagTipoCons::Detach() {
  for (auto* ev :
       {&cdsTipoCons.BeforeInsert, &cdsTipoCons.AfterPost, &cdsTipoCons.AfterDelete, &cdsTipoCons.AfterCancel})
    *ev = nullptr;
}

bool pagTipoCons::ShowNode(QTreeWidgetItem* no, int) {
  if (!Tree().EhNo(no, "Tipo de Consumidor")) return false;
  Tree().ShowPage("Tipo de Consumidor");
  Toolbar().SetDataSetPadrao(&cdsTipoCons);
  Data().Load(cdsTipoCons, "GetTipoCons");
  return true;
}

// Silent: the toolbar's include and the grid's append simply do nothing.
void pagTipoCons::cdsTipoConsBeforeInsert(TDataSet&) { Abort(); }

void pagTipoCons::dbgTipoConsTitleClick(int column) {
  // Only a list as stored is reordered: nothing pending may be lost or resent.
  if (cdsTipoCons.State() != TDataSetState::dsBrowse || cdsTipoCons.ChangeCount() > 0) return;
  TField* campo = dbgTipoCons->dataModel()->fieldAt(column);
  if (!campo) return;
  const std::string nome = campo->FieldName();
  crescente_ = nome == ordem_ ? !crescente_ : true;
  ordem_ = nome;
  const Variant atual = cdsTipoCons.IsEmpty() ? Variant() : cdsTipoCons.FieldByName("CDTIPOCONS").Value();
  DataPacket p = cdsTipoCons.Data();
  const int i = p.fieldIndex(nome);
  if (i < 0) return;
  std::stable_sort(p.rows.begin(), p.rows.end(), [&](const Row& a, const Row& b) {
    const std::string x = a[std::size_t(i)].toString(), y = b[std::size_t(i)].toString();
    return crescente_ ? x < y : y < x;
  });
  cdsTipoCons.setData(std::move(p));
  if (!atual.isNull()) cdsTipoCons.Locate("CDTIPOCONS", {atual});
}

// Typed characters change nothing but Tab, Enter and the codes 37 to 40 pass on.
void pagTipoCons::dbgTipoConsKeyPress(QObject*, QChar& key) {
  if (cdsTipoCons.State() == TDataSetState::dsInsert) return;
  const ushort c = key.unicode();
  if (c == 9 || c == 13 || (c >= 37 && c <= 40)) return;
  key = QChar();
}
