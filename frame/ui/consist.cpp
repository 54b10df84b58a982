/*
 * Text helpers, refusals with a message, and the check of a typed product code against its level
 * structure. A typed code goes through ValidEx(): it is cleaned, tested for digits, matched by its
 * length to a level and, on request, looked up in a list. The level lengths live in one object for
 * the whole program, which setProductCodeStructure() and loadProductCodeStructure() replace in
 * place, so a pointer got from DBPictObj() sees the new levels too. A refusal ends in MensErro(),
 * which normally leaves by the exception EAbort and not by a return value.
 */
#include "frame/ui/consist.h"

#include <QWidget>
#include <stdexcept>

#include "frame/data/dataset.h"
#include "frame/db/connection.h"
#include "frame/ui/dialogs.h"

bool EmptyString(std::string_view text) {
  // The cast keeps the bytes of accented letters above the blank: as signed char they would be
  // negative and count as blanks.
  for (char c : text)
    if (static_cast<unsigned char>(c) > ' ') return false;
  return true;
}

void MensErro(const std::string& text, bool abort) {
  dialogs().message(text, TMsgDlgType::mtError, mbOK);
  if (abort) throw EAbort();
}

std::string AllTrim(std::string_view text) {
  // For a text of blanks b runs up to e, and the result is empty; " 12 " gives b = 1 and e = 3,
  // thus "12".
  std::size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
  return std::string(text.substr(b, e - b));
}

std::string Ajusta(std::string_view code, int width) {
  std::string c = AllTrim(code);
  // Code "7" with width 3 gives "007". A width of zero or less also returns here, so the cast to
  // size_t below gets no negative number.
  if (c.empty() || int(c.size()) >= width) return c;
  return std::string(std::size_t(width) - c.size(), '0') + c;
}

std::string PictPess(std::string_view personType) {
  std::string t = AllTrim(personType);
  if (t == "F" || t == "f") return "999.999.999-99;0; ";
  if (t == "J" || t == "j") return "99.999.999/9999-99;0; ";
  return {};
}

void ShowRegistrationByPersonType(TDataSet& ds, const std::string& numberField, const std::string& typeField) {
  if (!ds.FindField(numberField)) {
    FieldSettings f;
    f.name = numberField;
    ds.DeclareField(f);
  }
  // typeField is captured by value because the handler lives on in the field after this call has
  // returned.
  ds.FieldByName(numberField).OnGetText = [typeField](TField& f, std::string& text, bool display) {
    if (!display) return;
    // The type is read when the text is asked for, so the mask follows the row being shown.
    // Without a type field the mask is empty and the number shows bare.
    TField* tipo = f.DataSet().FindField(typeField);
    const std::string mask = PictPess(tipo ? tipo->AsString() : std::string());
    if (!mask.empty() && !text.empty()) text = FormatMaskText(mask, text);
  };
}

// A negative count cast to size_t would ask for a huge string, hence the test first.
std::string Replicate(char c, int count) { return count > 0 ? std::string(std::size_t(count), c) : std::string(); }

std::string Replicate(std::string_view s, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += s;
  return out;
}

int IndiceCol(const std::vector<std::string>& columnFields, std::string_view fieldName) {
  for (std::size_t i = 0; i < columnFields.size(); ++i)
    if (sameText(columnFields[i], fieldName)) return int(i);
  return -1;
}

void SetChildEnabled(QWidget* container, bool enabled) {
  if (!container) return;
  // findChildren() goes down through all nested levels. Under a disabled container Qt keeps the
  // children inactive even after setEnabled(true).
  for (QWidget* w : container->findChildren<QWidget*>()) w->setEnabled(enabled);
}

// --- product code structure

TPictObj::TPictObj(std::vector<int> levelLengths) : levels_(std::move(levelLengths)) {}

// With lengths 2-2-3-4, level 3 gives 2 + 2 + 3 = 7; a level past the last one gives the full 11.
int TPictObj::TamAcNivel(int level) const {
  int total = 0;
  for (int i = 0; i < level && i < int(levels_.size()); ++i) total += levels_[std::size_t(i)];
  return total;
}

int TPictObj::TamNivel(int level) const {
  return level >= 1 && level <= int(levels_.size()) ? levels_[std::size_t(level - 1)] : 0;
}

