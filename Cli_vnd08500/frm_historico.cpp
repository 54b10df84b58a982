/*
 * Shows the audit entries of one record in a grid and sends undo requests for them. The
 * constructor builds the key text and branch from record_, opens net_ and calls Carrega, which
 * turns the server's codes into screen texts through operacao, Rotulo and TextoValor and keeps the
 * raw keys beside them. atualizaBotoes follows the current row; desfazer sends that row's raw keys
 * back and, on success, sets alterou_ and loads again. The caller reads Alterou after the dialog
 * closes. screen_ and record_ are borrowed, so both must outlive the dialog.
 */
#include "frm_historico.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <algorithm>

#include "frame/ui/controls.h"
#include "frame/ui/dialogs.h"
#include "frame/ui/grid.h"
#include "frame/ui/guard.h"
#include "frame/ui/search.h"

namespace {

// A null time gives empty text. 5 March 2024, 9:07:03 gives "05/03/2024 09:07:03", 19 characters,
// which fits in buf.
std::string quando(const Variant& v) {
  if (v.isNull()) return {};
  const DateTime d = v.toDateTime();
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d", d.day(), d.month(), d.year(), d.hour(), d.minute(),
                d.second());
  return buf;
}

// The colon is looked for before the trim: "&Nome:" gives "Nome", but a colon followed by a space
// would stay.
std::string semAtalho(QString s) {
  s.remove(QLatin1Char('&'));
  if (s.endsWith(QLatin1Char(':'))) s.chop(1);
  return s.trimmed().toStdString();
}

// The calls that change many records at once, by the names the screens give them.
const char* nomeOperacao(const std::string& metodo) {
  // Built once and searched in order; the returned text is a literal and stays valid. operacao
  // uses the setExpConfCaixa entry without a null test, so that entry must remain.
  static const std::vector<std::pair<const char*, const char*>> nomes{
      {"setExpConfCaixa", "Exportação de parâmetros do caixa"},
      {"SetCopiaSelecionada", "Exportação de parâmetros selecionados"},
      {"setConfigCaixa", "Configuração de tela do caixa"},
      {"AltAutProduto", "Alteração automática de produtos"},
      {"UpdateProd", "Alteração automática de produtos"},
      {"UpdCobraTxServ", "Alteração automática de produtos"},
      {"UpdfotoProd", "Alteração automática de produtos"},
      {"CadAutImposto", "Cadastramento automático de imposto"},
      {"setExpAliqProd", "Exportação de imposto"},
      {"setExpAliqProdFilial", "Exportação de imposto"},
      {"InsConsumaMin", "Cadastro automático de consumação mínima"},
      {"RepConsumaMin", "Cadastro automático de consumação mínima"},
      {"DelConsumamin", "Exclusão de consumação mínima"},
      {"InsParaVend", "Parâmetros de venda padrão da filial"},
      {"setCadAutoProdLoja", "Cadastro automático de produtos por loja"},
      {"setIncluiProdLoja", "Inclusão de produtos por loja"},
      {"setEditaProdLoja", "Alteração de produtos por loja"},
      {"setExcluiProdLoja", "Exclusão de produtos por loja"},
  };
  for (const auto& [m, nome] : nomes)
    if (sameText(metodo, m)) return nome;
  return nullptr;
}

// What the operation was, as the user knows it.
std::string operacao(const std::string& metodo, const std::string& op, std::int64_t linhas) {
  // The first matching case wins. Op "M" with 3 rows of AltAutProduto gives "Alteração automática
  // de produtos (3 registros)"; a method not in the table with 1 row gives "Alteração em lote (1
  // registro)". An op other than "M", "I" or "E" falls to "Alteração" when the method has no name.
  if (metodo == "Desfazer") return "Desfazer";
  const char* nome = nomeOperacao(metodo);
  if (metodo == "setExpConfCaixa")
    return std::string(nome) + " (" + std::to_string(linhas) + (linhas == 1 ? " caixa)" : " caixas)");
  if (op == "M")
    return std::string(nome ? nome : "Alteração em lote") + " (" + std::to_string(linhas) +
           (linhas == 1 ? " registro)" : " registros)");
  if (nome) return nome;  // a call of its own, one of several rows
  if (op == "I") return "Inclusão";
  if (op == "E") return "Exclusão";
  return "Alteração";
}

