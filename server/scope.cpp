/*
 * Decides whether a caller may run a method, judging by the branches its arguments touch, and
 * limits what a reply shows. A rule, built in or declared at run time, says where a method's
 * arguments name their branches. checkScope applies such a rule to the actual arguments, with
 * touchedBranches collecting the branches, and returns a refusal message or nothing. On the way
 * back, filterReply drops rows of other branches and maskSecrets hides passwords in connection
 * strings, which restorePasswords can put back into an edited text. The state shared between calls
 * is the list of run-time rules, guarded by a mutex.
 */
#include "server/scope.h"

#include <algorithm>
#include <deque>
#include <mutex>

#include "frame/data/variant.h"

namespace {

struct Declared {
  const char* object;
  const char* method;
  ScopeRule rule;
};

// The numbers are zero-based positions in the call's arguments: read({0}) means that argument 0
// names the branch. With an empty list no argument is checked.
ScopeRule read(std::vector<int> branches = {}) { return {Access::Read, std::move(branches)}; }
ScopeRule write(std::vector<int> branches) { return {Access::Write, std::move(branches)}; }
// No argument position is given: the branches come from the CDFILIAL column of the change sets
// among the arguments.
ScopeRule changeSet() { return {Access::Write, {}, true}; }
// checkScope refuses these to an identity limited to some branches, whatever the arguments say.
ScopeRule chain() { return {Access::ChainWrite}; }

const std::vector<Declared>& table() {
  static const std::vector<Declared> t = [] {
    const char* pg = "Vnd08500.rdmParGeral";
    // Object and method are matched together, so GetCaixa can have two rules: read({0}) under
    // Vnd08500.rdmParGeral and read() under Vnd08500.rdmExpConfCaixa.
    std::vector<Declared> d{
        {pg, "GetParGeral", read()},
        {pg, "SetParGeral", chain()},
        {pg, "InsParaVend", {Access::Setup}},
        {pg, "GetParaVend", read({0})},
        {pg, "SetParaVend", changeSet()},
        {pg, "GetCentCus", read()},
        {pg, "GetValCCust", read()},
        {pg, "GetCaixa", read({0})},
        {pg, "SetCaixa", changeSet()},
        {pg, "setConfigCaixa", write({0})},
        {pg, "GetParLoja", read({0})},
        {pg, "SetParLoja", changeSet()},
        {pg, "GetParamFilial", read({0})},
        {pg, "GetCliente", read()},
        {pg, "SetCliente", chain()},
        {pg, "GetConsumidor", read()},
        {pg, "SetConsumidor", chain()},
        {pg, "GetRegraCons", read()},
        {pg, "GetValRegraCons", read()},
        {pg, "GetItRegraCons", read()},
        {pg, "GetPesqConsumo", read()},
        {pg, "GetTipoCons", read()},
        {pg, "SetTipoCons", chain()},
        {pg, "GetParaImpo", read()},
        {pg, "SetParaImpo", chain()},
        {pg, "GetAliqProd", read({0})},
        {pg, "SetAliqProd", changeSet()},
        {pg, "GetValidImpos", read({0})},
        {pg, "GetCadProduto", read({0})},
        {pg, "SetCadProduto", chain()},
        {pg, "getPERCACRPROD", read({0})},
        {pg, "getValPERCACRPROD", read({0})},
        {pg, "setPERCACRPROD", changeSet()},
        {pg, "GetParFiscal", read()},
        {pg, "SetParFiscal", chain()},
        {pg, "GetProdValid", read()},
        {pg, "GetImposto", read()},
        {pg, "GetVerifProd", read({1})},
        {pg, "Delete", write({0})},
        {pg, "Insert", write({3})},
        {pg, "CadAutImposto", write({0})},
        {pg, "UpdateProd", chain()},
        {pg, "UpdCobraTxServ", chain()},
        {pg, "UpdfotoProd", chain()},
        {pg, "AltAutProduto", chain()},
        {pg, "DelConsumamin", write({0})},
        {pg, "InsConsumaMin", write({0})},
        {pg, "RepConsumaMin", write({0})},

        {"Vnd08500.rdmExpConfCaixa", "GetCaixa", read()},
        {"Vnd08500.rdmExpConfCaixa", "setExpConfCaixa", {Access::Write, {0}, false, 2}},

        {"Vnd08500.rdmProdutoLoja", "getFilial", read()},
        {"Vnd08500.rdmProdutoLoja", "getLoja", read({0})},
        {"Vnd08500.rdmProdutoLoja", "getProdLoja", read({0})},
        {"Vnd08500.rdmProdutoLoja", "setExcluiProdLoja", write({0})},
        {"Vnd08500.rdmProdutoLoja", "setCadAutoProdLoja", write({0})},
        {"Vnd08500.rdmProdutoLoja", "getValProdLoja", read({0})},
        {"Vnd08500.rdmProdutoLoja", "setIncluiProdLoja", write({0})},
        {"Vnd08500.rdmProdutoLoja", "setEditaProdLoja", write({0})},

        {"Vnd08500.rdmParametrosImposto", "getProduto", read({0})},
        {"Vnd08500.rdmParametrosImposto", "setExpAliqProd", {Access::Write, {0}, false, -1, 1}},
        {"Vnd08500.rdmParametrosImposto", "setExpAliqProdFilial", write({0, 1})},

        {"Vnd42203.rdmCadAutCons", "getConsumidor", read()},
        {"Vnd42203.rdmCadAutCons", "getPesqConsumo", read()},
        {"Vnd42203.rdmCadAutCons", "Cadastro", chain()},
        {"Vnd42203.rdmCadAutCons", "UpRegra", chain()},
        {"Vnd42203.rdmCadAutCons", "UpAcessCat", chain()},
        {"Vnd42203.rdmCadAutCons", "UpVerSaldo", chain()},
        {"Vnd42203.rdmCadAutCons", "AltAutConsumidor", chain()},

        {"cus.rdmCustProd", "GetTipoCusto", read()},
        {"Vnd.rdmSessao", "GetIdentidade", read()},
        // Each query's own scope is declared beside it (resources/<unit>/queries.scope) and
        // applied by the lookup runner (server/lookups.h).
        {"Vnd.rdmConsulta", "Consulta", read()},

        // The record's branch; each entry's own branches are checked by the methods too.
        {"Vnd08500.rdmHistorico", "GetHistorico", read({0})},
        {"Vnd08500.rdmHistorico", "Desfazer", write({0})},

        // Comparison and selective copy: both records read, every destination written.
        {"Vnd08500.rdmConfig", "GetGrupos", read()},
        {"Vnd08500.rdmConfig", "GetDestinos", read()},
        {"Vnd08500.rdmConfig", "GetComparacao", read({1, 3})},
        {"Vnd08500.rdmConfig", "GetPreviaCopia", {Access::Read, {1}, false, 4}},
        {"Vnd08500.rdmConfig", "SetCopiaSelecionada", {Access::Write, {}, false, -1, 1}},
    };
    return d;
  }();
  return t;
}

// Rules declared at run time (declareScopeRule); a deque keeps their addresses.
struct Added {
  std::string object, method;
  ScopeRule rule;
};
std::mutex addedMu;
std::deque<Added> added;

const ScopeRule* findRule(std::string_view object, std::string_view method) {
  // Built-in rules are searched first, so a declared rule cannot replace one. Callers use the
  // returned pointer after the lock is released, which works because entries are never removed
  // from added.
  for (const Declared& d : table())
    if (sameText(d.object, object) && sameText(d.method, method)) return &d.rule;
  std::lock_guard lock(addedMu);
  for (const Added& a : added)
    if (sameText(a.object, object) && sameText(a.method, method)) return &a.rule;
  return nullptr;
}

void addUnique(std::vector<std::string>& out, std::string b) {
  if (std::find(out.begin(), out.end(), b) == out.end()) out.push_back(std::move(b));
}

std::string argText(const RpcArgs& args, int i) {
  // An absent, non-scalar or non-string argument counts as empty. For a branch position of a
  // write, checkScope then refuses a limited identity.
  if (i < 0 || std::size_t(i) >= args.size() || !args[i].isScalar() || !args[i].scalar().isString()) return {};
  return args[i].scalar().toString();
}

// The CDFILIAL values of a change set's rows, before and after; false when it carries none.
bool changeSetBranches(const ChangeSet& cs, std::vector<std::string>& out) {
  int col = -1;
  for (std::size_t i = 0; i < cs.fields.size(); ++i)
    if (sameText(cs.fields[i].name, "CDFILIAL")) col = int(i);
  if (col < 0) return false;
  // Both sides count: moving a row from branch 0001 to 0002 touches both, so the caller needs
  // access to each. Null cells are skipped; namesNoBranch looks for those.
  for (const ChangeRow& r : cs.rows)
    for (const Row* row : {&r.original, &r.values})
      if (std::size_t(col) < row->size() && !(*row)[col].isNull()) addUnique(out, (*row)[col].toString());
  return true;
}

// Whether a row of the change set leaves its branch out: an original without one, or a new or
// changed value that clears it.
bool namesNoBranch(const ChangeSet& cs) {
  int col = -1;
  for (std::size_t i = 0; i < cs.fields.size(); ++i)
    if (sameText(cs.fields[i].name, "CDFILIAL")) col = int(i);
  if (col < 0) return false;
  auto blank = [](const Variant& v) { return v.isNull() || v.toString().empty(); };
  for (const ChangeRow& r : cs.rows) {
    const std::size_t c = std::size_t(col);
    if (c < r.original.size() && blank(r.original[c])) return true;
    // A blank new value matters only if it is to be written. In an update whose changed flag for
    // CDFILIAL is false, a null there does not clear the branch.
    const bool set = r.kind == ChangeKind::Insert || (c < r.changed.size() && r.changed[c]);
    if (set && c < r.values.size() && blank(r.values[c])) return true;
  }
  return false;
}

}  // namespace

