// TfrmParGeral: the point-of-sale parameter screen. A navigation tree on the left picks the page
// (and inner page) on the right, points the toolbar at the node's client data set and loads it
// where the node needs it. The shell lives in frm_par_geral.cpp; each page has its own file.
//
// The layout comes from the Designer files of resources/Cli_vnd08500 (one per page); the screen
// inherits their Ui structs, so every control is a member under its layout name.
#pragma once

#include <QWidget>
#include <string>

#include "frame/data/dataset.h"
#include "frame/db/lookup_query.h"
#include "frame/net/net_connection.h"
#include "frame/ui/base_screens.h"
#include "ui_frmParGeral.h"
#include "ui_pagCaixa.h"
#include "ui_pagCliente.h"
#include "ui_pagConsumidor.h"
#include "ui_pagFilial.h"
#include "ui_pagFiscal.h"
#include "ui_pagGeral.h"
#include "ui_pagImposto.h"
#include "ui_pagLoja.h"
#include "ui_pagProduto.h"
#include "ui_pagTipoCons.h"

class QMenu;
class QStackedWidget;
class QTreeWidgetItem;

class TfrmParGeral : public TfrmPadraoSimples,
                     public Ui::frmParGeral,
                     public Ui::pagGeral,
                     public Ui::pagFilial,
                     public Ui::pagLoja,
                     public Ui::pagCaixa,
                     public Ui::pagCliente,
                     public Ui::pagConsumidor,
                     public Ui::pagTipoCons,
                     public Ui::pagImposto,
                     public Ui::pagProduto,
                     public Ui::pagFiscal {
  Q_OBJECT
 public:
  explicit TfrmParGeral(QWidget* parent = nullptr);
  ~TfrmParGeral() override;

  // ---- connections
  TNetConnection netPargeral{"Vnd08500.rdmParGeral"};
  TNetConnection netCustProd{"cus.rdmCustProd"};

  // ---- client data sets (declared before their sources: a source goes first)
  TClientDataSet cdsParGeral{"cdsParGeral"};
  TClientDataSet cdsParaVend{"cdsParaVend"};
  TClientDataSet cdsParLoja{"cdsParLoja"};
  TClientDataSet cdsCaixa{"cdsCaixa"};
  TClientDataSet cdsCliente{"cdsCliente"};
  TClientDataSet cdsConsumidor{"cdsConsumidor"};
  TClientDataSet cdsTipoCons{"cdsTipoCons"};
  TClientDataSet cdsParaImpo{"cdsParaImpo"};
  TClientDataSet cdsAliqProd{"cdsAliqProd"};
  TClientDataSet cdsProdutos{"cdsProdutos"};
  TClientDataSet cdsCadProduto{"cdsCadProduto"};
  TClientDataSet cdsPERCACRPROD{"cdsPERCACRPROD"};
  TClientDataSet cdsParFiscal{"cdsParFiscal"};
  TClientDataSet cdsCentCus{"cdsCentCus"};
  TClientDataSet cdsValCCust{"cdsValCCust"};
  TClientDataSet cdsPesqConsumo{"cdsPesqConsumo"};
  TClientDataSet cdsItRegraCons{"cdsItRegraCons"};
  TClientDataSet cdsParamFilial{"cdsParamFilial"};  // the store page's branch stock rules

  // ---- lookup queries (on dtmDBGeral)
  TADOIBQuery qryGrOper{"qryGrOper"}, qryValGrOper{"qryValGrOper"};
  TADOIBQuery qryTabePreco{"qryTabePreco"}, qryValTabePreco{"qryValTabePreco"};
  TADOIBQuery qryProduto{"qryProduto"}, qryValProd{"qryValProd"};
  TADOIBQuery qryPCliente{"qryPCliente"}, qryValClie{"qryValClie"};
  TADOIBQuery qryLoja{"qryLoja"}, qryValLoja{"qryValLoja"};
  TADOIBQuery qryTpCons{"qryTpCons"}, qryValTpCons{"qryValTpCons"};
  TADOIBQuery qryFilial{"qryFilial"}, qrySerie{"qrySerie"}, qryValSerie{"qryValSerie"};
  TADOIBQuery qryGrupProd{"qryGrupProd"}, qryValGrProd{"qryValGrProd"};
  TADOIBQuery qryPesqOper{"qryPesqOper"}, qryValOperPadrao{"qryValOperPadrao"};
  // Product search of the store page and product-rate lookup of the tax page (their texts come
  // with those pages); they take the product-code mask at the first activation.
  TADOIBQuery qryPesqProduto{"qryPesqProduto"}, qryPesqProdTaxa{"qryPesqProdTaxa"};
  // Store page and its restaurant options.
  TADOIBQuery qryAlmoxa{"qryAlmoxa"}, qryValAlmoxa{"qryValAlmoxa"};
  TADOIBQuery qryLocEstq{"qryLocEstq"}, qryValLocEstq{"qryValLocEstq"};
  TADOIBQuery qryPesqCentCust{"qryPesqCentCust"};
  TADOIBQuery qryValProdCouver{"qryValProdCouver"};
  TADOIBQuery qryClienRat{"qryClienRat"}, qryValClienRat{"qryValClienRat"};
  TADOIBQuery qryVendedor{"qryVendedor"}, qryValVendedor{"qryValVendedor"};
  TADOIBQuery qryPesqMesa{"qryPesqMesa"}, qryValMesa{"qryValMesa"};
  TADOIBQuery qryPesqObs{"qryPesqObs"}, qryValObs{"qryValObs"};

  // ---- data sources
  TDataSource dtsParGeral{&cdsParGeral, "dtsParGeral"};
  TDataSource dtsParaVend{&cdsParaVend, "dtsParaVend"};
  TDataSource dtsParLoja{&cdsParLoja, "dtsParLoja"};
  TDataSource dtsCaixa{&cdsCaixa, "dtsCaixa"};
  TDataSource dtsCliente{&cdsCliente, "dtsCliente"};
  TDataSource dtsConsumidor{&cdsConsumidor, "dtsConsumidor"};
  TDataSource dtsTipoCons{&cdsTipoCons, "dtsTipoCons"};
  TDataSource dtsParaImpo{&cdsParaImpo, "dtsParaImpo"};
  TDataSource dtsAliqProd{&cdsAliqProd, "dtsAliqProd"};
  TDataSource dtsProdutos{&cdsProdutos, "dtsProdutos"};
  TDataSource dtsCadProduto{&cdsCadProduto, "dtsCadProduto"};
  TDataSource dtsPERCACRPROD{&cdsPERCACRPROD, "dtsPERCACRPROD"};
  TDataSource dtsParFiscal{&cdsParFiscal, "dtsParFiscal"};
  TDataSource dtsCentCus{&cdsCentCus, "dtsCentCus"};
  TDataSource dtsItRegraCons{&cdsItRegraCons, "dtsItRegraCons"};
  // Pick lists of the lookup buttons.
  TDataSource dtsGrOper{&qryGrOper.Query(), "dtsGrOper"};
  TDataSource dtsTabePreco{&qryTabePreco.Query(), "dtsTabePreco"};
  TDataSource dtsProduto{&qryProduto.Query(), "dtsProduto"};
  TDataSource dtsPCliente{&qryPCliente.Query(), "dtsPCliente"};
  TDataSource dtsLoja{&qryLoja.Query(), "dtsLoja"};
  TDataSource dtsTpCons{&qryTpCons.Query(), "dtsTpCons"};
  TDataSource dtsSerie{&qrySerie.Query(), "dtsSerie"};
  TDataSource dtsGrupProd{&qryGrupProd.Query(), "dtsGrupProd"};
  TDataSource dtsPesqOper{&qryPesqOper.Query(), "dtsPesqOper"};
  TDataSource dtsAlmoxa{&qryAlmoxa.Query(), "dtsAlmoxa"};
  TDataSource dtsLocEstq{&qryLocEstq.Query(), "dtsLocEstq"};
  TDataSource dtsPesqCentCust{&qryPesqCentCust.Query(), "dtsPesqCentCust"};
  TDataSource dtsPesqProduto{&qryPesqProduto.Query(), "dtsPesqProduto"};
  TDataSource dtsClienRat{&qryClienRat.Query(), "dtsClienRat"};
  TDataSource dtsVendedor{&qryVendedor.Query(), "dtsVendedor"};
  TDataSource dtsPesqMesa{&qryPesqMesa.Query(), "dtsPesqMesa"};
  TDataSource dtsPesqObs{&qryPesqObs.Query(), "dtsPesqObs"};

  // ---- toolbar buttons of this screen
  QToolButton* sbtEcpPar = nullptr;    // "Exportação de Parametros do Caixa."
  QToolButton* btnProdLoja = nullptr;  // "Produto por Loja"
  QMenu* pmnAtuEst = nullptr;          // context menu of the stock-update choice
  QAction* mniAtuEst = nullptr;

  // Click handler shared by the three cheque option buttons (detached while loading).
  TNotifyEvent rdbChequeClick;
  // The client page's price-table branch edit (set by that page).
  QLineEdit* dbeFilialClie = nullptr;

  // ---- screen state
  bool boAltConfCaixa = false;  // a register-configuration change is pending
  int inTpConfCaixa = 0;        // its kind

  // ---- shell (frm_par_geral.cpp)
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
  void TraduzArvore();
  void trvParGeralClick();
  void trvParGeralChange() { trvParGeralClick(); }
  // A node is recognised when its text is the message whose key is the caption.
  bool EhNo(QTreeWidgetItem* node, const char* caption) const;
  // Branch filter defaults: the login branch, editable only when the module is not bound.
  void TrataFili(TMaskEdit* filtro, QLineEdit* nome, QWidget* botao);

  // Page books: pages are matched by caption, without regard to case.
  static void SetActivePage(QStackedWidget* book, const std::string& caption);
  static std::string ActivePage(const QStackedWidget* book);
  static bool ShowsPage(const QStackedWidget* book, const std::string& caption);

  // ---- page "Geral" (page_geral.cpp)
  void cdsParGeralAfterScroll(TDataSet& ds);
  void cdsParGeralBeforePost(TDataSet& ds);
  void cdsParGeralAfterCancel(TDataSet& ds);
  void chkIdCadProdCmpClick(QObject* sender);
  void dbeCdGrOperChange(QObject* sender);
  void dbeCdGrOperExit(QObject* sender);
  void btpGrOperBeforePesq(QObject* sender, bool& go);
  void btpGrOperAfterPesq(QObject* sender);
  void VdGrupOper(bool boObrigatorio);

  // ---- page "Filial" (page_filial.cpp)
  void ControlaEventos(const std::string& stAcao);
  void CarregaControlesFilial(bool boCompleto);
  void cdsParaVendAfterOpen(TDataSet& ds);
  void cdsParaVendAfterScroll(TDataSet& ds);
  void cdsParaVendBeforeInsert(TDataSet& ds);
  void cdsParaVendBeforePost(TDataSet& ds);
  void cdsParaVendAfterCancel(TDataSet& ds);
  void IDFORMAPRECOGetText(TField& sender, std::string& text, bool displayText);
  void IDFORMAPRECOSetText(TField& sender, const std::string& text);
  void EditaEmBrowse(QObject* sender);    // checks, sequence, cheque options, kiosk date
  void EditaSeNaoEditando(QObject* sender);  // cost type, check digits
  void EditaSempre(QObject* sender);      // day, sale days, order digits, change percentage
  void chbDLLClick(QObject* sender);
  void medCdClieChange(QObject* sender);
  void LimpaNomeAoEditar(QLineEdit* nome);
  void dbeCdProdChange(QObject* sender);
  void depDtIniConsExit(QObject* sender);
  void rdgIdAtuEstContextMenu(const QPoint& pos);
  void mniAtuEstClick();
  void HabilitaDLL(bool boHabilita);

  // ---- branch validations and lookups (page_filial_valid.cpp)
  void VdTabePreco(TDBEdit* dbeCodigo, QLineEdit* edtNome, bool boObrigatorio);
  void VdProduto(bool boObrigatorio);
  void VdCliente(bool boObrigatorio);
  void VdCentCust(bool boObrigatorio);
  void VdTpCons(bool boObrigatorio);
  void VdSerie(bool boObrigatorio);
  void VdLoja(bool boObrigatorio);
  void VdGrupProd(bool boObrigatorio);
  void VdOperador(bool boObrigatorio);
  void VdDtIniCons(bool boObrigatorio);
  void LigaValidacoesFilial();
  void PrepareLookups();

  // ---- page "Loja" and its restaurant options (page_loja.cpp)
  void CarregaLojas();          // GetParLoja for the store filter
  void LigaLoja();              // wiring, once from the constructor
  void medFiliEnter(QObject* sender);
  void medFiliExit(QObject* sender);
  bool VdFilialLoja();          // the header's branch check; true when a branch was found
  void dbgLojaEnter(QObject* sender);
  void cdsParLojaAfterOpen(TDataSet& ds);
  void cdsParLojaAfterScroll(TDataSet& ds);
  void cdsParLojaBeforePost(TDataSet& ds);
  void cdsParLojaAfterCancel(TDataSet& ds);
  void btnDirExpArqClick(QObject* sender);
  void VdAlmox(bool boObrigatorio);
  void VdLocEstoq(bool boObrigatorio);
  void VdCentCustLoja();
  void ControlaRestaurante();   // option boxes enable and colour their inputs
  void VdClienRatei();
  void VdProdCouver(bool boObrigatorio);
  void VdProdConsuM();
  void VdProdConsuF();
  void VdVendedor(bool boObrigatorio);
  void VdMesa();
  void VdObsPedido(bool boObrigatorio);
  void VdObsCancelamento(bool boObrigatorio);
  void ValidaRestaurante();     // the restaurant part of the store's BeforePost
  void MostraRestaurante();     // page "Loja", tab "Parametrização da Loja", inner page "Restaurante"

  // ---- hooks of the later pages that the shell drives (their own files)
  void CarregaCaixas();         // page_caixa.cpp: GetCaixa for the register filter
  void CarregaPercentuais();    // page_produto.cpp: getPERCACRPROD for the percentage filter
  void Atualiza_SQL();          // page_produto.cpp: GetCadProduto
  void ControlaItens();         // page_consumidor.cpp: rule columns
  void EntraFiltroCliente();    // page_consumidor.cpp: the client filter panel is entered
  void EntraFiltroCaixa();      // page_caixa.cpp: the register filter panel is entered
  void medFilPercExit(QObject* sender);

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  bool pronta_ = false;
  QTreeWidgetItem* noMudado_ = nullptr;  // node just made current (its click is the same choice)  // the layout members are set (the key preview runs before)
  void setupPages();
  void loadResources();
  void wireDataSets();
  void applyProductMask();
  void applyBranchFilterRule(TMaskEdit* filtro, QLineEdit* nome, QWidget* botao, TDBGrid* grade,
                             const std::function<void()>& antes);
  void applyChildFilterRule(TMaskEdit* filtro, QLineEdit* nome, QWidget* botao, QTabWidget* abas, QWidget* lista,
                            TDBGrid* grade);
  void applyListOrDetail();
  void applyRegisterRule(bool gerais);
  void applyConsumerRule();
  void applyRegistrationMasks();
  bool filterEditFocused() const;
  template <class F>
  void carrega(TClientDataSet& cds, F&& call);
};

// Set from the messages of the screen resource; shared by the screen's files.
namespace parGeral {
// "Liga" / "Desliga" arguments of ControlaEventos.
inline constexpr const char* kLiga = "Liga";
inline constexpr const char* kDesliga = "Desliga";
// Writes a value a bound edit shows: into its field while that record is edited, otherwise
// into the edit only (the record is not touched outside an edit).
void poeValor(TDBEdit* edit, const std::string& value);
}  // namespace parGeral