// What a record of each table is, for the dialog's header.
const char* nomeTabela(const std::string& tabela) {
  static const std::vector<std::pair<const char*, const char*>> nomes{
      {"PARGERAL", "Parâmetros gerais"},
      {"PARAVEND", "Parâmetros de venda da filial"},
      {"CAIXA", "Caixa"},
      {"PARLOJA", "Parâmetros da loja"},
      {"PARAMFILIAL", "Parâmetros da filial"},
      {"CLIENTE", "Cliente"},
      {"CONSUMIDOR", "Consumidor"},
      {"TIPOCONS", "Tipo de consumidor"},
      {"IMPOSTO", "Imposto"},
      {"PRODUTO", "Produto"},
      {"PERCACRPROD", "Percentual do produto"},
      {"PARFISCAL", "Parâmetros fiscais"},
      {"ALIQIMPFIS", "Alíquota do produto"},
  };
  for (const auto& [t, nome] : nomes)
    if (sameText(tabela, t)) return nome;
  return nullptr;
}

FieldDef def(const char* name, FieldType type = FieldType::String) { return {name, type, 0, false, false}; }

}  // namespace

TfrmHistorico::TfrmHistorico(QWidget* screen, TDataSet& record, std::string table)
    : QDialog(screen),
      screen_(screen),
      record_(record),
      table_(std::move(table)),
      titulos_(ScreenFieldTitles(screen, record)) {
  setObjectName("frmHistorico");
  setWindowTitle(QString::fromUtf8("Histórico"));
  // Builds the key in the set's field order, such as "CDFILIAL=0001, CDCAIXA=002". GetHistorico
  // gets this text as it stands, so the order and the separators are part of the request.
  for (const auto& f : record_.Fields()) {
    if (!f->Def().key) continue;
    chave_ += (chave_.empty() ? "" : ", ") + f->FieldName() + "=" + f->AsString();
    if (f->FieldName() == "CDFILIAL") filial_ = f->AsString();
  }
  auto* body = new QVBoxLayout(this);
  lblRegistro = new QLabel(this);
  // What the record is, then the branch, then its other keys under their labels (a key the
  // screen shows nowhere, such as the single general row's, is left out).
  std::string registro = nomeTabela(table_) ? nomeTabela(table_) : std::string();
  if (!filial_.empty()) registro += (registro.empty() ? "" : "   ") + std::string("Filial: ") + filial_;
  for (const auto& f : record_.Fields()) {
    if (!f->Def().key || f->FieldName() == "CDFILIAL") continue;
    const std::string rotulo = Rotulo(f->FieldName());
    if (rotulo != f->FieldName()) registro += (registro.empty() ? "" : "   ") + rotulo + ": " + f->AsString();
  }
  lblRegistro->setText(QString::fromStdString(registro));
  body->addWidget(lblRegistro);
  dbgHistorico = new TDBGrid(this);
  dbgHistorico->setObjectName("dbgHistorico");
  dbgHistorico->SetReadOnly(true);
  dbgHistorico->bind(&dtsHistorico);
  body->addWidget(dbgHistorico, 1);
  auto* botoes = new QHBoxLayout;
  btnDesfazer = new QPushButton(QStringLiteral("&Desfazer"), this);
  btnDesfazer->setObjectName("btnDesfazer");
  btnDesfazer->setToolTip(QString::fromUtf8("Grava de volta o valor anterior do campo escolhido"));
  btnDesfazerOper = new QPushButton(QString::fromUtf8("Desfazer a &operação"), this);
  btnDesfazerOper->setObjectName("btnDesfazerOper");
  btnDesfazerOper->setToolTip(
      QString::fromUtf8("Grava de volta os valores anteriores de todos os campos que a operação alterou"));
  btnFechar = new QPushButton(QStringLiteral("&Fechar"), this);
  btnFechar->setObjectName("btnFechar");
  botoes->addWidget(btnDesfazer);
  botoes->addWidget(btnDesfazerOper);
  botoes->addStretch(1);
  botoes->addWidget(btnFechar);
  body->addLayout(botoes);
  connect(btnDesfazer, &QPushButton::clicked, this, [this] { guarded([this] { desfazer(false); }); });
  connect(btnDesfazerOper, &QPushButton::clicked, this, [this] { guarded([this] { desfazer(true); }); });
  connect(btnFechar, &QPushButton::clicked, this, &QDialog::accept);
  cdsHistorico.AfterScroll = [this](TDataSet&) { atualizaBotoes(); };
  resize(900, 420);
  net_.Open();
  Carrega();
  dbgHistorico->setFocus();
}