const ScopeRule& scopeRule(std::string_view object, std::string_view method) {
  // A method without a rule gets a default-constructed one. It is static because the function
  // returns a reference; hasScopeRule tells this case from a declared rule.
  static const ScopeRule narrowest{};
  const ScopeRule* r = findRule(object, method);
  return r ? *r : narrowest;
}

void declareScopeRule(std::string object, std::string method, ScopeRule rule) {
  // The first declaration wins and later ones are ignored. This call must stay above the lock,
  // since findRule takes addedMu itself and std::mutex cannot be locked twice by one thread.
  if (findRule(object, method)) return;
  std::lock_guard lock(addedMu);
  added.push_back({std::move(object), std::move(method), std::move(rule)});
}

bool hasScopeRule(std::string_view object, std::string_view method) { return findRule(object, method) != nullptr; }

std::vector<std::string> touchedBranches(const ScopeRule& rule, const RpcArgs& args) {
  std::vector<std::string> out;
  for (int i : rule.branchArgs) {
    std::string b = argText(args, i);
    if (!b.empty()) addUnique(out, std::move(b));
  }
  if (rule.changeSetBranch)
    for (const RpcValue& a : args)
      if (a.isChangeSet()) changeSetBranches(a.changeSet(), out);
  if (rule.registerListArg >= 0) {
    // "CDCAIXA_CDFILIAL_" repeated: every second part is a branch.
    const std::string list = argText(args, rule.registerListArg);
    // For "001_0001_002_0002_" the parts numbered 0 to 3 are 001, 0001, 002 and 0002; the odd
    // ones, 0001 and 0002, are the branches. The final underscore leaves start at the end of the
    // list, which stops the loop.
    std::size_t start = 0;
    int part = 0;
    while (start < list.size()) {
      std::size_t end = list.find('_', start);
      if (end == std::string::npos) end = list.size();
      if (part++ % 2 == 1) addUnique(out, list.substr(start, end - start));
      start = end + 1;
    }
  }
  if (rule.branchPacketArg >= 0 && std::size_t(rule.branchPacketArg) < args.size() &&
      args[rule.branchPacketArg].isPacket()) {
    const DataPacket& p = args[rule.branchPacketArg].packet();
    const int col = p.fieldIndex("CDFILIAL");
    if (col >= 0)
      for (const Row& r : p.rows)
        if (std::size_t(col) < r.size() && !r[col].isNull()) addUnique(out, r[col].toString());
  }
  return out;
}