// Lengths above zero make the totals grow (2, 4, 7, 11), so one level at most fits: 7 digits are
// level 3, 5 digits are none. Inside the class the calls mean the members, not the free functions
// of the same name.
int TPictObj::NivelDoCodigo(std::string_view code) const {
  for (int l = 1; l <= GetTtNiveis(); ++l)
    if (TamAcNivel(l) == int(code.size())) return l;
  return 0;
}

std::string TPictObj::Mask() const {
  std::string m;
  for (std::size_t i = 0; i < levels_.size(); ++i) {
    if (i) m += '.';
    m += std::string(std::size_t(levels_[i]), '9');
  }
  return m.empty() ? m : m + ";0; ";
}

namespace {
TPictObj& structure() {
  static TPictObj s({2, 2, 3, 4});
  return s;
}

std::string cleanCode(std::string_view code) {
  std::string out;
  for (char c : code)
    if (c != '.' && c != '-' && c != '/' && static_cast<unsigned char>(c) > ' ') out += c;
  return out;
}

// With showError the EAbort from MensErro() leaves here, so the false is returned only for a
// silent check.
bool refuse(const std::string& text, const char* standard, bool showError) {
  if (showError) MensErro(text.empty() ? standard : text);
  return false;
}
}  // namespace

// The lengths are all tested before the assignment, so a bad one leaves the old structure in
// force.
void setProductCodeStructure(std::vector<int> levelLengths) {
  for (int l : levelLengths)
    if (l <= 0) throw std::invalid_argument("product code level length must be positive");
  structure() = TPictObj(std::move(levelLengths));
}

bool loadProductCodeStructure(DbConnection& db, const std::string& pictureType) {
  DataPacket p =
      db.query("SELECT NRNIVEL, QTDIGNIVEL FROM PICTCODIGO WHERE IDTIPOPICT = :P_IDTIPOPICT ORDER BY NRNIVEL",
               {{"P_IDTIPOPICT", Variant(pictureType)}});
  const int digits = p.fieldIndex("QTDIGNIVEL");
  std::vector<int> levels;
  // The rows come in NRNIVEL order and their position becomes the level; a gap in the numbers
  // closes up.
  for (const Row& r : p.rows) levels.push_back(int(r[std::size_t(digits)].toInt()));
  if (levels.empty()) return false;
  setProductCodeStructure(std::move(levels));
  return true;
}

const TPictObj* DBPictObj(int) { return &structure(); }
std::string DBPict(int pictureType) { return DBPictObj(pictureType)->Mask(); }
int GetTtNiveis() { return structure().GetTtNiveis(); }
int TamAcNivel(int level) { return structure().TamAcNivel(level); }

bool ValidEx(TDataSource& source, int pictureType, std::string& code, unsigned options, const std::string& text,
             bool showError) {
  // The cleaned code is written back before the tests, so the caller gets it after a refusal too:
  // "01.02.003" becomes "0102003".
  code = cleanCode(code);
  if (code.empty()) {
    if (options & veVazio) return true;
    return refuse(text, "Código deve ser informado.", showError);
  }
  const TPictObj& pict = *DBPictObj(pictureType);
  for (char c : code)
    if (c < '0' || c > '9') return refuse(text, "Código inválido.", showError);
  int level = pict.NivelDoCodigo(code);
  if (level == 0) return refuse(text, "Código não corresponde a um nível da estrutura.", showError);
  if ((options & veUltNivel) && level != pict.GetTtNiveis())
    return refuse(text, "Código deve ser do último nível da estrutura.", showError);
  if (options & veExiste) {
    TDataSet* ds = source.DataSet();
    // The field count is tested because the key falls back to the first field below.
    if (!ds || !ds->Active() || ds->FieldCount() == 0) return refuse(text, "Código não cadastrado.", showError);
    TField* key = pictureType == 0 ? ds->FindField("CDARVPROD") : nullptr;
    if (!key) key = ds->Fields().front().get();
    if (ds->Locate(key->FieldName(), {Variant(code)})) return true;
    // A group code is a product of its level: it exists when the list holds something below it,
    // also in a list of sellable products only, as the product validation takes it.
    if (pictureType == 0 && level < pict.GetTtNiveis()) {
      // rfind() from position 0 matches at the start only: "0102" is found in "01020030004", not
      // in "99010200000".
      for (int i = 0; i < ds->RecordCount(); ++i)
        if (key->ValueAt(i).toString().rfind(code, 0) == 0) return true;
    }
    return refuse(text, "Código não cadastrado.", showError);
  }
  return true;
}