// The unbound boxes of the screen that edit `field` (MarkUnboundBox).
static std::vector<QCheckBox*> caixasDoCampo(QWidget* screen, const std::string& field) {
  std::vector<QCheckBox*> out;
  // A box without the vndCampo property reads as empty text, so an empty field name would match
  // every such box. Carrega asks for no label or value when NMCAMPO is empty.
  for (QCheckBox* b : screen->findChildren<QCheckBox*>())
    if (b->property("vndCampo").toString().toStdString() == field) out.push_back(b);
  return out;
}

// The first source with a text wins: the field's DisplayLabel, the captions of its unbound boxes
// joined as "A / B", the screen titles, then the bare name.
std::string TfrmHistorico::Rotulo(const std::string& field) const {
  const TField* f = record_.FindField(field);
  if (f && !f->DisplayLabel.empty()) return f->DisplayLabel;
  if (const auto boxes = caixasDoCampo(screen_, field); !boxes.empty()) {
    std::string s;
    for (QCheckBox* b : boxes) s += (s.empty() ? "" : " / ") + semAtalho(b->text());
    return s;
  }
  for (const auto& [campo, titulo] : titulos_)
    if (sameText(campo, field)) return titulo;
  if (field == "CDFILIAL") return "Filial";  // chosen in the page's header, bound to no control
  return field;
}

std::string TfrmHistorico::TextoValor(const std::string& field, const std::string& value) const {
  // Tested before the field lookup so that the mask isn't formatted or compared as a stored value.
  if (value == "***") return "(segredo)";
  TField* f = record_.FindField(field);
  if (!f) return value.empty() ? "(vazio)" : value;
  if (const auto boxes = caixasDoCampo(screen_, field); !boxes.empty()) {
    // One box: checked or not; several (one field, a box per value): the caption of the one.
    for (QCheckBox* b : boxes)
      if (b->property("vndMarcado").toString().toStdString() == value)
        return boxes.size() == 1 ? "Sim" : semAtalho(b->text());
    // For a field with unbound boxes, an empty or unknown value matches no box, hence "Não" and
    // not "(vazio)".
    return "Não";
  }
  // The data set is compared as well as the field name, since a control on another set of the same
  // screen may use the same name.
  for (auto* c : screen_->findChildren<TDBCheckBox*>())
    if (c->DataSource() && c->DataSource()->DataSet() == &record_ && c->DataField() == field) {
      // ValueChecked can be a list split by semicolons: from "S;Y" only "S" is kept. The
      // comparison ignores case, so "s" gives "Sim".
      std::string checked = c->ValueChecked;
      if (checked.find(';') != std::string::npos) checked = checked.substr(0, checked.find(';'));
      return QString::fromStdString(value).compare(QString::fromStdString(checked), Qt::CaseInsensitive) == 0 ? "Sim"
                                                                                                              : "Não";
    }
  for (auto* c : screen_->findChildren<TDBRadioGroup*>())
    if (c->DataSource() && c->DataSource()->DataSet() == &record_ && c->DataField() == field) {
      // With no Values, the captions are the stored values. Values "A", "B" with items "&Alto",
      // "&Baixo" turn "B" into "Baixo"; a value not in the list goes on to the general formatting
      // below.
      const auto& vals = c->Values().empty() ? c->Items() : c->Values();
      for (std::size_t i = 0; i < vals.size() && i < c->Items().size(); ++i)
        if (vals[i] == value) return semAtalho(QString::fromStdString(c->Items()[i]));
    }
  if (value.empty()) return "(vazio)";
  // The field's own display handler and number format, on a copy holding this value.
  TClientDataSet copia;
  // Formatting works on a one-field copy, so record_ keeps its value. Dropping required and key
  // leaves the copy free of rules that belong to a whole record.
  FieldDef d = f->Def();
  d.required = false;
  d.key = false;
  Variant v(value);
  // The value arrives as text, so it is converted to the field's type first; text that makes the
  // conversion throw is shown raw.
  try {
    if (d.type == FieldType::Float) v = Variant(std::stod(value));
    else if (d.type == FieldType::Integer) v = Variant(std::int64_t(std::stoll(value)));
    else if (d.type == FieldType::DateTime) v = Variant(DateTime::fromIso(value));
  } catch (const std::exception&) {
    return value;
  }
  copia.setData(DataPacket{{d}, {{v}}});
  TField& cf = *copia.Fields()[0];
  cf.Decimals = f->Decimals;
  std::string texto = cf.DisplayText();
  // The handler gets cf, not the live field, and may replace the text DisplayText produced. If the
  // result is empty, the stored value is shown.
  if (f->OnGetText) f->OnGetText(cf, texto, true);
  return texto.empty() ? value : texto;
}