std::optional<std::string> checkScope(const CallerIdentity& who, const ScopeRule& rule, std::string_view method,
                                      const RpcArgs& args) {
  const std::string m(method);
  // Comes before the all-branches shortcut, so that a read-only identity is refused writes even
  // when it has every branch. Setup calls are exempt, like reads.
  if (rule.access != Access::Read && rule.access != Access::Setup && !who.canWrite)
    return "A identidade " + who.name + " tem acesso somente de leitura: " + m + " não foi executado.";
  if (who.allBranches) return std::nullopt;

  bool chainWide = rule.access == Access::ChainWrite;
  if (rule.changeSetBranch)
    for (const RpcValue& a : args) {
      std::vector<std::string> ignored;
      // A change set without a CDFILIAL column cannot be tied to a branch, so it counts as a write
      // to all of them. Just the return value matters here; touchedBranches collects the branches
      // later.
      if (a.isChangeSet() && !changeSetBranches(a.changeSet(), ignored)) chainWide = true;
    }
  if (chainWide)
    return "A identidade " + who.name + " não pode alterar dados de todas as filiais: " + m +
           " exige acesso a todas as filiais.";

  auto noBranch = [&] {
    return "A identidade " + who.name + " só pode alterar as filiais " +
           [&] {
             std::string s;
             for (const auto& b : who.branches) s += (s.empty() ? "" : ", ") + b;
             return s;
           }() +
           ": " + m + " não informou a filial.";
  };
  // Needed besides the loop below, because touchedBranches leaves out null cells and so cannot
  // show that a row names no branch.
  if (rule.changeSetBranch)
    for (const RpcValue& a : args)
      if (a.isChangeSet() && namesNoBranch(a.changeSet())) return noBranch();
  for (const std::string& b : touchedBranches(rule, args))
    if (!who.inScope(b))
      return "A identidade " + who.name + " não tem acesso à filial " + b + ": " + m + " não foi executado.";
  // Limited to Access::Write: a read with an empty branch argument passes, and filterReply can
  // trim its rows.
  if (rule.access == Access::Write)
    // A write whose branch arguments are empty names no branch of the identity's.
    for (int i : rule.branchArgs)
      if (argText(args, i).empty()) return noBranch();
  return std::nullopt;
}

