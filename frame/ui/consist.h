// Consistency functions of the screens: blank tests, refusals (MensErro), code padding, masks,
// the product-code structure and the validation of a typed code against a lookup list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class DbConnection;
class QWidget;
class TDataSet;
class TDataSource;
class TDBGrid;

// True when the text is empty or holds only blanks.
bool EmptyString(std::string_view text);

// Shows text as an error through the dialog service, then (abort = true, as every caller passes)
// raises the silent abort EAbort, which ends the running handler or post.
void MensErro(const std::string& text, bool abort = true);

// The code brought to `width` with leading zeros, after trimming blanks. A blank code comes back
// empty; a code longer than the width comes back unchanged (never cut).
std::string Ajusta(std::string_view code, int width);

// Edit mask of the registration number of a person type: "F" individual (CPF), "J" company (CNPJ);
// any other type has no mask ("").
std::string PictPess(std::string_view personType);
// Shows the registration number `numberField` under the mask of each row's person type
// (`typeField`) wherever the data set's rows are shown (grids, pick lists), as the edits show it:
// "12.627.612/0001-98", "123.456.789-09". The stored value stays as it is.
void ShowRegistrationByPersonType(TDataSet& ds, const std::string& numberField = "NRINSJURCLIE",
                                  const std::string& typeField = "IDTPIJURCLIE");

std::string AllTrim(std::string_view text);  // without leading and trailing blanks/control chars
std::string Replicate(char c, int count);    // c repeated count times ("" for count <= 0)
std::string Replicate(std::string_view s, int count);

// Index of the column showing fieldName (case-insensitive), -1 when no column shows it.
int IndiceCol(const std::vector<std::string>& columnFields, std::string_view fieldName);
int IndiceCol(const TDBGrid* grid, const std::string& fieldName);  // defined with the grid

// Enables or disables every widget inside container (the container itself keeps its state).
void SetChildEnabled(QWidget* container, bool enabled);

// --- Structure of the tree-coded product code (CDARVPROD): level lengths, e.g. 2-2-3-4.
class TPictObj {
 public:
  explicit TPictObj(std::vector<int> levelLengths = {});
  int GetTtNiveis() const { return int(levels_.size()); }  // number of levels
  int TamAcNivel(int level) const;                         // accumulated length up to level (1-based); 0 for level <= 0
  int TamNivel(int level) const;                           // length of one level; 0 outside 1..GetTtNiveis()
  int TamTotal() const { return TamAcNivel(GetTtNiveis()); }
  int NivelDoCodigo(std::string_view code) const;  // level whose accumulated length is the code's; 0 = none
  const std::vector<int>& Niveis() const { return levels_; }
  std::string Mask() const;  // "99.99.999.9999;0; "

 private:
  std::vector<int> levels_;
};

// Sets the structure (level lengths, each > 0); the default is the shipped schema's 2-2-3-4
// (11 of CDARVPROD's 20 characters).
void setProductCodeStructure(std::vector<int> levelLengths);
// Reads the structure of a picture type from the database table PICTCODIGO (one row per level:
// NRNIVEL, QTDIGNIVEL); false (structure unchanged) when the table has no rows for it.
bool loadProductCodeStructure(DbConnection& db, const std::string& pictureType = "0");
// pictureType 0 = the product tree code; other types are not defined and get the same structure.
const TPictObj* DBPictObj(int pictureType);
std::string DBPict(int pictureType);
int GetTtNiveis();
int TamAcNivel(int level);

// Options of ValidEx.
enum TValidExOption : unsigned {
  veVazio = 1,     // an empty code is accepted
  veExiste = 2,    // the code must be a row of the lookup list
  veUltNivel = 4,  // the code must be of the last level of the structure
};

// Validates a typed code against the code picture and (veExiste) the lookup list of source:
// mask literals and blanks are removed and the cleaned code is written back; it must hold only
// digits and end on a level of the structure. With veExiste the list's data set is left on the
// matching row (field CDARVPROD for picture type 0 when the list has it, else its first field).
// A refusal shows `text` (or a standard text when it is empty) through MensErro when showError,
// else returns false.
bool ValidEx(TDataSource& source, int pictureType, std::string& code, unsigned options, const std::string& text,
             bool showError);