// The list takes the focus when the dialog opens, so the arrows move through it at once.
void TfrmHistorico::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  activateWindow();
  dbgHistorico->setFocus(Qt::ActiveWindowFocusReason);
}

bool TfrmHistorico::Carrega() {
  RpcReply r = net_.Call("GetHistorico", {filial_, table_, chave_});
  if (!r.ok) {
    dialogs().message(r.error, TMsgDlgType::mtError, mbOK);
    return false;
  }
  const DataPacket p = r.result.packet();
  // The first six fields are shown; the last five keep the raw values that atualizaBotoes and
  // desfazer read. Each row below must fill all eleven in this order, because values are matched
  // by position.
  DataPacket out;
  out.fields = {def("DSQUANDO"),
                def("NMIDENTIDADE"),
                def("DSOPERACAO"),
                def("DSCAMPO"),
                def("DSANTERIOR"),
                def("DSNOVO"),
                def("CDFILIAL"),
                def("DTAUDITORIA", FieldType::DateTime),
                def("NRSEQAUDIT", FieldType::Integer),
                def("IDDESFAZ"),
                def("NMCAMPO")};
  auto at = [&](const Row& row, const char* name) -> const Variant& { return row[p.fieldIndex(name)]; };
  auto text = [&](const Row& row, const char* name) {
    const Variant& v = at(row, name);
    return v.isNull() ? std::string() : v.toString();
  };
  for (const Row& row : p.rows) {
    const std::string campo = text(row, "NMCAMPO");
    const std::string op = text(row, "IDOPERACAO");
    // A row without a field name gets no label and no values. For a named field, "I" leaves the
    // previous value blank and "E" the new one.
    const bool semValor = campo.empty();
    out.rows.push_back(
        {Variant(quando(at(row, "DTAUDITORIA"))), at(row, "NMIDENTIDADE"),
         Variant(operacao(text(row, "NMMETODO"), op, at(row, "QTLINHAS").isNull() ? 0 : at(row, "QTLINHAS").toInt())),
         Variant(semValor ? std::string() : Rotulo(campo)),
         Variant(semValor || op == "I" ? std::string() : TextoValor(campo, text(row, "DSVALORANT"))),
         Variant(semValor || op == "E" ? std::string() : TextoValor(campo, text(row, "DSVALORNOVO"))),
         at(row, "CDFILIAL"), at(row, "DTAUDITORIA"), at(row, "NRSEQAUDIT"), at(row, "IDDESFAZ"), Variant(campo)});
  }
  cdsHistorico.setData(std::move(out));
  dbgHistorico->setColumns({{"DSQUANDO", "Quando", 150},
                            {"NMIDENTIDADE", "Identidade", 100},
                            {"DSOPERACAO", "Operação", 150},
                            {"DSCAMPO", "Campo", 160},
                            {"DSANTERIOR", "Valor anterior", 150},
                            {"DSNOVO", "Valor novo", 150}});
  // Called directly so that an empty list also disables both buttons.
  atualizaBotoes();
  return true;
}

