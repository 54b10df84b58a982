// TfrmParGeral: the shell of the point-of-sale parameter screen. A navigation tree on the left
// picks the page (and inner page) on the right; the page that owns the node points the toolbar
// at its client data set and loads it where the node needs it. The pages are TParGeralPage
// classes in their own files (pag_*.h); the shell offers them TParGeralShell.
//
// The shell's layout comes from Cli_vnd08500/frmParGeral.ui (the tree and the page
// book with one empty widget per page); each page sets its own layout up on its widget.
#pragma once

#include <QWidget>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Cli_vnd05510/unit.h"
#include "Cli_vnd08500/unit.h"
#include "frame/data/dataset.h"
#include "frame/db/lookup_query.h"
#include "frame/net/net_connection.h"
#include "frame/ui/base_screens.h"
#include "par_geral_page.h"
#include "ui_frmParGeral.h"

class QStackedWidget;
class QTreeWidgetItem;
class TBtnPesquisa;

class TfrmParGeral : public TfrmPadraoSimples, public TParGeralShell, public Ui::frmParGeral {
  Q_OBJECT
 public:
  explicit TfrmParGeral(QWidget* parent = nullptr);
  ~TfrmParGeral() override;

  // ---- connections
  TNetConnection netPargeral{"Vnd08500.rdmParGeral"};
  TNetConnection netCustProd{"cus.rdmCustProd"};

  // ---- lookups shared by several pages (on dtmDBGeral)
  TADOIBQuery qryTabePreco{"qryTabePreco"}, qryValTabePreco{"qryValTabePreco"};
  TADOIBQuery qryPFilial{"qryPFilial"}, qryValFil{"qryValFil"};
  TDataSource dtsTabePreco{&qryTabePreco.Query(), "dtsTabePreco"};
  TDataSource dtsPFilial{&qryPFilial.Query(), "dtsPFilial"};

  // ---- toolbar buttons of this screen
  QToolButton* sbtEcpPar = nullptr;     // "Exportação de Parametros do Caixa."
  QToolButton* btnProdLoja = nullptr;   // "Produto por Loja"
  QToolButton* sbtEcpSel = nullptr;     // "Exportar selecionados"
  QToolButton* sbtCompConf = nullptr;   // "Comparar parâmetros"
  QToolButton* sbtAtualizar = nullptr;  // "Atualizar (F5)": reads the current node's data again
  QToolButton* sbtHistorico = nullptr;  // "Histórico": the audit entries of the current record
  QAction* mniPesquisaCampo = nullptr;  // F4: the lookup list of the code field with the focus

  // ---- screen state shared by the pages
  bool boAltConfCaixa = false;  // a register-configuration change is pending
  int inTpConfCaixa = 0;        // its kind

  // ---- the pages, in tree order
  const std::vector<std::unique_ptr<TParGeralPage>>& Pages() const { return pages_; }
  template <class P>
  P& Page() const {
    for (const auto& p : pages_)
      if (auto* q = dynamic_cast<P*>(p.get())) return *q;
    throw std::logic_error("frmParGeral: no such page");
  }

  // ---- screen events
  void FormCreate() override;
  void FormActivate() override;
  void FormClose() override;
  void FormDestroy() override;
  void FormKeyDown(int& key, Qt::KeyboardModifiers shift) override;
  void dtsPadraoStateChange(TDataSource& sender) override;
  void sbtExcluirClick() override;
  void sbtProcurarClick() override;
  void sbtVerificarClick() override;
  void sbtImprimirClick() override;
  void sbtEcpParClick();
  void btnProdLojaClick();
  void sbtEcpSelClick();
  void sbtCompConfClick();
  void sbtAtualizarClick();
  void sbtHistoricoClick();
  // The table whose records the toolbar's set holds ("" when it has no history).
  std::string HistoryTable(const TDataSet* ds) const;
  // Reads the set again as it was last loaded (see Load), an unsaved edit settled first; false,
  // with the reason, when that cannot be done now (never loaded, the server did not answer).
  bool Reread(TClientDataSet& cds, std::string* error = nullptr);
  void TraduzArvore();
  void trvParGeralClick();
  void trvParGeralChange() { trvParGeralClick(); }

  // Page books: pages are matched by caption, without regard to case.
  static void SetActivePage(QStackedWidget* book, const std::string& caption);
  static std::string ActivePage(const QStackedWidget* book);
  static bool ShowsPage(const QStackedWidget* book, const std::string& caption);