namespace {
// Where each "Password=" value starts and ends.
std::vector<std::pair<std::size_t, std::size_t>> passwordSpans(const std::string& s) {
  static constexpr std::string_view key = "password=";
  std::vector<std::pair<std::size_t, std::size_t>> out;
  // Spans are half-open offsets. In "Server=x;Password=abc;Db=y" the key starts at 9, so the value
  // spans 18 to 21, where the semicolon is. An empty value gives a span of zero length.
  for (std::size_t i = 0; i + key.size() <= s.size(); ++i)
    if (sameText(std::string_view(s).substr(i, key.size()), key)) {
      const std::size_t b = i + key.size();
      std::size_t e = s.find(';', b);
      if (e == std::string::npos) e = s.size();
      out.emplace_back(b, e);
      // The search resumes after the semicolon, so "password=" inside a value does not start
      // another span.
      i = e;
    }
  return out;
}
}  // namespace

std::string maskPasswords(const std::string& s) {
  std::string out;
  std::size_t at = 0;
  // at marks the end of what was copied, so the text between passwords passes unchanged. An empty
  // password is replaced by the mask too.
  for (const auto& [b, e] : passwordSpans(s)) {
    out.append(s, at, b - at);
    out += kMaskedPassword;
    at = e;
  }
  out.append(s, at, std::string::npos);
  return out;
}

std::string restorePasswords(const std::string& edited, const std::string& stored) {
  // Passwords are paired by position: the second one in the edited text corresponds to the second
  // stored one.
  const auto mine = passwordSpans(edited), theirs = passwordSpans(stored);
  std::string out;
  std::size_t at = 0;
  for (std::size_t i = 0; i < mine.size(); ++i) {
    const auto [b, e] = mine[i];
    out.append(edited, at, b - at);
    // Only a value equal to the mask is restored, so a newly typed password is kept. With no
    // stored counterpart, the edited text stays as it is.
    if (edited.compare(b, e - b, kMaskedPassword) == 0 && i < theirs.size())
      out.append(stored, theirs[i].first, theirs[i].second - theirs[i].first);
    else out.append(edited, b, e - b);
    at = e;
  }
  out.append(edited, at, std::string::npos);
  return out;
}

void maskSecrets(const CallerIdentity& who, RpcValue& reply) {
  if (!reply.isPacket()) return;
  // Looks for the column while the packet is still encoded, so that a reply without it need not be
  // decoded.
  if (const WirePacket* w = reply.wirePacket())
    if (w->fieldIndex("DSSTRINGCON") < 0) return;
  DataPacket& p = reply.packet();
  const int col = p.fieldIndex("DSSTRINGCON");
  if (col < 0) return;
  const int branch = p.fieldIndex("CDFILIAL");
  for (Row& r : p.rows) {
    // Decided row by row. Without a CDFILIAL column the identity needs all branches; with one, a
    // null branch is open to any identity that can write, and a named branch must be in its scope.
    // Other rows get the masked text.
    const bool writer = who.canWrite && (branch < 0 ? who.allBranches
                                                    : r[std::size_t(branch)].isNull() ||
                                                          who.inScope(r[std::size_t(branch)].toString()));
    Variant& v = r[std::size_t(col)];
    if (!writer && !v.isNull()) v = Variant(maskPasswords(v.toString()));
  }
}

void filterReply(const CallerIdentity& who, RpcValue& reply) {
  if (who.allBranches || !reply.isPacket()) return;
  if (const WirePacket* w = reply.wirePacket())
    if (w->fieldIndex("CDFILIAL") < 0) return;  // nothing to filter: keep it encoded
  DataPacket& p = reply.packet();
  const int col = p.fieldIndex("CDFILIAL");
  if (col < 0) return;
  // Rows whose branch cell is null or absent are kept, since they name no branch to compare with
  // the identity's.
  std::erase_if(p.rows, [&](const Row& r) {
    return std::size_t(col) < r.size() && !r[col].isNull() && !who.inScope(r[col].toString());
  });
}