void TfrmHistorico::atualizaBotoes() {
  const bool linha = cdsHistorico.Active() && !cdsHistorico.IsEmpty();
  // A single field can be undone only where the row's IDDESFAZ is "S"; undoing the operation needs
  // just a row that names a field. linha comes first in both tests, so no field is read from an
  // empty set.
  btnDesfazer->setEnabled(linha && cdsHistorico.FieldByName("IDDESFAZ").AsString() == "S");
  btnDesfazerOper->setEnabled(linha && !cdsHistorico.FieldByName("NMCAMPO").AsString().empty());
}

void TfrmHistorico::desfazer(bool operacao) {
  if (!cdsHistorico.Active() || cdsHistorico.IsEmpty()) return;
  const std::string campo = cdsHistorico.FieldByName("DSCAMPO").AsString();
  const std::string pergunta = operacao ? "Desfazer todas as alterações de campos desta operação (" +
                                              cdsHistorico.FieldByName("DSQUANDO").AsString() + ")?"
                                        : "Desfazer a alteração de \"" + campo + "\" de " +
                                              cdsHistorico.FieldByName("DSQUANDO").AsString() + ", voltando a \"" +
                                              cdsHistorico.FieldByName("DSANTERIOR").AsString() + "\"?";
  if (dialogs().message(pergunta, TMsgDlgType::mtConfirmation, mbYes | mbNo) != mrYes) return;
  // The entry is identified by branch, typed time and identity. Undoing the field of entry 7 sends
  // 7 and the field name; undoing the operation sends -1 and an empty name in their place.
  RpcReply r =
      net_.Call("Desfazer",
                {cdsHistorico.FieldByName("CDFILIAL").AsString(), cdsHistorico.FieldByName("DTAUDITORIA").Value(),
                 cdsHistorico.FieldByName("NMIDENTIDADE").AsString(),
                 Variant(operacao ? std::int64_t(-1) : cdsHistorico.FieldByName("NRSEQAUDIT").AsInteger()),
                 operacao ? std::string() : cdsHistorico.FieldByName("NMCAMPO").AsString()});
  if (!r.ok) {
    // The server names the field and its stored value when the record changed since: shown in
    // the screen's texts.
    std::string texto = r.error;
    // The pattern repeats the server's wording exactly; a refusal phrased otherwise is shown
    // unchanged. Group 1 is the field, group 3 the value without its quotes, group 4 the closing
    // text. The greedy group 3 keeps quotes that are part of the value.
    static const QRegularExpression mudou(
        QStringLiteral("^O campo ([A-Z0-9_]+) foi alterado depois desta alteração; "
                       "o valor atual é (\\(vazio\\)|\"(.*)\")\\. (.*)$"));
    const QRegularExpressionMatch m = mudou.match(QString::fromStdString(r.error));
    if (m.hasMatch()) {
      const std::string campo = m.captured(1).toStdString();
      // "(vazio)" leaves group 3 unmatched, hence null; it becomes the empty value that TextoValor
      // words for the field.
      const std::string valor = m.captured(3).isNull() ? std::string() : m.captured(3).toStdString();
      texto = "O campo \"" + Rotulo(campo) + "\" foi alterado depois desta alteração; o valor atual é \"" +
              TextoValor(campo, valor) + "\". " + m.captured(4).toStdString();
    }
    dialogs().message(texto, TMsgDlgType::mtWarning, mbOK);
    return;
  }
  // Set before the reload, so the caller rereads the record even when Carrega is refused.
  alterou_ = true;
  dialogs().message(r.result.isScalar() ? r.result.scalar().toString() : std::string("Alteração desfeita."),
                    TMsgDlgType::mtInformation, mbOK);
  Carrega();
  dbgHistorico->setFocus();
}