  // ---- TParGeralShell
  QWidget* Screen() override { return this; }
  TNetConnection& NetParGeral() override { return netPargeral; }
  TNetConnection& NetCustProd() override { return netCustProd; }
  TMessages& Messages() override { return msgPadrao; }
  TMessages& StandardMessages() override { return msgMensagensPadroes; }
  void SetDataSetPadrao(TDataSet* dataSet) override { TfrmPadraoSimples::SetDataSetPadrao(dataSet); }
  TDataSet* DataSetPadrao() const override;
  QToolButton* Button(TParGeralButton which) override;
  void ListenStateOf(TDataSource& source) override { TfrmPadraoSimples::ListenStateOf(source); }
  bool EhNo(const QTreeWidgetItem* node, const char* caption) const override;
  QTreeWidgetItem* CurrentNode() const override;
  void ShowPage(const std::string& caption) override;
  bool ShowsPage(const std::string& caption) const override;
  void Load(TClientDataSet& cds, const std::string& method, RpcArgs args = {}) override;
  void SettleEdit(TDataSet& ds) override;
  void WireSave(TClientDataSet& cds, const std::string& entity) override;
  TClientDataSet* DataSetByName(const std::string& name) override;
  TADOIBQuery* QueryByName(const std::string& name) override;
  void TrataFili(TMaskEdit* filtro, QLineEdit* nome, QWidget* botao) override;
  void BranchFilterRule(TMaskEdit* filtro, QLineEdit* nome, QWidget* botao, TDBGrid* grade,
                        const std::function<void()>& antes = {}) override;
  void ChildFilterRule(TMaskEdit* filtro, QLineEdit* nome, QWidget* botao, QTabWidget* abas, QWidget* lista,
                       TDBGrid* grade) override;
  void VdFilial(TMaskEdit* codigo, QLineEdit* nome, const std::function<void()>& achou = {},
                const std::function<void()>& falhou = {}) override;
  void VdTabePreco(TDBEdit* codigo, QLineEdit* nome, const std::string& filial, TClientDataSet* alvo) override;
  TADOIBQuery& QryTabePreco() override { return qryTabePreco; }
  TDataSource& DtsTabePreco() override { return dtsTabePreco; }
  TADOIBQuery& QryPFilial() override { return qryPFilial; }
  TDataSource& DtsPFilial() override { return dtsPFilial; }
  TADOIBQuery& QryValFil() override { return qryValFil; }
  bool ConfCaixaPendente() const override { return boAltConfCaixa; }
  int TipoConfCaixa() const override { return inTpConfCaixa; }
  void PendeConfCaixa(int tipo) override {
    boAltConfCaixa = true;
    inTpConfCaixa = tipo;
  }
  void LimpaConfCaixa() override {
    boAltConfCaixa = false;
    inTpConfCaixa = 0;
  }
  std::string TipoPessoaCliente() const override;
  void EsvaziaClientes() override;

  // What other units use of this screen: the minimum-consumption registration
  // (Cli_vnd08500::parGeralAberta) and the automatic product change (registered with
  // Cli_vnd05510 while this is the open screen).
  Cli_vnd08500::TParGeralAberta& Aberta() { return vizinhos_; }
  Cli_vnd05510::TParGeralProdutos& ParaAlteracaoAutomatica() { return vizinhos_; }

  // The size that shows the tree's captions and the widest page whole (toolbar and menu
  // included), for the window or the sub-window that frames the screen.
  QSize WholeSize();
  // Where the user's size is kept between openings.
  static const char* kSizeKey;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  struct Vizinhos : Cli_vnd08500::TParGeralAberta, Cli_vnd05510::TParGeralProdutos {
    explicit Vizinhos(TfrmParGeral& t) : tela(t) {}
    TfrmParGeral& tela;
    TNetConnection& NetParGeral() override { return tela.netPargeral; }
    TClientDataSet& ParametrosFilial() override;
    bool ProdutosCarregados() const override;
    void Verificar() override { tela.sbtVerificarClick(); }
  } vizinhos_{*this};
  bool pronta_ = false;                  // the pages are set up (the key preview runs before)
  QTreeWidgetItem* noMudado_ = nullptr;  // node just made current (its click is the same choice)
  std::vector<std::unique_ptr<TParGeralPage>> pages_;
  std::vector<QWidget*> filterEdits_;  // the pages' filter edits, watched for the tree's focus rule
  struct LoadCall {
    std::string method;
    RpcArgs args;
  };
  std::map<const TClientDataSet*, LoadCall> loads_;  // how each set was last loaded
  std::map<const TDataSet*, std::string> entities_;  // the saving entity of each set (WireSave)
  std::vector<TClientDataSet*> stale_;               // refused saves whose re-read is still due

  void createPages();
  void setupShell();
  void loadResources();
  bool filterEditFocused() const;
  TBtnPesquisa* lookupOfFocus() const;
  bool sized_ = false;
  QSize openedSize_;  // the size applied at the opening
  QWidget* frameWidget();
  int treeWidth() const;
  void applyOpenSize();
  void saveRefused(TClientDataSet& cds, const std::string& text);
  void retryStale();
};
