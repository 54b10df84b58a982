// The parameter screen on a fresh SQLite demo database: the remote objects in-process (every call
// recorded on its way), the lookup connection read-only on the same file, the login branch 0001.
#pragma once

#include <gtest/gtest.h>

#include <QPointer>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Cli_vnd08500/frm_par_geral.h"
#include "Cli_vnd08500/pag_caixa.h"
#include "Cli_vnd08500/pag_cliente.h"
#include "Cli_vnd08500/pag_consumidor.h"
#include "Cli_vnd08500/pag_filial.h"
#include "Cli_vnd08500/pag_fiscal.h"
#include "Cli_vnd08500/pag_geral.h"
#include "Cli_vnd08500/pag_imposto.h"
#include "Cli_vnd08500/pag_loja.h"
#include "Cli_vnd08500/pag_produto.h"
#include "Cli_vnd08500/pag_tipo_cons.h"
#include "frame/db/connection.h"
#include "frame/ui/dialogs.h"
#include "server/registry.h"
#include "tests/support/demo_db.h"
#include "tests/support/recording_dispatcher.h"

// The database engine comes from VND_PARGERAL_ENGINE ("PostgreSQL"; SQLite otherwise), so that
// ctest runs the same cases on both.
class ParGeralTest : public ::testing::Test {
 public:
  // The pages of the open screen.
  pagGeral& geral() const { return frm_->Page<pagGeral>(); }
  pagFilial& filial() const { return frm_->Page<pagFilial>(); }
  pagLoja& loja() const { return frm_->Page<pagLoja>(); }
  pagCaixa& caixa() const { return frm_->Page<pagCaixa>(); }
  pagCliente& cliente() const { return frm_->Page<pagCliente>(); }
  pagConsumidor& consumidor() const { return frm_->Page<pagConsumidor>(); }
  pagTipoCons& tipoCons() const { return frm_->Page<pagTipoCons>(); }
  pagImposto& imposto() const { return frm_->Page<pagImposto>(); }
  pagProduto& produto() const { return frm_->Page<pagProduto>(); }
  pagFiscal& fiscal() const { return frm_->Page<pagFiscal>(); }

 protected:
  static Engine engine();
  void SetUp() override;
  void TearDown() override;

  // Opens the screen as criaParGeral does and lets the first activation run.
  void openScreen(bool bindBranch = false);
  // Builds the screen without showing it: its first activation runs when the test calls it.
  void createScreen();
  void closeScreen();
  void applySettings(bool bindBranch);
  // Selects the tree node with this caption (level -1: any level) as a click would.
  void selectNode(const std::string& caption, int level = -1);
  QTreeWidgetItem* findNode(const std::string& caption, int level = -1) const;
  // A value read directly from the database ("" for null or no row).
  std::string scalar(const std::string& sql, const SqlParams& p = {});
  // Messages shown since the last call, then forgotten.
  std::vector<std::string> takeMessages();

  std::unique_ptr<DemoDatabase> tdb_;
  DbConnection* db_ = nullptr;  // tdb_'s
  std::unique_ptr<ServerRegistry> registry_;
  std::unique_ptr<RecordingDispatcher> recorder_;
  ScriptedDialogs dlg_;
  QPointer<TfrmParGeral> frm_;
};
